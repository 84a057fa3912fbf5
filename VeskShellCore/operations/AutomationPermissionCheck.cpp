/*
 * Turns an automation target's permission query into a CapabilityStatus worded by
 * AutomationPermissionTexts. quietStatus and promptedStatus each return the not-installed status
 * first. Otherwise they query the target, either quietly or with a prompt and one
 * launch-and-retry, then map the result through statusForResult with the entitlement hint
 * appended. The entitlement test and the pause are injected; the defaults read the signed
 * entitlements and block the calling thread.
 */
#include "VeskShellCore/operations/AutomationPermissionCheck.h"

#include "VeskShellCore/system/VeskSignedEntitlements.h"

#include <thread>

namespace vesk {

using namespace automationStatus;

bool AutomationPermissionCheck::hasAutomationEntitlement(const Bundle& bundle)
{
    return VeskSignedEntitlements::hasBoolean(QString::fromLatin1(automationEntitlementKey), bundle);
}

void AutomationPermissionCheck::sleepFor(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

AutomationPermissionCheck::AutomationPermissionCheck(AutomationPermissionTexts texts,
                                                     std::shared_ptr<const AutomationTarget> target,
                                                     EntitlementTest hasEntitlement, Pause pause)
    : m_texts(std::move(texts)),
      m_target(std::move(target)),
      m_hasEntitlement(std::move(hasEntitlement)),
      m_pause(std::move(pause))
{}

std::optional<CapabilityStatus> AutomationPermissionCheck::notInstalledStatus() const
{
    if (m_target->isInstalled())
        return std::nullopt;
    // A missing program gets no remediation and no entitlement hint.
    return make(CapabilityAuthorizationState::unavailable, m_texts.notInstalledDetail, std::nullopt);
}

CapabilityStatus AutomationPermissionCheck::quietStatus(const Bundle& bundle) const
{
    if (std::optional<CapabilityStatus> missing = notInstalledStatus())
        return *missing;
    const qint32 result = quietResult();
    return statusForResult(result, entitlementHint(bundle));
}

CapabilityStatus AutomationPermissionCheck::promptedStatus(const Bundle& bundle) const
{
    if (std::optional<CapabilityStatus> missing = notInstalledStatus())
        return *missing;
    const qint32 result = promptedResult();
    return statusForResult(result, entitlementHint(bundle));
}

qint32 AutomationPermissionCheck::query(bool prompt) const
{
    // An absent answer from the target counts as `unreachable`, so it takes the same retry path
    // and maps to the unreachable status.
    return m_target->permissionStatus(prompt).value_or(unreachable);
}

qint32 AutomationPermissionCheck::quietResult() const
{
    return query(false);
}

qint32 AutomationPermissionCheck::promptedResult() const
{
    const qint32 first = query(true);
    if (first != unreachable)
        return first;
    // When some process already runs there is neither a launch nor a pause, so the second query
    // follows immediately; whatever it returns, including `unreachable` again, is final.
    if (m_target->runningCount() == 0) {
        m_target->launch();
        m_pause(std::chrono::milliseconds(500));
    }
    return query(true);
}

QString AutomationPermissionCheck::entitlementHint(const Bundle& bundle) const
{
    // The entitlement test runs on every status call. The hint is appended to every detail except
    // the granted one.
    return m_hasEntitlement(bundle) ? QString() : m_texts.entitlementHint;
}

CapabilityStatus AutomationPermissionCheck::make(CapabilityAuthorizationState state, QString detail,
                                                 std::optional<QString> remediation) const
{
    return {m_texts.kind, state, std::move(detail), std::move(remediation), std::nullopt};
}

CapabilityStatus AutomationPermissionCheck::statusForResult(qint32 result, const QString& hint) const
{
    using State = CapabilityAuthorizationState;
    switch (result) {
    case allowed: return make(State::granted, m_texts.grantedDetail, std::nullopt);
    case unreachable: return make(State::unavailable, m_texts.unreachableDetail + hint, m_texts.unreachableRemediation);
    case notAsked: return make(State::notDetermined, m_texts.notAskedDetail + hint, m_texts.notAskedRemediation);
    case refused: return make(State::denied, m_texts.refusedDetail + hint, m_texts.refusedRemediation);
    default: break;
    }
    // Unknown codes fall through here; with -1 and otherDetailNamesStatus set, the detail is
    // otherDetail + "-1." + hint.
    QString detail = m_texts.otherDetail;
    if (m_texts.otherDetailNamesStatus)
        detail += QString::number(result) + u'.';
    return make(State::unavailable, detail + hint, m_texts.otherRemediation);
}

} // namespace vesk
