/*
 * Reports whether the assistant runs from the health file under the support folder, either inline
 * through readState or on a worker thread through currentState, which reads a copy of the probe.
 * Every failure to open, parse or decode the file, and every record of another schema version,
 * yields unknown rather than an error. Only a fresh record that says running with a positive pid
 * consults the injected process test.
 */
#include "VeskShellCore/runtime/VeskAssistantLivenessProbe.h"

#include "VeskShellCore/base/DetachedTask.h"

#include <QCoro/QCoroFuture>
#include <QFile>

namespace vesk {
namespace {

// What the runtime writes into its health file; other keys are ignored.
struct DaemonHealthState {
    qint64 schemaVersion = 0;
    bool running = false;
    std::optional<qint64> pid;
    std::optional<qint64> expiresAtMs;

    // The braced values follow member order; any DecodingError the reader raises propagates to
    // readState, which maps it to unknown.
    static DaemonHealthState fromJson(const QJsonValue& value)
    {
        const json::ObjectReader reader(value);
        return {reader.required<qint64>(u"schemaVersion"), reader.required<bool>(u"running"),
                reader.optional<qint64>(u"pid"), reader.optional<qint64>(u"expiresAtMs")};
    }
};

} // namespace

VeskAssistantLivenessProbe::VeskAssistantLivenessProbe(QString supportFolder, ProcessTest processIsAlive,
                                                       std::shared_ptr<const Clock> clock)
    : m_stateFileURL(supportFolder + QStringLiteral("/data/vesk-health.json")),
      m_processIsAlive(std::move(processIsAlive)),
      m_clock(std::move(clock))
{}

QCoro::Task<VeskAssistantLiveness> VeskAssistantLivenessProbe::currentState() const
{
    // A copy: the read must not depend on this probe outliving the wait. The future is a
    // named local because gcc 12 mishandles temporaries with captures inside co_await.
    QFuture<VeskAssistantLiveness> reading = runDetached([probe = *this] { return probe.readState(); });
    co_return co_await reading;
}

VeskAssistantLiveness VeskAssistantLivenessProbe::readState() const
{
    QFile file(m_stateFileURL);
    // A missing or unreadable file gives unknown, not stopped.
    if (!file.open(QIODevice::ReadOnly))
        return VeskAssistantLiveness::unknown;
    DaemonHealthState state;
    try {
        state = DaemonHealthState::fromJson(json::parse(file.readAll()));
    } catch (const DecodingError&) {
        return VeskAssistantLiveness::unknown;
    }
    if (state.schemaVersion != 1)
        return VeskAssistantLiveness::unknown;
    if (!state.running)
        return VeskAssistantLiveness::stopped;
    if (!state.expiresAtMs)
        return VeskAssistantLiveness::unknown;
    // Expiry and now are both in milliseconds since the epoch, and equality counts as fresh: with
    // expiresAtMs 5000, a clock at 5000 reaches the process test, while one at 5001 gives unknown.
    if (*state.expiresAtMs >= m_clock->now().toMSecsSinceEpoch() && state.pid && *state.pid >= 1)
        return m_processIsAlive(*state.pid) ? VeskAssistantLiveness::running : VeskAssistantLiveness::stopped;
    return VeskAssistantLiveness::unknown;
}

} // namespace vesk
