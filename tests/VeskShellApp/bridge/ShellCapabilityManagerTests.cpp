/*
 * Tests ShellCapabilityManager against a real consent ledger stored in a per-test temporary
 * folder, with fake probes and callbacks that record their calls in fixture fields. Each test
 * builds a manager with rebuild, asks it for a status report or makes a request, and answers
 * consent through either the fake prompt or a real ConsentDialogPrompt dialog. It then checks the
 * report states, the ledger, the logged lines and the opened panes. Asynchronous results are
 * awaited by pumping the event loop, so answers given inside those loops reach the pending
 * coroutines.
 */
#include "VeskShellApp/bridge/ShellCapabilityManager.h"
#include "VeskShellApp/ui/ConsentDialogPrompt.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeConsentPrompt.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vesk;
using vesk::testing::awaitResult;
using vesk::testing::processEventsUntil;

namespace {

using State = CapabilityAuthorizationState;

// Mail or Messages as the permission check sees it: installed and running, its permission the
// ledger's consent, asked for from the worker the check runs on, as the production target does.
class ConsentTarget final : public AutomationTarget {
public:
    // The authority is shared with the fixture, so consent recorded through it or written to its
    // ledger is what this target reports.
    ConsentTarget(CapabilityKind subject, std::shared_ptr<PrivacyConsentAuthority> authority)
        : m_subject(subject), m_authority(std::move(authority))
    {}
    // It is always installed with one running instance, and launch does nothing, so the Mail and
    // Messages supports only depend on the permission result.
    bool isInstalled() const override { return true; }
    int runningCount() const override { return 1; }
    // With prompt set and no decision yet, it asks the authority and blocks, then reads again, so
    // one call can turn notDetermined into allowed. Without prompt it only reads. Example: the
    // ledger is empty, prompt is true and the user allows, so the second status is authorized and
    // the call returns allowed. Denied, restricted and writeOnly all fall to refused.
    std::optional<qint32> permissionStatus(bool prompt) const override
    {
        if (prompt && m_authority->status(m_subject) == PrivacyConsent::notDetermined)
            m_authority->requestAccessBlocking(m_subject);
        switch (m_authority->status(m_subject)) {
        case PrivacyConsent::authorized: return automationStatus::allowed;
        case PrivacyConsent::notDetermined: return automationStatus::notAsked;
        default: return automationStatus::refused;
        }
    }
    void launch() const override {}

private:
    CapabilityKind m_subject;
    std::shared_ptr<PrivacyConsentAuthority> m_authority;
};

class ShellCapabilityManagerTest : public ::testing::Test {
protected:
    // Starts with the fake prompt; dialog tests call rebuild again, replacing the authority and
    // the manager.
    ShellCapabilityManagerTest() { rebuild(prompt); }

    // Only the authority and the manager are new; the ledger is kept, so recorded consent carries
    // over. The lambdas capture this, so changes to accessibilityBus, displayAnswers, iCloud or
    // active made after rebuild show up on the next report.
    void rebuild(std::shared_ptr<ConsentPromptProvider> provider)
    {
        authority = std::make_shared<PrivacyConsentAuthority>(ledger, provider);
        // Accessibility counts as trusted only when the bus flag is set and the ledger holds
        // authorized consent.
        const auto trusted = [this] {
            return accessibilityBus && authority->status(CapabilityKind::accessibility) == PrivacyConsent::authorized;
        };
        // Counts each call, which lets the first test show that the display is probed only once
        // screen recording has consent.
        const auto display = [this] {
            ++displayProbes;
            return displayAnswers;
        };
        auto privacy = std::make_shared<PrivacyPlatform>(authority, PrivacyPlatform::Probes{trusted, display});
        // Pauses return at once and every bundle counts as entitled, so the supports never wait or
        // stop on entitlement.
        const auto noPause = [](std::chrono::milliseconds) {};
        const auto entitled = [](const Bundle&) { return true; };
        ShellCapabilityManager::Collaborators collaborators;
        collaborators.privacy = privacy;
        collaborators.mail = std::make_shared<VeskMailCapabilitySupport>(
            std::make_shared<ConsentTarget>(CapabilityKind::mail, authority), [] {}, entitled, noPause);
        collaborators.messages = std::make_shared<VeskMessagesCapabilitySupport>(
            std::make_shared<ConsentTarget>(CapabilityKind::messages, authority), entitled, noPause);
        // Full disk access is fixed to granted with detail "scanned". The first test finds it as
        // the first capability.
        collaborators.fullDiskAccessStatus = [] {
            return CapabilityStatus{CapabilityKind::fullDiskAccess, State::granted, "scanned", {}, {}};
        };
        // An empty optional keeps iCloud out of the report (10 kinds); setting it adds an eleventh
        // entry at the end.
        collaborators.iCloudStatus = [this] { return iCloud; };
        collaborators.applicationIsActive = [this] { return active; };
        // Activation flips active, which the calendar test sees as appActiveBefore=false followed
        // by appActiveAfter=true.
        collaborators.activateApplication = [this] { active = true; };
        collaborators.showPrivacyPane = [this](const QString& anchor) { panes.append(anchor); };
        collaborators.hasEntitlement = [](const QString&) { return false; };
        collaborators.log = [this](const QString& line) { lines.append(line); };
        manager = std::make_unique<ShellCapabilityManager>(Bundle(bundlePath), collaborators);
    }

