#pragma once

#include "VeskShellApp/bridge/NativeCapabilityAppBridge.h"
#include "VeskShellApp/bridge/ShellCapabilityManager.h"
#include "VeskShellApp/ui/PrivacySettingsWindow.h"
#include "VeskShellCore/platform/PrivacyConsentAuthority.h"

#include <QProcessEnvironment>

#include <memory>

namespace vesk {

// The application's native-capability services, made once on the GUI thread: the consent
// ledger and its authority (asking with the consent window), the Privacy window, the
// permission manager and the bridge. The application starts the bridge once launched and
// stops it on quit; incoming settings links go to `privacyWindow().showPrivacyPane`.
class NativeBridgeServices {
public:
    explicit NativeBridgeServices(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                                  const Bundle& bundle = Bundle::main());
    // Stops the bridge, waiting at most two seconds for its final state.
    ~NativeBridgeServices();

    NativeBridgeServices(const NativeBridgeServices&) = delete;
    NativeBridgeServices& operator=(const NativeBridgeServices&) = delete;

    const std::shared_ptr<ShellCapabilityManager>& capabilityManager() const noexcept { return m_manager; }
    PrivacySettingsWindow& privacyWindow() noexcept { return *m_privacyWindow; }
    NativeCapabilityAppBridge& bridge() noexcept { return *m_bridge; }

private:
    std::shared_ptr<PrivacyConsentLedger> m_ledger;
    std::shared_ptr<PrivacyConsentAuthority> m_authority;
    std::shared_ptr<PrivacyPlatform> m_privacy;
    std::unique_ptr<PrivacySettingsWindow> m_privacyWindow;
    std::shared_ptr<ShellCapabilityManager> m_manager;
    // Owned, but left to the process when its thread is still held at quit.
    NativeCapabilityAppBridge* m_bridge = nullptr;
};

} // namespace vesk
