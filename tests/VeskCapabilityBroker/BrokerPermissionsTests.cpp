#include "VeskCapabilityBroker/BrokerPermissions.h"
#include "VeskShellApp/bridge/ShellCapabilityManager.h"
#include "VeskShellCore/base/PlatformError.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ThrownError.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;
using vesk::testing::awaitResult;

namespace {

using State = CapabilityAuthorizationState;
using Raw = PrivacyPlatform::RawStatus;

// Mail or Messages, running, whose Automation answer is fixed: one answer to a quiet read,
// another once it has been asked.
class FixedAutomationTarget final : public AutomationTarget {
public:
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

    void rebuild(qint32 quiet = automationStatus::notAsked, qint32 asked = automationStatus::refused)
    {
        authority = std::make_shared<PrivacyConsentAuthority>(ledger, std::make_shared<NoConsentPrompt>());
        const auto trusted
            = [this] { return authority->status(CapabilityKind::accessibility) == PrivacyConsent::authorized; };
        const auto display = [] { return true; };
        const auto entitled = [](const Bundle&) { return true; };
        const auto noPause = [](std::chrono::milliseconds) {};
        probes = PrivacyPlatform::Probes{trusted, display};
        collaborators.privacy = std::make_shared<PrivacyPlatform>(authority, probes);
        collaborators.mail = std::make_shared<VeskMailCapabilitySupport>(
            std::make_shared<FixedAutomationTarget>(quiet, asked), [] {}, entitled, noPause);
        collaborators.messages = std::make_shared<VeskMessagesCapabilitySupport>(
            std::make_shared<FixedAutomationTarget>(quiet, asked), entitled, noPause);
        collaborators.fullDiskAccessStatus = [] {
            return CapabilityStatus{CapabilityKind::fullDiskAccess, State::denied, "scanned", {}, {}};
        };
        collaborators.iCloudStatus = [this] { return iCloud; };
        collaborators.openURL = [this](const QString& url) { opened.append(url); };
        permissions = std::make_unique<BrokerPermissions>(Bundle(bundlePath), arguments, collaborators);
    }

    CapabilityStatusReport report(std::optional<CapabilityStatus> overriding = {})
    {
        return awaitResult(permissions->capabilityReport(overriding));
    }

    std::optional<PlatformError> gateRefusal(CapabilityKind kind)
    {
        return test::thrownError<PlatformError>([&] { awaitResult(permissions->ensureCapabilityGranted(kind)); });
    }

