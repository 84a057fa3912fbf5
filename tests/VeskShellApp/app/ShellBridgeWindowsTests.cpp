#include "VeskShellApp/app/ShellBridgeWindows.h"
#include "VeskShellApp/ui/ConsentDialogPrompt.h"
#include "VeskShellApp/ui/PrivacySettingsWindow.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QPushButton>
#include <QTemporaryDir>

namespace vesk {
namespace {

class ShellBridgeWindowsTest : public testing::WidgetTest {};

// The services ask with our dialog, and settings links open our Privacy window over the
// services' own ledger, whose choices the services then read.
TEST_F(ShellBridgeWindowsTest, TheServicesAskWithOurDialogAndOpenOurPrivacyWindowOverTheirLedger)
{
    QTemporaryDir folder;
    auto ledger = std::make_shared<PrivacyConsentLedger>(folder.path() + "/vesk/privacy-consent.json");
    NativeBridgeServices::Windows windows = shellBridgeWindows();
    EXPECT_TRUE(std::dynamic_pointer_cast<ConsentDialogPrompt>(windows.consentPrompt));

    const std::unique_ptr<PrivacyPaneWindow> window
        = windows.makePrivacyWindow(ledger, [] { return CapabilityStatus{}; });
    window->showPrivacyPane("Privacy_Contacts");
    auto* settings = dynamic_cast<PrivacySettingsWindow*>(window->context());
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->currentPane(), "Privacy_Contacts");
    settings->findChild<QPushButton*>("allow-contacts")->click();
    EXPECT_EQ(ledger->consent(CapabilityKind::contacts), PrivacyConsent::authorized);
}

} // namespace
} // namespace vesk
