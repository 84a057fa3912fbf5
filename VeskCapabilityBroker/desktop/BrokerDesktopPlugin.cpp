#include "VeskCapabilityBroker/desktop/BrokerDesktopPlugin.h"

#include "VeskShellCore/commands/SystemCapabilityCommands.h"
#include "VeskShellCore/operations/VeskPDFOperations.h"
#include "VeskShellCore/platform/SystemPrivacyProbes.h"

#include <QGuiApplication>

namespace vesk {

std::unique_ptr<QCoreApplication> BrokerDesktopPlugin::renderingApplication(int& argc, char** argv)
{
    VeskPDFOperations::prepareRenderingHost();
    // The page is rendered, never shown: a run without a display (as the runtime's usually
    // are) must not end in Qt's abort.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

PrivacyPlatform::Probes BrokerDesktopPlugin::privacyProbes(std::shared_ptr<const PrivacyConsentAuthority> authority,
                                                           const QProcessEnvironment& environment)
{
    return systemPrivacyProbes(std::move(authority), environment);
}

std::unique_ptr<CapabilityCommands> BrokerDesktopPlugin::commands(std::shared_ptr<PrivacyPlatform> privacy,
                                                                  Bundle bundle, CapabilityResultHead head,
                                                                  const QProcessEnvironment& environment, Log log)
{
    return std::make_unique<SystemCapabilityCommands>(std::move(privacy), std::move(bundle), std::move(head),
                                                      environment, SystemCapabilityCommands::onCallingThread(),
                                                      std::move(log));
}

} // namespace vesk
