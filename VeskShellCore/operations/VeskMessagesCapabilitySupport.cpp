/*
 * Reports whether Messages may be automated by handing a fixed set of Messages texts to an
 * AutomationPermissionCheck, which does all the checking. status asks the check quietly, and
 * requestStatus asks it with a prompt. The entitlement test and the pause function are taken at
 * construction, so other ones can replace the defaults.
 */
#include "VeskShellCore/operations/VeskMessagesCapabilitySupport.h"

namespace vesk {

namespace {

// One remediation text serves both the unreachable case and the unchecked case, since in both the
// user can only retry. entitlementHint starts with a space, so it reads right only when it follows
// another sentence.
AutomationPermissionTexts messagesTexts()
{
    const QString retryRemediation = QStringLiteral("Open Messages and Vesk, then try the request again.");
    AutomationPermissionTexts texts;
    texts.kind = CapabilityKind::messages;
    texts.entitlementHint = QStringLiteral(" The packaged app must be signed for app automation.");
    texts.notInstalledDetail = QStringLiteral("Messages is not installed on this Mac.");
    texts.grantedDetail = QStringLiteral("Vesk can use Messages when you ask.");
    texts.unreachableDetail = QStringLiteral("Messages could not be reached.");
    texts.unreachableRemediation = retryRemediation;
    texts.notAskedDetail = QStringLiteral("Messages access has not been requested yet.");
    texts.notAskedRemediation = QStringLiteral("Ask Vesk to use Messages once to request access.");
    texts.refusedDetail = QStringLiteral("Messages access is not granted for Vesk.");
    texts.refusedRemediation
        = QStringLiteral("Enable Vesk under System Settings > Privacy & Security > Automation > Messages.");
    texts.otherDetail = QStringLiteral("Messages access could not be checked.");
    texts.otherRemediation = retryRemediation;
    return texts;
}

} // namespace

bool VeskMessagesCapabilitySupport::hasAutomationEntitlement(const Bundle& bundle)
{
    return AutomationPermissionCheck::hasAutomationEntitlement(bundle);
}

// Each instance builds its own texts and moves them into the check together with the target and
// the two functions.
VeskMessagesCapabilitySupport::VeskMessagesCapabilitySupport(std::shared_ptr<const AutomationTarget> messages,
                                                             AutomationPermissionCheck::EntitlementTest hasEntitlement,
                                                             AutomationPermissionCheck::Pause pause)
    : m_check(messagesTexts(), std::move(messages), std::move(hasEntitlement), std::move(pause))
{}

CapabilityStatus VeskMessagesCapabilitySupport::status(const Bundle& bundle) const
{
    return m_check.quietStatus(bundle);
}

CapabilityStatus VeskMessagesCapabilitySupport::requestStatus(const Bundle& bundle) const
{
    return m_check.promptedStatus(bundle);
}

} // namespace vesk
