#pragma once

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/AutomationPermissionCheck.h"

#include <functional>

namespace vesk {

// The `mail` entry of the capability report: whether we may drive Mail. `status` never asks
// and never starts Mail; `requestStatus` may ask the user, start Mail, and confirms a grant
// with a probe script. Neither throws.
class VeskMailCapabilitySupport {
public:
    // Runs the probe script; throws the runner's PlatformError when Mail does not answer.
    using Probe = std::function<void()>;

    static constexpr const char* automationEntitlementKey = AutomationPermissionCheck::automationEntitlementKey;
    static bool hasAutomationEntitlement(const Bundle& bundle);

    VeskMailCapabilitySupport(std::shared_ptr<const AutomationTarget> mail, Probe probe,
                              AutomationPermissionCheck::EntitlementTest hasEntitlement = hasAutomationEntitlement,
                              AutomationPermissionCheck::Pause pause = AutomationPermissionCheck::sleepFor);

    CapabilityStatus status(const Bundle& bundle) const;
    CapabilityStatus requestStatus(const Bundle& bundle) const;

private:
    CapabilityStatus statusForProbeError(const PlatformError& error, const Bundle& bundle) const;

    AutomationPermissionCheck m_check;
    Probe m_probe;
};

} // namespace vesk
