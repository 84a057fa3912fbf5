#pragma once

#include "VeskShellCore/system/Bundle.h"
#include "VeskShellCore/system/FileAccess.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace vesk {

// Finds the capability broker's executable: the bundle's "Contents/Helpers" copy and the
// path in VESK_CAPABILITY_BROKER (the bundle's first when running from an ".app" bundle,
// unless VESK_SHELL_ALLOW_ENV_OVERRIDE is "1" or a preference decides), then a
// "VeskCapabilityBroker" beside the running executable. The first executable file wins.
class VeskCapabilityBrokerLocator {
public:
    VeskCapabilityBrokerLocator() = delete;

    // Throws VeskShellError::capabilityBrokerNotFound with every path tried, in order.
    static QString resolve(const FileAccess& files, const QProcessEnvironment& environment,
                           std::optional<bool> preferBundledResources = std::nullopt,
                           const Bundle& bundle = Bundle::main());
};

} // namespace vesk
