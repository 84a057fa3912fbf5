/*
 * Reads one script-runner configuration from the environment and shares it between the Mail and
 * Messages sources; the Full Disk Access and iCloud checks are lambdas holding their own copy of
 * the bundle, so they run whenever the report asks, after this call has returned.
 */
#include "VeskShellCore/commands/SystemCapabilityStatusSources.h"

#include "VeskShellCore/operations/VeskFullDiskAccessSupport.h"
#include "VeskShellCore/operations/VeskICloudCapabilitySupport.h"
#include "VeskShellCore/operations/VeskMailOperations.h"
#include "VeskShellCore/platform/ScriptRunnerAutomationTarget.h"
#include "VeskShellCore/system/AccountHome.h"

namespace vesk {

CapabilityStatusSources systemCapabilityStatusSources(std::shared_ptr<PrivacyPlatform> privacy, const Bundle& bundle,
                                                      const QProcessEnvironment& environment)
{
    const ScriptRunnerConfiguration runner = ScriptRunnerConfiguration::fromEnvironment(environment);
    const std::shared_ptr<PrivacyConsentAuthority>& authority = privacy->authority();
    // Captured by value in the Mail probe below, so the probe keeps its own copy once this local
    // is gone.
    const VeskMailOperations mail(runner);
    CapabilityStatusSources sources;
    sources.mail = std::make_shared<VeskMailCapabilitySupport>(
        std::make_shared<ScriptRunnerAutomationTarget>(runner.runnerPath, runner.mailAppPath, CapabilityKind::mail,
                                                       authority),
        [mail] { mail.probeAccess(); });
    sources.messages = std::make_shared<VeskMessagesCapabilitySupport>(std::make_shared<ScriptRunnerAutomationTarget>(
        runner.runnerPath, runner.messagesAppPath, CapabilityKind::messages, authority));
    sources.fullDiskAccessStatus = [bundle] { return VeskFullDiskAccessSupport().status(bundle, accountHomeFolder()); };
    sources.iCloudStatus = [bundle] { return VeskICloudCapabilitySupport().configuredStatus(bundle); };
    // Moved only after every use of `privacy` above; moving it earlier would leave
    // `privacy->authority()` calling through an empty pointer.
    sources.privacy = std::move(privacy);
    return sources;
}

} // namespace vesk
