#pragma once

#include "VeskCapabilityBroker/BrokerDesktop.h"

#include <QObject>

namespace vesk {

// The broker's desktop plug-in on this machine: the browser engine's GUI application, the
// AT-SPI and X display probes, and the capability commands.
class BrokerDesktopPlugin final : public QObject, public BrokerDesktop {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VeskBrokerDesktop_iid)
    Q_INTERFACES(vesk::BrokerDesktop)

public:
    std::unique_ptr<QCoreApplication> renderingApplication(int& argc, char** argv) override;
    PrivacyPlatform::Probes privacyProbes(std::shared_ptr<const PrivacyConsentAuthority> authority,
                                          const QProcessEnvironment& environment) override;
    std::unique_ptr<CapabilityCommands> commands(std::shared_ptr<PrivacyPlatform> privacy, Bundle bundle,
                                                 CapabilityResultHead head, const QProcessEnvironment& environment,
                                                 Log log) override;
};

} // namespace vesk