    QTemporaryDir folder;
    QString ledgerPath = folder.filePath("vesk/privacy-consent.json");
    std::shared_ptr<PrivacyConsentLedger> ledger = std::make_shared<PrivacyConsentLedger>(ledgerPath);
    std::shared_ptr<PrivacyConsentAuthority> authority;
    PrivacyPlatform::Probes probes;
    BrokerPermissions::Collaborators collaborators;
    std::unique_ptr<BrokerPermissions> permissions;
    QString bundlePath = "/opt/Vesk.app";
    QStringList arguments{"/opt/Vesk.app/Contents/Helpers/VeskCapabilityBroker", "status"};
    std::optional<CapabilityStatus> iCloud;
    QStringList opened;
};

TEST(BrokerPermissionStatus, EveryPlatformAnswerHasItsEntry)
{
    struct Case {
        CapabilityStatus status;
        State state;
        const char* detail;
        const char* remediation;
    };
    using P = BrokerPermissions;
    const Case cases[] = {
        {P::screenRecordingStatus(true), State::granted, "ScreenCaptureKit access is available to the native broker.",
         nullptr},
        {P::screenRecordingStatus(false), State::denied,
         "macOS has not granted screen recording to the native broker yet.",
         "Grant Screen Recording to Vesk in System Settings, then relaunch capture flows."},
        {P::systemAudioStatus(true), State::granted,
         "System audio capture can be requested through the same ScreenCaptureKit authorization.", nullptr},
        {P::systemAudioStatus(false), State::denied,
         "System audio capture depends on Screen Recording authorization on macOS.",
         "Grant Screen Recording to Vesk to allow browser/system audio capture."},
        {P::accessibilityStatus(true), State::granted, "Accessibility control is available to the native broker.",
         nullptr},
        {P::accessibilityStatus(false), State::denied,
         "Accessibility control has not been granted to the native broker.",
         "Grant Accessibility access to Vesk in System Settings to allow click/type/control actions."},
        {P::microphoneStatus(Raw::notDetermined), State::notDetermined, "Microphone access has not been requested yet.",
         "Request microphone access once from the shell before using live audio capture."},
        {P::microphoneStatus(Raw::restricted), State::restricted,
         "Microphone access is restricted by macOS or device policy.", nullptr},
        {P::microphoneStatus(Raw::denied), State::denied, "Microphone access was denied for the native broker.",
         "Enable microphone access for Vesk in System Settings."},
        {P::microphoneStatus(Raw::authorized), State::granted, "Microphone access is available to the native broker.",
         nullptr},
        {P::microphoneStatus(Raw::writeOnly), State::unavailable, "Microphone authorization returned an unknown state.",
         nullptr},
        {P::microphoneStatus(Raw::other), State::unavailable, "Microphone authorization returned an unknown state.",
         nullptr},
        {P::calendarStatus(Raw::notDetermined), State::notDetermined, "Calendar access has not been requested yet.",
         "Request calendar access once from the shell before using Apple Calendar features."},
        {P::calendarStatus(Raw::restricted), State::restricted,
         "Calendar access is restricted by macOS or device policy.", nullptr},
        {P::calendarStatus(Raw::denied), State::denied, "Calendar access was denied for the native broker.",
         "Enable Calendar access for Vesk in System Settings."},
        {P::calendarStatus(Raw::writeOnly), State::denied, "Calendar access was denied for the native broker.",
         "Enable Calendar access for Vesk in System Settings."},
        {P::calendarStatus(Raw::authorized), State::granted, "Calendar access is available to the native broker.",
         nullptr},
        {P::calendarStatus(Raw::other), State::unavailable, "Calendar authorization returned an unknown state.",
         nullptr},
        {P::remindersStatus(Raw::notDetermined), State::notDetermined, "Reminders access has not been requested yet.",
         "Request reminders access once from the shell before using todo features."},
        {P::remindersStatus(Raw::restricted), State::restricted,
         "Reminders access is restricted by macOS or device policy.", nullptr},
        {P::remindersStatus(Raw::denied), State::denied, "Reminders access was denied for the native broker.",
         "Enable Reminders access for Vesk in System Settings."},
        {P::remindersStatus(Raw::authorized), State::granted, "Reminders access is available to the native broker.",
         nullptr},
        {P::remindersStatus(Raw::writeOnly), State::granted, "Reminders access is available to the native broker.",
         nullptr},
        {P::remindersStatus(Raw::other), State::unavailable, "Reminders authorization returned an unknown state.",
         nullptr},
        {P::contactsStatus(Raw::notDetermined), State::notDetermined, "Contacts access has not been requested yet.",
         "Request Contacts access before looking up or saving people from Contacts."},
        {P::contactsStatus(Raw::restricted), State::restricted,
         "Contacts access is restricted by macOS or device policy.", nullptr},
        {P::contactsStatus(Raw::denied), State::denied, "Contacts access was denied for the native broker.",
         "Enable Contacts access for Vesk in System Settings."},
        {P::contactsStatus(Raw::authorized), State::granted, "Contacts access is available to the native broker.",
         nullptr},
        {P::contactsStatus(Raw::writeOnly), State::unavailable, "Contacts authorization returned an unknown state.",
         nullptr},
        {P::contactsStatus(Raw::other), State::unavailable, "Contacts authorization returned an unknown state.",
         nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status.state, c.state) << c.detail;
        EXPECT_EQ(c.status.detail, c.detail);
        EXPECT_EQ(c.status.remediation, c.remediation ? std::optional<QString>(c.remediation) : std::nullopt)
            << c.detail;
        const bool audio = c.status.kind == CapabilityKind::systemAudio;
        EXPECT_EQ(c.status.sharedAuthorizationWith,
                  audio ? std::optional(CapabilityKind::screenRecording) : std::nullopt)
            << c.detail;
    }
}

TEST_F(BrokerPermissionsTest, ReportsTenKindsFromTheLedgerAndAnICloudEntryOnlyWhenThereIsOne)
{
    ledger->record(CapabilityKind::calendar, PrivacyConsent::writeOnly);
    ledger->record(CapabilityKind::reminders, PrivacyConsent::writeOnly);
    ledger->record(CapabilityKind::screenRecording, PrivacyConsent::authorized);
    const CapabilityStatusReport first = report();
    EXPECT_EQ(first.brokerPath, arguments.first());
    EXPECT_EQ(first.bundlePath, "/opt/Vesk.app");
    ASSERT_EQ(first.capabilities.size(), 10);
    QList<CapabilityKind> kinds;
    for (const CapabilityStatus& status : first.capabilities)
        kinds.append(status.kind);
    const auto every = allCases<CapabilityKind>();
    const QList<CapabilityKind> expected(every.begin(), every.end() - 1);
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(first.capabilities.first().detail, "scanned");
    EXPECT_EQ(first.status(CapabilityKind::calendar)->state, State::denied);
    EXPECT_EQ(first.status(CapabilityKind::reminders)->state, State::granted);
    EXPECT_EQ(first.status(CapabilityKind::screenRecording)->state, State::granted);
    EXPECT_EQ(first.status(CapabilityKind::systemAudio)->state, State::granted);
    EXPECT_EQ(first.status(CapabilityKind::contacts)->state, State::notDetermined);
    EXPECT_EQ(first.status(CapabilityKind::messages)->state, State::notDetermined);

    iCloud = CapabilityStatus{CapabilityKind::iCloud, State::unavailable, "off", {}, {}};
    const CapabilityStatusReport second = report();
    ASSERT_EQ(second.capabilities.size(), 11);
    EXPECT_EQ(second.capabilities.last(), *iCloud);
}

TEST_F(BrokerPermissionsTest, ReportsTheStateTheApplicationReportsForEveryKindFromOneLedger)
{
    // The application as its process has it: an authority of its own over the same ledger
    // file, the same probes and the same Full Disk Access, Mail, Messages and iCloud answers.
    ShellCapabilityManager::Collaborators application;
    application.privacy = std::make_shared<PrivacyPlatform>(
        std::make_shared<PrivacyConsentAuthority>(std::make_shared<PrivacyConsentLedger>(ledgerPath),
                                                  std::make_shared<NoConsentPrompt>()),
        probes);
    application.mail = collaborators.mail;
    application.messages = collaborators.messages;
    application.fullDiskAccessStatus = collaborators.fullDiskAccessStatus;
    application.iCloudStatus = collaborators.iCloudStatus;
    application.applicationIsActive = [] { return false; };
    application.activateApplication = [] {};
    application.showPrivacyPane = [](const QString&) {};
    application.hasEntitlement = [](const QString&) { return false; };
    application.log = [](const QString&) {};
    ShellCapabilityManager manager(Bundle(bundlePath), application);

    // Every subject of the ledger at one word, each word in turn, a word neither program
    // knows last.
    const char* const words[] = {"not_determined", "restricted", "denied", "authorized", "write_only", "sometimes"};
    for (const char* word : words) {
        SCOPED_TRACE(word);
        QJsonObject entries;
        for (CapabilityKind kind : allCases<CapabilityKind>())
            entries.insert(rawValue(kind), QString::fromLatin1(word));
        writeTestFile(ledgerPath, QJsonDocument(entries).toJson());

        const CapabilityStatusReport ours = report();
        const CapabilityStatusReport theirs = awaitResult(manager.statusReport());
        ASSERT_EQ(ours.capabilities.size(), theirs.capabilities.size());
        for (qsizetype index = 0; index < ours.capabilities.size(); ++index) {
            EXPECT_EQ(ours.capabilities[index].kind, theirs.capabilities[index].kind);
            EXPECT_EQ(ours.capabilities[index].state, theirs.capabilities[index].state)
                << rawValue(ours.capabilities[index].kind).toStdString();
        }
    }
}

TEST_F(BrokerPermissionsTest, AnOverrideTakesItsKindsPlaceOrComesLast)
{
    const CapabilityStatus mail{CapabilityKind::mail, State::granted, "asked", {}, {}};
    const CapabilityStatusReport replaced = report(mail);
    ASSERT_EQ(replaced.capabilities.size(), 10);
    EXPECT_EQ(replaced.capabilities[9], mail);

    const CapabilityStatus cloud{CapabilityKind::iCloud, State::granted, "extra", {}, {}};
    const CapabilityStatusReport appended = report(cloud);
    ASSERT_EQ(appended.capabilities.size(), 11);
    EXPECT_EQ(appended.capabilities.last(), cloud);
}

TEST_F(BrokerPermissionsTest, PathsComeFromTheExecutableElseTheFirstArgumentElseTheProgramName)
{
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
    rebuild(automationStatus::notAsked, automationStatus::allowed);
    const CapabilityStatusReport messages = awaitResult(permissions->requestCapability(CapabilityKind::messages));
    EXPECT_EQ(messages.status(CapabilityKind::messages)->state, State::granted);
    EXPECT_EQ(messages.status(CapabilityKind::mail)->state, State::notDetermined);
    EXPECT_EQ(messages.capabilities.size(), 10);
    EXPECT_NO_THROW(awaitResult(permissions->ensureCapabilityGranted(CapabilityKind::mail)));
}

TEST_F(BrokerPermissionsTest, TheGateNamesTheKindItsStateAndWhatToDo)
{
    const CapabilityStatus refusedMessages = *report(std::nullopt).status(CapabilityKind::messages);
    const std::optional<PlatformError> messages = gateRefusal(CapabilityKind::messages);
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->domain(), "VeskCapabilityBroker");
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
    EXPECT_EQ(calendar->description(),
              "Calendar access is not granted after Vesk requested it (state=not_determined). Calendar access has "
              "not been requested yet. Request calendar access once from the shell before using Apple Calendar "
              "features.");
    ledger->record(CapabilityKind::contacts, PrivacyConsent::restricted);
    EXPECT_EQ(gateRefusal(CapabilityKind::contacts)->description(),
              "Contacts access is not granted after Vesk requested it (state=restricted). Contacts access is "
              "restricted by macOS or device policy.");

    const std::optional<PlatformError> cloud = gateRefusal(CapabilityKind::iCloud);
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->code(), 74);
    EXPECT_EQ(cloud->description(), "iCloud access request did not return a capability status.");
}

TEST_F(BrokerPermissionsTest, RequestsNeverRecordAnAnswer)
{
    ledger->record(CapabilityKind::calendar, PrivacyConsent::denied);
    QFile file(ledgerPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    for (const CapabilityKind kind : allCases<CapabilityKind>()) {
        const CapabilityStatusReport after = awaitResult(permissions->requestCapability(kind));
        EXPECT_EQ(after.status(CapabilityKind::calendar)->state, State::denied);
        EXPECT_EQ(after.status(CapabilityKind::microphone)->state, State::notDetermined)
            << rawValue(kind).toStdString();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(BrokerPermissionsTest, OpensThePaneOfAKindThatHasOne)
{
    permissions->openSystemSettings(CapabilityKind::microphone);
    permissions->openSystemSettings(CapabilityKind::iCloud);
    permissions->openSystemSettings(CapabilityKind::mail);
    EXPECT_EQ(opened, (QStringList{"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
                                   "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"}));
}

} // namespace
