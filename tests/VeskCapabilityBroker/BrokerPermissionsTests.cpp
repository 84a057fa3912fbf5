#include "VeskCapabilityBroker/BrokerPermissions.h"
#include "VeskShellCore/base/PlatformError.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ThrownError.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;
using vesk::testing::awaitResult;

namespace {

using State = CapabilityAuthorizationState;

// Mail or Messages, running, whose Automation answer is fixed: one answer to a quiet read,
// another once it has been asked.
class FixedAutomationTarget final : public AutomationTarget {
public:
    // quiet is what permissionStatus(false) returns and asked what permissionStatus(true) returns;
    // nothing else about the target varies.
    FixedAutomationTarget(qint32 quiet, qint32 asked) : m_quiet(quiet), m_asked(asked) {}
    bool isInstalled() const override { return true; }
    int runningCount() const override { return 1; }
    std::optional<qint32> permissionStatus(bool prompt) const override { return prompt ? m_asked : m_quiet; }
    void launch() const override {}

private:
    qint32 m_quiet;
    qint32 m_asked;
};

class BrokerPermissionsTest : public ::testing::Test {
protected:
    BrokerPermissionsTest() { rebuild(); }

    // By default a quiet read says not asked and a request is refused, so Mail and Messages stay
    // ungranted unless a test rebuilds with other answers.
    void rebuild(qint32 quiet = automationStatus::notAsked, qint32 asked = automationStatus::refused)
    {
        // Each rebuild makes a new authority over the same ledger, so consents recorded before a
        // rebuild still count.
        authority = std::make_shared<PrivacyConsentAuthority>(ledger, std::make_shared<NoConsentPrompt>());
        // Accessibility trust follows the ledger through the authority, so recording accessibility
        // as authorized makes this probe report trusted.
        const auto trusted
            = [this] { return authority->status(CapabilityKind::accessibility) == PrivacyConsent::authorized; };
        const auto display = [] { return true; };
        const auto entitled = [](const Bundle&) { return true; };
        // Every bundle is entitled and polling waits are skipped, so only the Automation answers
        // decide Mail and Messages.
        const auto noPause = [](std::chrono::milliseconds) {};
        collaborators.privacy = std::make_shared<PrivacyPlatform>(authority, PrivacyPlatform::Probes{trusted, display});
        collaborators.mail = std::make_shared<VeskMailCapabilitySupport>(
            std::make_shared<FixedAutomationTarget>(quiet, asked), [] {}, entitled, noPause);
        collaborators.messages = std::make_shared<VeskMessagesCapabilitySupport>(
            std::make_shared<FixedAutomationTarget>(quiet, asked), entitled, noPause);
        // Full Disk Access is always denied with detail "scanned", which lets a test recognise it
        // as the report's first entry.
        collaborators.fullDiskAccessStatus = [] {
            return CapabilityStatus{CapabilityKind::fullDiskAccess, State::denied, "scanned", {}, {}};
        };
        // Read at call time through this, so setting iCloud changes the next report without a
        // rebuild; left empty, the report carries no iCloud entry.
        collaborators.iCloudStatus = [this] { return iCloud; };
        // URLs are only collected, so tests can check which panes were asked for.
        collaborators.openURL = [this](const QString& url) { opened.append(url); };
        // Bundle path and arguments are taken at construction, which is why changing either needs
        // a rebuild.
        permissions = std::make_unique<BrokerPermissions>(Bundle(bundlePath), arguments, collaborators);
    }

    CapabilityStatusReport report(std::optional<CapabilityStatus> overriding = {})
    {
        // capabilityReport answers asynchronously; awaitResult waits for the value. An override
        // replaces its kind's entry or is appended.
        return awaitResult(permissions->capabilityReport(overriding));
    }

    // Gives the PlatformError that ensureCapabilityGranted throws, or nothing when the kind is
    // granted.
    std::optional<PlatformError> gateRefusal(CapabilityKind kind)
    {
        return vesk::testing::thrownError<PlatformError>(
            [&] { awaitResult(permissions->ensureCapabilityGranted(kind)); });
    }

