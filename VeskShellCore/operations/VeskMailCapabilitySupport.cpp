/*
 * Decides whether the app may drive Mail through Automation. It fills the shared
 * AutomationPermissionCheck with Mail wording and adds a probe step. status hands the work to the
 * check's quiet path. requestStatus runs the install test, then the prompted permission result,
 * then the probe, and turns a probe's PlatformError into a status by the words in its message. The
 * texts at namespace scope feed both mailTexts and statusForProbeError, so a refusal reads the
 * same on either path.
 */
#include "VeskShellCore/operations/VeskMailCapabilitySupport.h"

#include "VeskShellCore/base/Text.h"

#include <array>

namespace vesk {

namespace {

const QString grantedDetail = QStringLiteral("Vesk.app can read bounded message lists from Mail when you ask.");
const QString refusedDetail = QStringLiteral("Mail Automation access is not granted for Vesk.app.");
const QString refusedRemediation
    = QStringLiteral("Enable Vesk under System Settings > Privacy & Security > Automation > Mail.");
const QString retryRemediation = QStringLiteral("Open Mail and Vesk, then try the Mail request again.");

AutomationPermissionTexts mailTexts()
{
    AutomationPermissionTexts texts;
    texts.kind = CapabilityKind::mail;
    texts.entitlementHint = QStringLiteral(" The packaged app must be signed with the Mail Automation entitlement.");
    texts.notInstalledDetail = QStringLiteral("Mail.app is not installed on this Mac.");
    texts.grantedDetail = grantedDetail;
    texts.unreachableDetail = QStringLiteral("Mail Automation target could not be resolved.");
    texts.unreachableRemediation = retryRemediation;
    texts.notAskedDetail = QStringLiteral("Mail Automation access is verified only when you ask Vesk to check Mail.");
    texts.notAskedRemediation = QStringLiteral("Ask Vesk to check Mail once to request or verify Mail access.");
    texts.refusedDetail = refusedDetail;
    texts.refusedRemediation = refusedRemediation;
    texts.otherDetail = QStringLiteral("Mail Automation permission check failed with OSStatus ");
    texts.otherDetailNamesStatus = true;
    texts.otherRemediation = retryRemediation;
    return texts;
}

} // namespace

bool VeskMailCapabilitySupport::hasAutomationEntitlement(const Bundle& bundle)
{
    return AutomationPermissionCheck::hasAutomationEntitlement(bundle);
}

VeskMailCapabilitySupport::VeskMailCapabilitySupport(std::shared_ptr<const AutomationTarget> mail, Probe probe,
                                                     AutomationPermissionCheck::EntitlementTest hasEntitlement,
                                                     AutomationPermissionCheck::Pause pause)
    : m_check(mailTexts(), std::move(mail), std::move(hasEntitlement), std::move(pause)), m_probe(std::move(probe))
{}

CapabilityStatus VeskMailCapabilitySupport::status(const Bundle& bundle) const
{
    return m_check.quietStatus(bundle);
}

CapabilityStatus VeskMailCapabilitySupport::requestStatus(const Bundle& bundle) const
{
    // The install test comes first because a missing Mail leaves nothing to prompt for or probe,
    // so the check's ready-made status is returned as it is.
    if (std::optional<CapabilityStatus> missing = m_check.notInstalledStatus())
        return *missing;
    // The check maps any nonzero prompted result together with the bundle's entitlement hint. Only
    // a zero result goes on to the probe, so a grant is reported only after Mail has run the probe
    // script.
    const qint32 result = m_check.promptedResult();
    if (result != 0)
        return m_check.statusForResult(result, m_check.entitlementHint(bundle));
    try {
        m_probe();
    } catch (const PlatformError& error) {
        return statusForProbeError(error, bundle);
    }
    return m_check.make(CapabilityAuthorizationState::granted, grantedDetail, std::nullopt);
}

CapabilityStatus VeskMailCapabilitySupport::statusForProbeError(const PlatformError& error, const Bundle& bundle) const
{
    // Words are looked for in a lowercased copy, but the trimmed original message is what gets
    // appended to the detail.
    const QString message = text::trimmed(error.description());
    const QString lowered = message.toLower();
    const QString hint = m_check.entitlementHint(bundle);
    const auto containsAny = [&lowered](std::initializer_list<const char16_t*> words) {
        return std::any_of(words.begin(), words.end(),
                           [&lowered](const char16_t* word) { return lowered.contains(QString::fromUtf16(word)); });
    };
    using State = CapabilityAuthorizationState;
    // Timeout words are tested before refusal words, so a message that holds both is reported as
    // not yet determined rather than denied.
    if (containsAny({u"timed out", u"timeout"}))
        return m_check.make(State::notDetermined,
                            QStringLiteral("Mail Automation permission request did not finish yet.") + hint,
                            QStringLiteral("Keep Vesk.app open and respond to the macOS Automation prompt; then ask "
                                           "Vesk to check Mail again."));
    // Example: "Not authorised to send Apple events to Mail." lowers to contain "not authorised"
    // and becomes denied. Its detail is refusedDetail, the hint, a space and that original
    // message.
    if (containsAny({u"not authorized", u"not authorised", u"not permitted", u"not allowed", u"not been granted"}))
        return m_check.make(State::denied, refusedDetail + hint + u' ' + message, refusedRemediation);
    return m_check.make(State::unavailable, QStringLiteral("Mail Automation probe failed.") + hint + u' ' + message,
                        retryRemediation);
}

} // namespace vesk
