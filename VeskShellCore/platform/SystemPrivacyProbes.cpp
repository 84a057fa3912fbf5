/*
 * Builds the two probes around one AT-SPI object and one X display object, which the returned
 * callbacks keep alive by capture. The accessibility probe passes only when AT-SPI reports trust
 * and its registry answers.
 */
#include "VeskShellCore/platform/SystemPrivacyProbes.h"

#include "VeskShellCore/platform/AtspiAccessibility.h"
#include "VeskShellCore/platform/X11DisplayServer.h"

namespace vesk {

PrivacyPlatform::Probes systemPrivacyProbes(std::shared_ptr<const PrivacyConsentAuthority> authority,
                                            const QProcessEnvironment& environment)
{
    // The lambda asks the authority each time it runs, so a later consent change is seen without
    // rebuilding the probes.
    auto accessibility = std::make_shared<AtspiAccessibility>(
        [authority] { return authority->status(CapabilityKind::accessibility) == PrivacyConsent::authorized; });
    auto displays = std::make_shared<X11DisplayServer>(environment);
    return PrivacyPlatform::Probes{
        [accessibility] { return accessibility->trusted() && accessibility->registryAnswers(); },
        [displays] { return displays->connect() != nullptr; }};
}

} // namespace vesk
