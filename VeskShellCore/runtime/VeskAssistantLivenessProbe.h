#pragma once

#include "VeskShellCore/base/Clock.h"
#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/system/AccountHome.h"
#include "VeskShellCore/system/ProcessLiveness.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace vesk {

enum class VeskAssistantLiveness {
    running,
    stopped,
    unknown,
};

template <>
struct EnumStrings<VeskAssistantLiveness> {
    static constexpr std::string_view typeName = "VeskAssistantLiveness";
    static constexpr std::array<std::pair<VeskAssistantLiveness, std::string_view>, 3> entries{{
        {VeskAssistantLiveness::running, "running"},
        {VeskAssistantLiveness::stopped, "stopped"},
        {VeskAssistantLiveness::unknown, "unknown"},
    }};
};

// Whether the assistant runs, judged from the health file the runtime keeps fresh, without
// starting any program: cheap enough for a monitor that asks every few seconds.
class VeskAssistantLivenessProbe {
public:
    // Whether a process with this id exists; called from a worker thread.
    using ProcessTest = std::function<bool(qint64 pid)>;

    // The health file is "data/vesk-health.json" in `supportFolder`; the runtime writes it
    // into the fixed support folder whatever VESK_APP_SUPPORT_DIR says.
    explicit VeskAssistantLivenessProbe(QString supportFolder = defaultSupportFolder(),
                                        ProcessTest processIsAlive = vesk::processIsAlive,
                                        std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());

    const QString& stateFileURL() const noexcept { return m_stateFileURL; }

    // Reads and classifies on a thread of its own; never fails, and a caller that stops
    // waiting does not stop the read.
    QCoro::Task<VeskAssistantLiveness> currentState() const;

    // The same reading on the calling thread: unknown unless a version-1 file decodes;
    // stopped when it says not running; when it is fresh (expiry not before now) and names
    // a positive pid, running or stopped by the process test; otherwise unknown.
    VeskAssistantLiveness readState() const;

private:
    QString m_stateFileURL;
    ProcessTest m_processIsAlive;
    std::shared_ptr<const Clock> m_clock; // shared with the copies that read on worker threads
};

} // namespace vesk
