#pragma once

#include "VeskShellCore/commands/CapabilityStatusBuilder.h"

#include <QProcessEnvironment>

namespace vesk {

// The report's sources on this machine, the same for the application and the broker: Mail and
// Messages through the script runner under the platform's consent authority, Full Disk Access
// from the protected-location scan of the account's home, iCloud from the bundle's
// configuration.
CapabilityStatusSources systemCapabilityStatusSources(std::shared_ptr<PrivacyPlatform> privacy, const Bundle& bundle,
                                                      const QProcessEnvironment& environment);

} // namespace vesk
