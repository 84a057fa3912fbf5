/*
 * Resolves the assistant's intended running state by checking a recorded answer first, then signs
 * of activity, then installation and the enabled flag.
 */
#include "VeskShellCore/runtime/VeskAssistantRunningIntent.h"

namespace vesk::VeskAssistantRunningIntent {

bool resolve(const PackagedServiceStatus& serviceStatus, std::optional<bool> durableWasRunning)
{
    if (durableWasRunning)
        return *durableWasRunning;
    const bool daemonAlive = serviceStatus.daemonRuntime && serviceStatus.daemonRuntime->processAlive;
    // Checked before installed, so activity wins even over a status that says not installed.
    if (serviceStatus.running || serviceStatus.loaded || daemonAlive)
        return true;
    if (!serviceStatus.installed)
        return false;
    return serviceStatus.enabled.value_or(true);
}

} // namespace vesk::VeskAssistantRunningIntent
