#include "VeskShellApp/app/ShellBridgeWindows.h"

#include "VeskShellApp/ui/ConsentDialogPrompt.h"
#include "VeskShellApp/ui/PrivacySettingsWindow.h"

namespace vesk {

namespace {

class PrivacySettingsPaneWindow final : public PrivacyPaneWindow {
public:
    PrivacySettingsPaneWindow(std::shared_ptr<const PrivacyConsentLedger> ledger,
                              std::function<CapabilityStatus()> fullDiskAccessStatus)
        : m_window(std::move(ledger), std::move(fullDiskAccessStatus))
    {}

    void showPrivacyPane(const QString& anchor) override { m_window.showPrivacyPane(anchor); }
    QObject* context() override { return &m_window; }

private:
    PrivacySettingsWindow m_window;
};

} // namespace

NativeBridgeServices::Windows shellBridgeWindows()
{
    return {std::make_shared<ConsentDialogPrompt>(),
            [](std::shared_ptr<const PrivacyConsentLedger> ledger,
               std::function<CapabilityStatus()> fullDiskAccessStatus) -> std::unique_ptr<PrivacyPaneWindow> {
                return std::make_unique<PrivacySettingsPaneWindow>(std::move(ledger), std::move(fullDiskAccessStatus));
            }};
}

} // namespace vesk