    // Members are built in declaration order, so the temporary folder exists before the ledger
    // path inside it is formed.
    QTemporaryDir folder;
    QString ledgerPath = folder.filePath("vesk/privacy-consent.json");
    std::shared_ptr<PrivacyConsentLedger> ledger = std::make_shared<PrivacyConsentLedger>(ledgerPath);
    std::shared_ptr<PrivacyConsentAuthority> authority;
    BrokerPermissions::Collaborators collaborators;
    std::unique_ptr<BrokerPermissions> permissions;
    QString bundlePath = "/opt/Vesk.app";
    QStringList arguments{"/opt/Vesk.app/Contents/Helpers/VeskCapabilityBroker", "status"};
    std::optional<CapabilityStatus> iCloud;
    QStringList opened;
};

TEST_F(BrokerPermissionsTest, ReportsTenKindsFromTheLedgerAndAnICloudEntryOnlyWhenThereIsOne)
{
    // Write-only counts as denied for calendar but as granted for reminders, as the checks below
    // show.
    ledger->record(CapabilityKind::calendar, PrivacyConsent::writeOnly);
    ledger->record(CapabilityKind::reminders, PrivacyConsent::writeOnly);
    // Authorising screen recording also makes system audio report granted.
    ledger->record(CapabilityKind::screenRecording, PrivacyConsent::authorized);
    const CapabilityStatusReport first = report();
    EXPECT_EQ(first.brokerPath, arguments.first());
    EXPECT_EQ(first.bundlePath, "/opt/Vesk.app");
    ASSERT_EQ(first.capabilities.size(), 10);
    QList<CapabilityKind> kinds;
    for (const CapabilityStatus& status : first.capabilities)
        kinds.append(status.kind);
    const auto every = allCases<CapabilityKind>();
    // The expected order is every case but the last, in allCases order; the iCloud entry appears
    // only once a status for it exists.
    const QList<CapabilityKind> expected(every.begin(), every.end() - 1);
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(first.capabilities.first().detail, "scanned");
    EXPECT_EQ(first.status(CapabilityKind::calendar)->state, State::denied);
    EXPECT_EQ(first.status(CapabilityKind::reminders)->state, State::granted);
    EXPECT_EQ(first.status(CapabilityKind::screenRecording)->state, State::granted);
    EXPECT_EQ(first.status(CapabilityKind::systemAudio)->state, State::granted);
    EXPECT_EQ(first.status(CapabilityKind::contacts)->state, State::notDetermined);
    EXPECT_EQ(first.status(CapabilityKind::messages)->state, State::notDetermined);

    // No rebuild is needed here, because the iCloud closure reads this field on each report.
    iCloud = CapabilityStatus{CapabilityKind::iCloud, State::unavailable, "off", {}, {}};
    const CapabilityStatusReport second = report();
    ASSERT_EQ(second.capabilities.size(), 11);
    EXPECT_EQ(second.capabilities.last(), *iCloud);
}

TEST_F(BrokerPermissionsTest, AnOverrideTakesItsKindsPlaceOrComesLast)
{
    const CapabilityStatus mail{CapabilityKind::mail, State::granted, "asked", {}, {}};
    // Mail's entry is the tenth, index 9, so the override lands in its place and the count stays
    // 10.
    const CapabilityStatusReport replaced = report(mail);
    ASSERT_EQ(replaced.capabilities.size(), 10);
    EXPECT_EQ(replaced.capabilities[9], mail);

    const CapabilityStatus cloud{CapabilityKind::iCloud, State::granted, "extra", {}, {}};
    // With no iCloud status there is no iCloud entry to replace, so the override is appended as
    // the eleventh.
    const CapabilityStatusReport appended = report(cloud);
    ASSERT_EQ(appended.capabilities.size(), 11);
    EXPECT_EQ(appended.capabilities.last(), cloud);
}

TEST_F(BrokerPermissionsTest, PathsComeFromTheExecutableElseTheFirstArgumentElseTheProgramName)
{
    // A bundle path that is not an .app gives no bundlePath, while brokerPath still comes from the
    // first argument; with no arguments it falls back to "VeskCapabilityBroker".
    bundlePath = "/opt/helpers";
    rebuild();
    EXPECT_EQ(report().bundlePath, std::nullopt);
    EXPECT_EQ(permissions->paths().brokerPath, arguments.first());
    arguments.clear();
    rebuild();
    EXPECT_EQ(permissions->paths().brokerPath, "VeskCapabilityBroker");
}

TEST_F(BrokerPermissionsTest, AMailOrMessagesRequestReportsWhatTheRequestAnswered)
{
    // A quiet read says not asked and a request answers allowed, so only the kind that was
    // requested reports granted.
    rebuild(automationStatus::notAsked, automationStatus::allowed);
    const CapabilityStatusReport messages = awaitResult(permissions->requestCapability(CapabilityKind::messages));
    EXPECT_EQ(messages.status(CapabilityKind::messages)->state, State::granted);
    EXPECT_EQ(messages.status(CapabilityKind::mail)->state, State::notDetermined);
    EXPECT_EQ(messages.capabilities.size(), 10);
    // The gate makes its own request for Mail, which is allowed, so it does not throw.
    EXPECT_NO_THROW(awaitResult(permissions->ensureCapabilityGranted(CapabilityKind::mail)));
}

TEST_F(BrokerPermissionsTest, TheGateNamesTheKindItsStateAndWhatToDo)
{
    // With the default answers, the quiet read gives the not-asked state, unlike the refused
    // answer a request gets.
    const CapabilityStatus refusedMessages = *report(std::nullopt).status(CapabilityKind::messages);
    const std::optional<PlatformError> messages = gateRefusal(CapabilityKind::messages);
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->domain(), "VeskCapabilityBroker");
    // Code 75 means the kind was requested and is still not granted.
    EXPECT_EQ(messages->code(), 75);
    // The quiet read says not asked; the request's answer (refused) is what the gate reads.
    const CapabilityStatus asked
        = *awaitResult(permissions->requestCapability(CapabilityKind::messages)).status(CapabilityKind::messages);
    EXPECT_NE(asked, refusedMessages);
    ASSERT_TRUE(asked.remediation);
    EXPECT_EQ(messages->description(), "Messages access is not granted after Vesk requested it (state="
                                           + rawValue(asked.state) + "). " + asked.detail + " " + *asked.remediation);

