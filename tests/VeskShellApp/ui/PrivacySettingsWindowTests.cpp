#include "VeskShellApp/ui/PrivacySettingsWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;

namespace {

class PrivacySettingsWindowTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    std::shared_ptr<PrivacyConsentLedger> ledger
        = std::make_shared<PrivacyConsentLedger>(folder.path() + "/vesk/privacy-consent.json");
    int scans = 0;
    PrivacySettingsWindow window{ledger, [this] {
                                     ++scans;
                                     return CapabilityStatus{CapabilityKind::fullDiskAccess,
                                                             CapabilityAuthorizationState::denied,
                                                             "Not readable.",
                                                             QString("Grant it."),
                                                             {}};
                                 }};
};

TEST_F(PrivacySettingsWindowTest, ShowsThePaneAnAnchorNamesAndTheFirstForAnyOther)
{
    window.showPrivacyPane("Privacy_Calendars");
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.currentPane(), "Privacy_Calendars");
    window.showPrivacyPane("Privacy_Automation");
    EXPECT_EQ(window.currentPane(), "Privacy_Automation");
    window.showPrivacyPane("Privacy_Nothing");
    EXPECT_EQ(window.currentPane(), "Privacy_AllFiles");
    window.showPrivacyPane("");
    EXPECT_EQ(window.currentPane(), "Privacy_AllFiles");
}

TEST_F(PrivacySettingsWindowTest, AllowAndDenyWriteTheLedgerAndFullDiskAccessShowsItsScan)
{
    window.showPrivacyPane("Privacy_Automation");
    auto* mailState = window.findChild<QLabel*>("state-mail");
    ASSERT_TRUE(mailState);
    EXPECT_EQ(mailState->text(), "Not decided yet");
    window.findChild<QPushButton*>("allow-mail")->click();
    EXPECT_EQ(ledger->consent(CapabilityKind::mail), PrivacyConsent::authorized);
    EXPECT_EQ(mailState->text(), "Allowed");
    window.findChild<QPushButton*>("deny-messages")->click();
    EXPECT_EQ(ledger->consent(CapabilityKind::messages), PrivacyConsent::denied);
    EXPECT_EQ(window.findChild<QLabel*>("state-messages")->text(), "Denied");

    window.showPrivacyPane("Privacy_AllFiles");
    EXPECT_FALSE(window.findChild<QPushButton*>("allow-full_disk_access"));
    EXPECT_EQ(window.findChild<QLabel*>("state-full_disk_access")->text(), "denied");
    EXPECT_EQ(window.findChild<QLabel*>("detail-full_disk_access")->text(), "Not readable. Grant it.");
    EXPECT_GE(scans, 1);
}

} // namespace
