#pragma once

#include "VeskShellCore/operations/AutomationPermissionCheck.h"

namespace vesk {

// The `messages` entry of the capability report: whether we may drive Messages. `status`
// never asks and never starts Messages; `requestStatus` may ask the user and start Messages.
// Neither throws.
class VeskMessagesCapabilitySupport {
public:
    static constexpr const char* automationEntitlementKey = AutomationPermissionCheck::automationEntitlementKey;
    static bool hasAutomationEntitlement(const Bundle& bundle);

    explicit VeskMessagesCapabilitySupport(std::shared_ptr<const AutomationTarget> messages,
                                           AutomationPermissionCheck::EntitlementTest hasEntitlement
                                           = hasAutomationEntitlement,
                                           AutomationPermissionCheck::Pause pause
                                           = AutomationPermissionCheck::sleepFor);

    CapabilityStatus status(const Bundle& bundle) const;
    CapabilityStatus requestStatus(const Bundle& bundle) const;

private:
    AutomationPermissionCheck m_check;
};

} // namespace vesk
