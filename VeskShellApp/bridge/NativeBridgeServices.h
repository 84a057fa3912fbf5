#pragma once

#include "VeskShellApp/bridge/NativeCapabilityAppBridge.h"
#include "VeskShellApp/bridge/PrivacyPaneWindow.h"
#include "VeskShellApp/bridge/ShellCapabilityManager.h"
#include "VeskShellCore/platform/PrivacyConsentAuthority.h"

#include <QProcessEnvironment>

#include <functional>
#include <memory>

namespace vesk {

// The application's native-capability services, made once on the GUI thread: the consent
// ledger and its authority (asking with the application's consent window), the Privacy
// window the application makes over that ledger, the permission manager and the bridge. The
// application starts the bridge once launched and stops it on quit; incoming settings links
// go to `privacyWindow().showPrivacyPane`.
class NativeBridgeServices {
public:
    // The windows the services show, which the application makes: the consent question, and
    // the Privacy window over the services' ledger, with the Full Disk Access scan for its page.
    struct Windows {
        std::shared_ptr<ConsentPromptProvider> consentPrompt;
        std::function<std::unique_ptr<PrivacyPaneWindow>(std::shared_ptr<const PrivacyConsentLedger> ledger,
                                                         std::function<CapabilityStatus()> fullDiskAccessStatus)>
            makePrivacyWindow;
    };

    explicit NativeBridgeServices(Windows windows,
                                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                                  const Bundle& bundle = Bundle::main());
    // Stops the bridge, waiting at most two seconds for its final state.
    ~NativeBridgeServices();

    // As the event loop ends for a quit: ends the questions that workers wait on (nothing is
    // recorded, and the request that asked stays for the next start), then stops the bridge
    // as the destructor does.
    void stopForQuit();

    NativeBridgeServices(const NativeBridgeServices&) = delete;
    NativeBridgeServices& operator=(const NativeBridgeServices&) = delete;

    const std::shared_ptr<ShellCapabilityManager>& capabilityManager() const noexcept { return m_manager; }
    PrivacyPaneWindow& privacyWindow() noexcept { return *m_privacyWindow; }
    NativeCapabilityAppBridge& bridge() noexcept { return *m_bridge; }

private:
    std::shared_ptr<PrivacyConsentLedger> m_ledger;
    std::shared_ptr<PrivacyConsentAuthority> m_authority;
    std::shared_ptr<PrivacyPlatform> m_privacy;
    std::unique_ptr<PrivacyPaneWindow> m_privacyWindow;
    std::shared_ptr<ShellCapabilityManager> m_manager;
    // Owned, but left to the process when its thread is still held at quit.
    NativeCapabilityAppBridge* m_bridge = nullptr;
};

} // namespace vesk