    // Blocks on the manager's coroutine by running the event loop until it finishes.
    CapabilityStatusReport report() { return awaitResult(manager->statusReport()); }
    // Dereferences without a check, so the kind must be in the report; iCloud is only there once
    // iCloud is set.
    State stateOf(const CapabilityStatusReport& r, CapabilityKind kind) { return r.status(kind)->state; }

    QTemporaryDir folder;
    // Declared after folder, so the temporary directory exists before the ledger path is built
    // from it. Each test gets a fresh folder and so an empty ledger.
    std::shared_ptr<PrivacyConsentLedger> ledger
        = std::make_shared<PrivacyConsentLedger>(folder.path() + "/vesk/privacy-consent.json");
    std::shared_ptr<vesk::testing::FakeConsentPrompt> prompt = std::make_shared<vesk::testing::FakeConsentPrompt>();
    std::shared_ptr<PrivacyConsentAuthority> authority;
    std::unique_ptr<ShellCapabilityManager> manager;
    // Its last path component, "Vesk.app", becomes the report's brokerPath.
    QString bundlePath = "/opt/Vesk.app";
    bool accessibilityBus = true;
    bool displayAnswers = true;
    int displayProbes = 0;
    bool active = false;
    std::optional<CapabilityStatus> iCloud;
    QStringList panes;
    QStringList lines;
};

// Checks three stages: no consent, then consent recorded straight into the ledger, then the
// display probe refusing.
TEST_F(ShellCapabilityManagerTest, ReportsTenKindsFromTheLedgerAndTheProbesInKindOrder)
{
    const CapabilityStatusReport first = report();
    EXPECT_EQ(first.brokerPath, "Vesk.app");
    EXPECT_EQ(first.bundlePath, "/opt/Vesk.app");
    // Without iCloud there are ten kinds, and mail comes last.
    ASSERT_EQ(first.capabilities.size(), 10);
    EXPECT_EQ(first.capabilities.last().kind, CapabilityKind::mail);
    EXPECT_EQ(first.capabilities.first().detail, "scanned");
    // No consent: the display is not even probed.
    EXPECT_EQ(displayProbes, 0);
    const CapabilityStatus screen = *first.status(CapabilityKind::screenRecording);
    const CapabilityStatus audio = *first.status(CapabilityKind::systemAudio);
    EXPECT_EQ(screen.state, State::denied);
    EXPECT_EQ(audio.state, State::denied);
    // System audio points at screen recording's authorization and carries the same remediation;
    // screen recording points at none.
    EXPECT_EQ(screen.remediation, audio.remediation);
    EXPECT_EQ(audio.sharedAuthorizationWith, CapabilityKind::screenRecording);
    EXPECT_FALSE(screen.sharedAuthorizationWith);
    EXPECT_EQ(stateOf(first, CapabilityKind::accessibility), State::denied);
    EXPECT_EQ(first.status(CapabilityKind::calendar)->detail, "Calendar access has not been requested yet.");

    ledger->record(CapabilityKind::screenRecording, PrivacyConsent::authorized);
    ledger->record(CapabilityKind::accessibility, PrivacyConsent::authorized);
    // writeOnly maps differently per kind: calendar reports a denial, reminders counts as granted,
    // and microphone reports an unknown state.
    ledger->record(CapabilityKind::calendar, PrivacyConsent::writeOnly);
    ledger->record(CapabilityKind::reminders, PrivacyConsent::writeOnly);
    ledger->record(CapabilityKind::contacts, PrivacyConsent::restricted);
    ledger->record(CapabilityKind::microphone, PrivacyConsent::writeOnly);
    iCloud = CapabilityStatus{CapabilityKind::iCloud, State::unavailable, "not signed in", {}, {}};
    const CapabilityStatusReport second = report();
    ASSERT_EQ(second.capabilities.size(), 11);
    EXPECT_EQ(second.capabilities.last().kind, CapabilityKind::iCloud);
    EXPECT_EQ(stateOf(second, CapabilityKind::screenRecording), State::granted);
    EXPECT_EQ(stateOf(second, CapabilityKind::systemAudio), State::granted);
    // Both screen recording and system audio came out granted after two display probes.
    EXPECT_EQ(displayProbes, 2);
    EXPECT_EQ(stateOf(second, CapabilityKind::accessibility), State::granted);
    EXPECT_EQ(second.status(CapabilityKind::calendar)->detail, "Calendar access was denied for Vesk.app.");
    EXPECT_EQ(stateOf(second, CapabilityKind::reminders), State::granted);
    EXPECT_EQ(stateOf(second, CapabilityKind::contacts), State::restricted);
    EXPECT_EQ(second.status(CapabilityKind::microphone)->detail, "Microphone authorization returned an unknown state.");

    // Consent is still recorded, yet a false display answer alone turns screen recording back to
    // denied.
    displayAnswers = false;
    EXPECT_EQ(stateOf(report(), CapabilityKind::screenRecording), State::denied);
}

// The expected names run in the same order as values: authorized becomes full_access and other
// becomes unknown.
TEST(ShellCapabilityManagerStatuses, MapEveryPlatformValue)
{
    using Raw = PrivacyPlatform::RawStatus;
    const QList<Raw> values{Raw::notDetermined, Raw::restricted, Raw::denied,
                            Raw::authorized,    Raw::writeOnly,  Raw::other};
    QStringList names;
    for (const Raw value : values)
        names.append(ShellCapabilityManager::eventStatusName(value));
    EXPECT_EQ(names.join(' '), "not_determined restricted denied full_access write_only unknown");
}

TEST_F(ShellCapabilityManagerTest, ABundleWithoutAFolderNameReportsTheShellApp)
{
    // "/" has no folder name, so brokerPath falls back to "Vesk shell app" and bundlePath is left
    // empty.
    bundlePath = "/";
    rebuild(prompt);
    const CapabilityStatusReport r = report();
    EXPECT_EQ(r.brokerPath, "Vesk shell app");
    EXPECT_FALSE(r.bundlePath);
}

TEST_F(ShellCapabilityManagerTest, RequestsCalendarOnceWithItsLogLinesInOrder)
{
    QCoro::Task<CapabilityStatusReport> asking = manager->request(CapabilityKind::calendar);
    // The request runs asynchronously; the answer is given only once the prompt holds exactly one
    // open question.
    ASSERT_TRUE(processEventsUntil([&] { return prompt->openQuestions() == 1; }));
    prompt->answer(ConsentAnswer::allowed);
    const CapabilityStatusReport after = awaitResult(asking);
    EXPECT_EQ(stateOf(after, CapabilityKind::calendar), State::granted);
    // Expected order: the preparation lines around activation, then begin with the prior status,
    // then completed with the mapped status.
    EXPECT_EQ(lines, (QStringList{
                         "capability-request prepare kind=calendar appActiveBefore=false",
                         "capability-request prepare kind=calendar appActiveAfter=true",
                         "capability-request calendar begin status=not_determined appActive=true "
                         "calendarEntitlement=false fullAccessUsageDescription=false",
                         "capability-request calendar completed granted=true status=full_access error=none",
                     }));

    // Decided: no question, no line.
    lines.clear();
    // Calendar is now decided, microphone is denied in the ledger, and full disk access and iCloud
    // are not prompted kinds here, so none of these requests logs or asks.
    awaitResult(manager->request(CapabilityKind::calendar));
    ledger->record(CapabilityKind::microphone, PrivacyConsent::denied);
    awaitResult(manager->request(CapabilityKind::microphone));
    awaitResult(manager->request(CapabilityKind::fullDiskAccess));
    awaitResult(manager->request(CapabilityKind::iCloud));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(prompt->asked(), QList<CapabilityKind>{CapabilityKind::calendar});
}

TEST_F(ShellCapabilityManagerTest, AsksAgainForScreenRecordingAfterARefusal)
{
    // Even after an explicit refusal, screen recording is asked about again. A systemAudio request
    // asks about screenRecording because the two share one authorization.
    ledger->record(CapabilityKind::screenRecording, PrivacyConsent::denied);
    QCoro::Task<CapabilityStatusReport> asking = manager->request(CapabilityKind::systemAudio);
    ASSERT_TRUE(processEventsUntil([&] { return prompt->openQuestions() == 1; }));
    prompt->answer(ConsentAnswer::allowed);
    const CapabilityStatusReport after = awaitResult(asking);
    EXPECT_EQ(stateOf(after, CapabilityKind::screenRecording), State::granted);
    EXPECT_EQ(prompt->asked(), QList<CapabilityKind>{CapabilityKind::screenRecording});
}

TEST_F(ShellCapabilityManagerTest, AMailRequestLeavesTheGuiThreadFreeAndReportsItsOwnStatus)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // The 1 ms timer ticks only while the GUI event loop is free.
    timer.start(1);
    QCoro::Task<CapabilityStatusReport> asking = manager->request(CapabilityKind::mail);
    // The question comes from the worker thread the request runs on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompt->openQuestions() == 1; }, 5000));
    const int before = ticks;
    // At least three further ticks while the question is still open show that the blocking ask
    // runs off the GUI thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= before + 3; }, 5000));
    prompt->answer(ConsentAnswer::allowed);
    const CapabilityStatusReport after = awaitResult(asking);
    EXPECT_EQ(stateOf(after, CapabilityKind::mail), State::granted);
    EXPECT_EQ(lines.first(), "capability-request prepare kind=mail appActiveBefore=false");
    // The answer given on the worker thread ends up recorded in the ledger.
    EXPECT_EQ(ledger->consent(CapabilityKind::mail), PrivacyConsent::authorized);
}

