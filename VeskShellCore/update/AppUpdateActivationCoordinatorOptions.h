#pragma once

#include "VeskShellCore/base/CancelToken.h"
#include "VeskShellCore/base/Clock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace vesk {

// How long and how often the activation coordinator waits, and the time and process test
// it works from. The application uses 120 stop polls, 20 activation polls 250 ms apart and
// retry delays of 0, 1, 2, 4 and 8 s.
struct AppUpdateActivationCoordinatorOptions {
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds duration, CancelToken token)>;
    using Now = std::function<QDateTime()>;
    using ProcessIsAlive = std::function<bool(qint64 pid)>;

    // Poll limits below 1 become 1 and an empty list of retry delays becomes one zero delay;
    // fields assigned later are taken as they are. `sleep` and `now` come from `clock`, by
    // default the system clock, whose sleeps go on counting while the computer is suspended.
    AppUpdateActivationCoordinatorOptions(qint64 stopPollLimit, qint64 activationPollLimit,
                                          std::chrono::milliseconds pollInterval,
                                          std::vector<std::chrono::milliseconds> retryDelays,
                                          std::shared_ptr<Clock> clock = nullptr,
                                          ProcessIsAlive processIsAlive = defaultProcessIsAlive());

    // Most status polls while waiting for the assistant to stop before a relaunch.
    qint64 stopPollLimit;
    // Most status polls while waiting for the assistant after an activation.
    qint64 activationPollLimit;
    std::chrono::milliseconds pollInterval;
    // One activation attempt per entry after a relaunch, each after a wait of that length.
    std::vector<std::chrono::milliseconds> retryDelays;
    // Every wait; throws CancellationError when the token is cancelled.
    Sleep sleep;
    // Every time written into a record.
    Now now;
    // Whether the assistant's previous process still runs while waiting for it to stop.
    ProcessIsAlive processIsAlive;

    static ProcessIsAlive defaultProcessIsAlive();
};

} // namespace vesk
