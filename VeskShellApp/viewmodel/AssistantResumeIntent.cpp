/*
 * Decides whether the assistant counts as active, and what state a sign-out or a sign-in should
 * bring it back to. Each resolver takes the first source present, in a fixed order of precedence.
 */
#include "VeskShellApp/viewmodel/AssistantResumeIntent.h"

namespace vesk {

// The process id counts only when the caller allows it; a loaded, running or live-daemon status
// always counts.
bool assistantIsActive(const PackagedServiceStatus& status, bool countProcessID)
{
    return status.loaded || status.running || (countProcessID && status.pid.has_value())
           || (status.daemonRuntime && status.daemonRuntime->processAlive);
}

VeskAuthAssistantResumeIntent
resolveSignOutResumeIntent(const PackagedServiceStatus& currentServiceStatus,
                           const std::optional<VeskAuthSignOutTransaction>& transaction,
                           const std::optional<AppUpdateActivationRecord>& pendingUpdate,
                           const std::optional<VeskAuthAssistantResumeIntent>& desiredState)
{
    // A stored sign-out transaction wins over every other source, even the current status.
    if (transaction)
        return transaction->resumeIntent;
    // Running implies installed in the stored intent. For example, a record with wasInstalled
    // false and wasRunning true gives installed true and running true.
    if (pendingUpdate)
        return VeskAuthAssistantResumeIntent(pendingUpdate->assistantWasInstalled || pendingUpdate->assistantWasRunning,
                                             pendingUpdate->assistantWasRunning);
    if (desiredState)
        return *desiredState;
    return VeskAuthAssistantResumeIntent(currentServiceStatus.installed || currentServiceStatus.running,
                                         currentServiceStatus.running);
}

AssistantResumeIntent resolveAssistantResumeIntent(std::optional<bool> serviceInstalled,
                                                   std::optional<bool> serviceRunning,
                                                   const std::optional<AppUpdateActivationRecord>& pendingUpdate)
{
    // An update record is taken as it stands here, so a false installed flag stays false.
    if (pendingUpdate)
        return {pendingUpdate->assistantWasInstalled, pendingUpdate->assistantWasRunning};
    return {serviceInstalled.value_or(false), serviceRunning.value_or(false)};
}

} // namespace vesk
