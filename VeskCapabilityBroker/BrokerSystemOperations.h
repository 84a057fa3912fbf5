#pragma once

#include "VeskCapabilityBroker/BrokerOperations.h"
#include "VeskCapabilityBroker/BrokerPermissions.h"
#include "VeskShellCore/platform/PrivacyConsentAuthority.h"
#include "VeskShellCore/system/Bundle.h"

#include <QProcessEnvironment>

#include <memory>

namespace vesk {

// The broker's commands on this machine: its permissions, and the capability commands with
// this program's bundle, under a consent authority that never shows a question (the helper has
// no window), on the thread that creates it (the main thread, after the application object).
// The capability commands and the desktop probes come from the bundle's plug-in, mapped on
// first use.
class BrokerSystemOperations final : public BrokerOperations {
public:
    // `arguments` are the program's, its path first.
    explicit BrokerSystemOperations(QStringList arguments, Bundle bundle = Bundle::main(),
                                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    QCoro::Task<CapabilityStatusReport> statusReport() override;
    QCoro::Task<CapabilityStatusReport> requestCapability(CapabilityKind kind) override;
    QCoro::Task<CapabilityStatusReport> openSettings(CapabilityKind kind) override;
    QCoro::Task<CapabilityStatusReport> ensureCapabilityGranted(CapabilityKind kind) override;
    CapabilityCommands& commands() override;

private:
    Bundle m_bundle;
    QProcessEnvironment m_environment;
    std::shared_ptr<PrivacyConsentAuthority> m_authority;
    std::shared_ptr<PrivacyPlatform> m_privacy;
    BrokerPermissions m_permissions;
    std::unique_ptr<CapabilityCommands> m_commands;
};

} // namespace vesk
