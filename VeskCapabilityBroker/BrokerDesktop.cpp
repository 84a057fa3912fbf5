/*
 * Finds the desktop plug-in in the bundle's folder through EnginePlugin::provider, passing a code
 * 1 PlatformError, and calls what it returns to get the instance.
 */
#include "VeskCapabilityBroker/BrokerDesktop.h"

#include "VeskShellCore/operations/EnginePlugin.h"

namespace vesk {

BrokerDesktop& BrokerDesktop::load(const Bundle& bundle)
{
    return EnginePlugin::provider<BrokerDesktop>(
        EnginePlugin::folderOf(bundle), QStringLiteral("vesk-broker-desktop"),
        PlatformError(QStringLiteral("VeskCapabilityBroker"), 1,
                      QStringLiteral("Unable to load the desktop operations.")))();
}

} // namespace vesk
