/*
 * Checks the texts and states CapabilityStatusBuilder produces for each platform answer, in both
 * voices: the broker voice speaks of the native broker and the application voice of the app
 * bundle. Each expectation row pairs a built status with its expected state, detail and
 * remediation, and expectEntries also checks that only system audio names screen recording as a
 * shared authorization. A separate test maps each raw platform value to a state for each kind. The
 * last test feeds ledger-backed consent, fixed Automation targets and fixed file and iCloud
 * statuses into both voices and checks they agree state for state, whatever the ledger says.
 */
#include "VeskShellCore/commands/CapabilityStatusBuilder.h"
#include "VeskShellCore/platform/ConsentPromptProvider.h"
#include "VeskShellCore/platform/PrivacyConsentAuthority.h"
#include "VeskShellCore/platform/PrivacyConsentLedger.h"
#include "tests/support/TestFiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;

namespace {

using State = CapabilityAuthorizationState;
using Raw = PrivacyPlatform::RawStatus;
using Voice = CapabilityStatusBuilder::Voice;

// One expected entry: the status as built, plus its expected state, detail and remediation. A
// nullptr remediation means the built status must have none.
struct Case {
    CapabilityStatus status;
    State state;
    const char* detail;
    const char* remediation;
};

// Checks each row in turn and prints the detail on failure so the row can be found. Every kind
// except system audio must carry no shared authorization.
void expectEntries(const std::vector<Case>& cases)
{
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

// Broker voice, where details name the native broker. Screen recording, system audio and
// accessibility take a boolean probe answer, while the other kinds take a raw platform value, with
// one row for every value of each kind.
TEST(CapabilityStatusBuilder, EveryPlatformAnswerHasTheBrokersEntry)
{
    const CapabilityStatusBuilder P(Voice::broker);
    expectEntries({
        {P.screenRecordingStatus(true), State::granted, "ScreenCaptureKit access is available to the native broker.",
         nullptr},
        {P.screenRecordingStatus(false), State::denied,
         "macOS has not granted screen recording to the native broker yet.",
         "Grant Screen Recording to Vesk in System Settings, then relaunch capture flows."},
        {P.systemAudioStatus(true), State::granted,
         "System audio capture can be requested through the same ScreenCaptureKit authorization.", nullptr},
        {P.systemAudioStatus(false), State::denied,
         "System audio capture depends on Screen Recording authorization on macOS.",
         "Grant Screen Recording to Vesk to allow browser/system audio capture."},
        {P.accessibilityStatus(true), State::granted, "Accessibility control is available to the native broker.",
         nullptr},
        {P.accessibilityStatus(false), State::denied,
         "Accessibility control has not been granted to the native broker.",
         "Grant Accessibility access to Vesk in System Settings to allow click/type/control actions."},
        {P.microphoneStatus(Raw::notDetermined), State::notDetermined, "Microphone access has not been requested yet.",
         "Request microphone access once from the shell before using live audio capture."},
        {P.microphoneStatus(Raw::restricted), State::restricted,
         "Microphone access is restricted by macOS or device policy.", nullptr},
        {P.microphoneStatus(Raw::denied), State::denied, "Microphone access was denied for the native broker.",
         "Enable microphone access for Vesk in System Settings."},
        {P.microphoneStatus(Raw::authorized), State::granted, "Microphone access is available to the native broker.",
         nullptr},
        {P.microphoneStatus(Raw::writeOnly), State::unavailable, "Microphone authorization returned an unknown state.",
         nullptr},
        {P.microphoneStatus(Raw::other), State::unavailable, "Microphone authorization returned an unknown state.",
         nullptr},
        {P.calendarStatus(Raw::notDetermined), State::notDetermined, "Calendar access has not been requested yet.",
         "Request calendar access once from the shell before using Apple Calendar features."},
        {P.calendarStatus(Raw::restricted), State::restricted,
         "Calendar access is restricted by macOS or device policy.", nullptr},
        {P.calendarStatus(Raw::denied), State::denied, "Calendar access was denied for the native broker.",
         "Enable Calendar access for Vesk in System Settings."},
        {P.calendarStatus(Raw::writeOnly), State::denied, "Calendar access was denied for the native broker.",
         "Enable Calendar access for Vesk in System Settings."},
        {P.calendarStatus(Raw::authorized), State::granted, "Calendar access is available to the native broker.",
         nullptr},
        {P.calendarStatus(Raw::other), State::unavailable, "Calendar authorization returned an unknown state.",
         nullptr},
        {P.remindersStatus(Raw::notDetermined), State::notDetermined, "Reminders access has not been requested yet.",
         "Request reminders access once from the shell before using todo features."},
        {P.remindersStatus(Raw::restricted), State::restricted,
         "Reminders access is restricted by macOS or device policy.", nullptr},
        {P.remindersStatus(Raw::denied), State::denied, "Reminders access was denied for the native broker.",
         "Enable Reminders access for Vesk in System Settings."},
        {P.remindersStatus(Raw::authorized), State::granted, "Reminders access is available to the native broker.",
         nullptr},
        {P.remindersStatus(Raw::writeOnly), State::granted, "Reminders access is available to the native broker.",
         nullptr},
        {P.remindersStatus(Raw::other), State::unavailable, "Reminders authorization returned an unknown state.",
         nullptr},
        {P.contactsStatus(Raw::notDetermined), State::notDetermined, "Contacts access has not been requested yet.",
         "Request Contacts access before looking up or saving people from Contacts."},
        {P.contactsStatus(Raw::restricted), State::restricted,
         "Contacts access is restricted by macOS or device policy.", nullptr},
        {P.contactsStatus(Raw::denied), State::denied, "Contacts access was denied for the native broker.",
         "Enable Contacts access for Vesk in System Settings."},
        {P.contactsStatus(Raw::authorized), State::granted, "Contacts access is available to the native broker.",
         nullptr},
        {P.contactsStatus(Raw::writeOnly), State::unavailable, "Contacts authorization returned an unknown state.",
         nullptr},
        {P.contactsStatus(Raw::other), State::unavailable, "Contacts authorization returned an unknown state.",
         nullptr},
    });
}

// Same rows in the application voice. The states, and whether a remediation is present, match the
// broker test, but the wording names the app, and several remediations drop the relaunch and
// once-from-the-shell hints.
TEST(CapabilityStatusBuilder, EveryPlatformAnswerHasTheApplicationsEntry)
{
    const CapabilityStatusBuilder A(Voice::application);
    expectEntries({
        {A.screenRecordingStatus(true), State::granted,
         "Vesk.app can capture the screen for screenshots and browser inspection.", nullptr},
        {A.screenRecordingStatus(false), State::denied, "Vesk.app does not have screen recording access yet.",
         "Grant Screen Recording to Vesk in System Settings."},
        {A.systemAudioStatus(true), State::granted,
         "System audio capture can ride on the same Screen Recording authorization.", nullptr},
        {A.systemAudioStatus(false), State::denied, "System audio capture depends on Screen Recording authorization.",
         "Grant Screen Recording to Vesk in System Settings."},
        {A.accessibilityStatus(true), State::granted, "Vesk.app can control the Mac through Accessibility.", nullptr},
        {A.accessibilityStatus(false), State::denied, "Vesk.app does not have Accessibility control yet.",
         "Grant Accessibility access to Vesk in System Settings."},
        {A.microphoneStatus(Raw::notDetermined), State::notDetermined, "Microphone access has not been requested yet.",
         "Request microphone access once before using live audio capture."},
        {A.microphoneStatus(Raw::restricted), State::restricted,
         "Microphone access is restricted by macOS or device policy.", nullptr},
        {A.microphoneStatus(Raw::denied), State::denied, "Microphone access was denied for Vesk.app.",
         "Enable microphone access for Vesk in System Settings."},
        {A.microphoneStatus(Raw::authorized), State::granted, "Vesk.app has microphone access.", nullptr},
        {A.microphoneStatus(Raw::writeOnly), State::unavailable, "Microphone authorization returned an unknown state.",
         nullptr},
        {A.microphoneStatus(Raw::other), State::unavailable, "Microphone authorization returned an unknown state.",
         nullptr},
        {A.calendarStatus(Raw::notDetermined), State::notDetermined, "Calendar access has not been requested yet.",
         "Request calendar access before using Apple Calendar features."},
        {A.calendarStatus(Raw::restricted), State::restricted,
         "Calendar access is restricted by macOS or device policy.", nullptr},
        {A.calendarStatus(Raw::denied), State::denied, "Calendar access was denied for Vesk.app.",
         "Enable Calendar access for Vesk in System Settings."},
        {A.calendarStatus(Raw::writeOnly), State::denied, "Calendar access was denied for Vesk.app.",
         "Enable Calendar access for Vesk in System Settings."},
        {A.calendarStatus(Raw::authorized), State::granted, "Vesk.app can read and write calendar events.", nullptr},
        {A.calendarStatus(Raw::other), State::unavailable, "Calendar authorization returned an unknown state.",
         nullptr},
        {A.remindersStatus(Raw::notDetermined), State::notDetermined, "Reminders access has not been requested yet.",
         "Request reminders access before using todo features."},
        {A.remindersStatus(Raw::restricted), State::restricted,
         "Reminders access is restricted by macOS or device policy.", nullptr},
        {A.remindersStatus(Raw::denied), State::denied, "Reminders access was denied for Vesk.app.",
         "Enable Reminders access for Vesk in System Settings."},
        {A.remindersStatus(Raw::authorized), State::granted, "Vesk.app can read and write reminders.", nullptr},
        {A.remindersStatus(Raw::writeOnly), State::granted, "Vesk.app can read and write reminders.", nullptr},
        {A.remindersStatus(Raw::other), State::unavailable, "Reminders authorization returned an unknown state.",
         nullptr},
        {A.contactsStatus(Raw::notDetermined), State::notDetermined, "Contacts access has not been requested yet.",
         "Request Contacts access before looking up or saving people from Contacts."},
        {A.contactsStatus(Raw::restricted), State::restricted,
         "Contacts access is restricted by macOS or device policy.", nullptr},
        {A.contactsStatus(Raw::denied), State::denied, "Contacts access was denied for Vesk.app.",
         "Enable Contacts access for Vesk in System Settings."},
        {A.contactsStatus(Raw::authorized), State::granted, "Vesk.app can read and update local Contacts when you ask.",
         nullptr},
        {A.contactsStatus(Raw::writeOnly), State::unavailable, "Contacts authorization returned an unknown state.",
         nullptr},
        {A.contactsStatus(Raw::other), State::unavailable, "Contacts authorization returned an unknown state.",
         nullptr},
    });
}

// The kinds differ on writeOnly: it gives unavailable for microphone and contacts, denied for
// calendar and granted for reminders. Every other raw value maps the same way for all four kinds.
TEST(CapabilityStatusBuilder, MapsEveryPlatformValueToItsState)
{
    const CapabilityStatusBuilder builder(Voice::application);
    const QList<Raw> values{Raw::notDetermined, Raw::restricted, Raw::denied,
                            Raw::authorized,    Raw::writeOnly,  Raw::other};
    // Takes a pointer to one of the builder's raw-value methods and calls it for each value in
    // order. It joins the state wire texts with spaces, so a changed mapping shows up as a single
    // string difference.
    const auto states = [&](CapabilityStatus (CapabilityStatusBuilder::*build)(Raw) const) {
        QStringList result;
        for (const Raw value : values)
            result.append(rawValue((builder.*build)(value).state));
        return result.join(' ').toStdString();
    };
    EXPECT_EQ(states(&CapabilityStatusBuilder::microphoneStatus),
              "not_determined restricted denied granted unavailable unavailable");
    EXPECT_EQ(states(&CapabilityStatusBuilder::calendarStatus),
              "not_determined restricted denied granted denied unavailable");
    EXPECT_EQ(states(&CapabilityStatusBuilder::remindersStatus),
              "not_determined restricted denied granted granted unavailable");
    EXPECT_EQ(states(&CapabilityStatusBuilder::contactsStatus),
              "not_determined restricted denied granted unavailable unavailable");
    // Contacts in notDetermined carries a remediation, while calendar in restricted carries none.
    EXPECT_EQ(builder.contactsStatus(Raw::notDetermined).remediation,
              "Request Contacts access before looking up or saving people from Contacts.");
    EXPECT_FALSE(builder.calendarStatus(Raw::restricted).remediation);
}

// Mail or Messages, running, whose Automation answer is fixed.
class FixedAutomationTarget final : public AutomationTarget {
public:
    // Stores the Automation answer that permissionStatus will return.
    explicit FixedAutomationTarget(qint32 answer) : m_answer(answer) {}
    bool isInstalled() const override { return true; }
    int runningCount() const override { return 1; }
    // The bool argument is ignored, so the same stored answer comes back on every call.
    std::optional<qint32> permissionStatus(bool) const override { return m_answer; }
    void launch() const override {}

private:
    qint32 m_answer;
};

// Both voices read from the same sources, so only their texts may differ. This test compares kinds
// and states, never details.
TEST(CapabilityStatusBuilder, BothVoicesReportTheSameStateForEveryKindFromOneLedger)
{
    // QTemporaryDir removes the folder, and the ledger file inside it, when the test ends.
    QTemporaryDir folder;
    const QString ledgerPath = folder.filePath("vesk/privacy-consent.json");
    // The authority reads consent for each kind from the ledger file and is paired with
    // NoConsentPrompt.
    const auto authority = std::make_shared<PrivacyConsentAuthority>(std::make_shared<PrivacyConsentLedger>(ledgerPath),
                                                                     std::make_shared<NoConsentPrompt>());
    // Builds a probe for one kind that is true only when the authority reports that kind
    // authorized, so the two boolean probes also follow the ledger.
    const auto granted = [authority](CapabilityKind kind) {
        return [authority, kind] { return authority->status(kind) == PrivacyConsent::authorized; };
    };
    // The entitlement check accepts any bundle, and the pause returns at once, so the Automation
    // supports never wait.
    const auto entitled = [](const Bundle&) { return true; };
    const auto noPause = [](std::chrono::milliseconds) {};
    CapabilityStatusSources sources;
    sources.privacy = std::make_shared<PrivacyPlatform>(
        authority,
        PrivacyPlatform::Probes{granted(CapabilityKind::accessibility), granted(CapabilityKind::screenRecording)});
    // Mail answers notAsked and Messages answers refused on every round, so both voices see the
    // same Automation answers whatever the ledger word.
    sources.mail = std::make_shared<VeskMailCapabilitySupport>(
        std::make_shared<FixedAutomationTarget>(automationStatus::notAsked), [] {}, entitled, noPause);
    sources.messages = std::make_shared<VeskMessagesCapabilitySupport>(
        std::make_shared<FixedAutomationTarget>(automationStatus::refused), entitled, noPause);
    // File access and iCloud statuses are fixed, so these kinds only check that the two voices
    // pass them through alike.
    sources.fullDiskAccessStatus = [] {
        return CapabilityStatus{CapabilityKind::fullDiskAccess, State::denied, "scanned", {}, {}};
    };
    sources.iCloudStatus = [] { return CapabilityStatus{CapabilityKind::iCloud, State::unavailable, "off", {}, {}}; };
    const Bundle bundle(folder.filePath("Vesk.app"));

    // Every subject of the ledger at one word, each word in turn, a word neither program
    // knows last.
    const char* const words[] = {"not_determined", "restricted", "denied", "authorized", "write_only", "sometimes"};
    for (const char* word : words) {
        SCOPED_TRACE(word);
        QJsonObject entries;
        // Every kind, iCloud included, gets the same word under its wire text, and the whole
        // ledger file is rewritten each round.
        for (CapabilityKind kind : allCases<CapabilityKind>())
            entries.insert(rawValue(kind), QString::fromLatin1(word));
        writeTestFile(ledgerPath, QJsonDocument(entries).toJson());

        // A fresh builder is made for each voice, and both reports read the ledger as just
        // written.
        const CapabilityStatusReport broker
            = CapabilityStatusBuilder(Voice::broker).report("broker", std::nullopt, sources, bundle);
        const CapabilityStatusReport application
            = CapabilityStatusBuilder(Voice::application).report("app", std::nullopt, sources, bundle);
        // ASSERT ends the round early, so the index loop below never reads past the end of either
        // list.
        ASSERT_EQ(broker.capabilities.size(), 11);
        ASSERT_EQ(application.capabilities.size(), 11);
        // Entries are compared by position, so both voices must list kinds in the same order as
        // well as give the same states.
        for (qsizetype index = 0; index < broker.capabilities.size(); ++index) {
            EXPECT_EQ(broker.capabilities[index].kind, application.capabilities[index].kind);
            EXPECT_EQ(broker.capabilities[index].state, application.capabilities[index].state)
                << rawValue(broker.capabilities[index].kind).toStdString();
        }
    }
}

} // namespace