    const std::optional<PlatformError> calendar = gateRefusal(CapabilityKind::calendar);
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->code(), 75);
    // Nothing is recorded for calendar, and a request records nothing, so the state stays
    // not_determined.
    EXPECT_EQ(calendar->description(),
              "Calendar access is not granted after Vesk requested it (state=not_determined). Calendar access has "
              "not been requested yet. Request calendar access once from the shell before using Apple Calendar "
              "features.");
    // Restricted is read from the ledger; its message ends with the detail and no remediation
    // follows.
    ledger->record(CapabilityKind::contacts, PrivacyConsent::restricted);
    EXPECT_EQ(gateRefusal(CapabilityKind::contacts)->description(),
              "Contacts access is not granted after Vesk requested it (state=restricted). Contacts access is "
              "restricted by macOS or device policy.");

    const std::optional<PlatformError> cloud = gateRefusal(CapabilityKind::iCloud);
    ASSERT_TRUE(cloud);
    // iCloud without a status source gives code 74 and a different message, since there is no
    // state to quote.
    EXPECT_EQ(cloud->code(), 74);
    EXPECT_EQ(cloud->description(), "iCloud access request did not return a capability status.");
}

TEST_F(BrokerPermissionsTest, RequestsNeverRecordAnAnswer)
{
    // The ledger's bytes are kept to prove that requests of every kind leave the file unchanged.
    ledger->record(CapabilityKind::calendar, PrivacyConsent::denied);
    QFile file(ledgerPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    for (const CapabilityKind kind : allCases<CapabilityKind>()) {
        const CapabilityStatusReport after = awaitResult(permissions->requestCapability(kind));
        EXPECT_EQ(after.status(CapabilityKind::calendar)->state, State::denied);
        // Microphone stays not determined after each request, so no answer is recorded even for
        // the kind just requested.
        EXPECT_EQ(after.status(CapabilityKind::microphone)->state, State::notDetermined)
            << rawValue(kind).toStdString();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(BrokerPermissionsTest, OpensThePaneOfAKindThatHasOne)
{
    // Microphone and Mail each have a pane (Mail's is Automation); iCloud has none, so only two
    // URLs are opened.
    permissions->openSystemSettings(CapabilityKind::microphone);
    permissions->openSystemSettings(CapabilityKind::iCloud);
    permissions->openSystemSettings(CapabilityKind::mail);
    EXPECT_EQ(opened, (QStringList{"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
                                   "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"}));
}

} // namespace
