/*
 * Builds the coordinator options: it clamps both poll limits to at least 1, turns an empty delay
 * list into one immediate attempt, and binds sleep and now to one shared clock, the system clock
 * when none is given.
 */
#include "VeskShellCore/update/AppUpdateActivationCoordinatorOptions.h"

#include "VeskShellCore/system/ProcessLiveness.h"

#include <algorithm>

namespace vesk {

AppUpdateActivationCoordinatorOptions::AppUpdateActivationCoordinatorOptions(
    qint64 stopPollLimit, qint64 activationPollLimit, std::chrono::milliseconds pollInterval,
    std::vector<std::chrono::milliseconds> retryDelays, std::shared_ptr<Clock> clock, ProcessIsAlive processIsAlive)
    : stopPollLimit(std::max<qint64>(stopPollLimit, 1)),
      activationPollLimit(std::max<qint64>(activationPollLimit, 1)),
      pollInterval(pollInterval),
      retryDelays(retryDelays.empty() ? std::vector{std::chrono::milliseconds::zero()} : std::move(retryDelays)),
      processIsAlive(std::move(processIsAlive))
{
    if (!clock)
        clock = std::make_shared<SystemClock>();
    // Each function keeps the clock alive for as long as the options are copied around.
    sleep = [clock](std::chrono::milliseconds duration, CancelToken token) {
        return clock->sleep(duration, std::move(token));
    };
    now = [clock] { return clock->now(); };
}

AppUpdateActivationCoordinatorOptions::ProcessIsAlive AppUpdateActivationCoordinatorOptions::defaultProcessIsAlive()
{
    // Qualified because, inside the struct, the plain name would find the processIsAlive member
    // rather than the free function.
    return [](qint64 pid) { return vesk::processIsAlive(pid); };
}

} // namespace vesk
