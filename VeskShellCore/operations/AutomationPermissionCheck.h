#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"
#include "VeskShellCore/platform/AutomationTarget.h"
#include "VeskShellCore/system/Bundle.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// The sentences one automated program's permission status is told in.
struct AutomationPermissionTexts {
    CapabilityKind kind{};
    // Begins with a blank, so it can follow a sentence directly.
    QString entitlementHint;
    QString notInstalledDetail;
    QString grantedDetail;
    QString unreachableDetail;
    QString unreachableRemediation;
    QString notAskedDetail;
    QString notAskedRemediation;
    QString refusedDetail;
    QString refusedRemediation;
    // Followed by the status in decimal and a full stop when `otherDetailNamesStatus`.
    QString otherDetail;
    bool otherDetailNamesStatus = false;
    QString otherRemediation;
};

// What the Mail and Messages permission checks share: the installed check, the permission
// query (launching the program once when it cannot be reached), and the mapping of the
// query's result to a status.
class AutomationPermissionCheck {
public:
    using EntitlementTest = std::function<bool(const Bundle&)>;
    using Pause = std::function<void(std::chrono::milliseconds)>;

    static constexpr const char* automationEntitlementKey = "com.apple.security.automation.apple-events";
    static bool hasAutomationEntitlement(const Bundle& bundle);
    static void sleepFor(std::chrono::milliseconds duration);

    AutomationPermissionCheck(AutomationPermissionTexts texts, std::shared_ptr<const AutomationTarget> target,
                              EntitlementTest hasEntitlement = hasAutomationEntitlement, Pause pause = sleepFor);

    // The status without asking the user or starting the program.
    CapabilityStatus quietStatus(const Bundle& bundle) const;
    // The status after asking the user (and starting the program when it cannot be reached).
    CapabilityStatus promptedStatus(const Bundle& bundle) const;

    // The "not installed" status when the program is missing; absent when it is there.
    std::optional<CapabilityStatus> notInstalledStatus() const;
    // The query without a prompt.
    qint32 quietResult() const;
    // The query with a prompt; when the program cannot be reached, launches it (unless some
    // process of it runs), waits half a second and asks once more.
    qint32 promptedResult() const;
    // Empty when the bundle's program holds the automation entitlement, else the hint.
    QString entitlementHint(const Bundle& bundle) const;
    CapabilityStatus statusForResult(qint32 result, const QString& hint) const;
    CapabilityStatus make(CapabilityAuthorizationState state, QString detail, std::optional<QString> remediation) const;

private:
    qint32 query(bool prompt) const;

    AutomationPermissionTexts m_texts;
    std::shared_ptr<const AutomationTarget> m_target;
    EntitlementTest m_hasEntitlement;
    Pause m_pause;
};

} // namespace vesk