TEST_F(ShellCapabilityManagerTest, OpensThePrivacyPaneOfAKindThatHasOne)
{
    // iCloud opens no pane; calendar maps to Privacy_Calendars and mail to Privacy_Automation.
    manager->openSystemSettings(CapabilityKind::iCloud);
    manager->openSystemSettings(CapabilityKind::calendar);
    manager->openSystemSettings(CapabilityKind::mail);
    EXPECT_EQ(panes, (QStringList{"Privacy_Calendars", "Privacy_Automation"}));
}

TEST_F(ShellCapabilityManagerTest, TwoRequestsForOneKindShowOneDialogAndShareItsAnswer)
{
    auto dialogs = std::make_shared<ConsentDialogPrompt>();
    rebuild(dialogs);
    // Both requests are started before any dialog is shown, so they overlap for the same kind.
    QCoro::Task<CapabilityStatusReport> first = manager->request(CapabilityKind::contacts);
    QCoro::Task<CapabilityStatusReport> second = manager->request(CapabilityKind::contacts);
    QList<QDialog*> shown;
    ASSERT_TRUE(processEventsUntil([&] {
        shown.clear();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                shown.append(dialog);
        }
        return !shown.isEmpty();
    }));
    // The two overlapping requests produce exactly one visible dialog, named consent-contacts and
    // not modal.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first()->objectName(), "consent-contacts");
    EXPECT_FALSE(shown.first()->isModal());
    // One click settles both tasks and records authorized once in the ledger.
    shown.first()->findChild<QPushButton*>("allow")->click();
    EXPECT_EQ(stateOf(awaitResult(first), CapabilityKind::contacts), State::granted);
    EXPECT_EQ(stateOf(awaitResult(second), CapabilityKind::contacts), State::granted);
    EXPECT_EQ(ledger->consent(CapabilityKind::contacts), PrivacyConsent::authorized);
}

TEST_F(ShellCapabilityManagerTest, ClosingTheDialogRecordsNothing)
{
    auto dialogs = std::make_shared<ConsentDialogPrompt>();
    rebuild(dialogs);
    QCoro::Task<CapabilityStatusReport> asking = manager->request(CapabilityKind::reminders);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<QDialog*>(widget); candidate && candidate->isVisible())
                dialog = candidate;
        }
        return dialog != nullptr;
    }));
    // Closing the dialog gives no answer: the report stays notDetermined and the ledger gains no
    // entry.
    dialog->close();
    EXPECT_EQ(stateOf(awaitResult(asking), CapabilityKind::reminders), State::notDetermined);
    EXPECT_EQ(ledger->consent(CapabilityKind::reminders), PrivacyConsent::notDetermined);
}

} // namespace
