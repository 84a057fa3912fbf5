/*
 * Tests the shell view model's assistant lifecycle commands (install, start, stop, restart)
 * against the harness's fake runtime and session store. The Lifecycle fixture gives every
 * bootstrap command the same signed-in status, gives the settings, connectors and memories reads
 * empty reports, and seeds a pending sign-out transaction, so each test can see whether a command
 * cleared it. Most tests park a command with holdNext, spin the event loop with settle until the
 * call is held, check the in-flight state, then release it and await the coroutine. Other tests
 * cover failures, a quit during a stop, queued commands, update-stage locking, a missing runtime,
 * the identity grace period and command-state labels.
 */
#include "VeskShellCore/base/VeskShellError.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;
using namespace std::chrono_literals;

namespace {

// Fixture shared by the lifecycle tests; each test starts from the records and the stored sign-out
// transaction set in its constructor.
class Lifecycle : public ::testing::Test {
protected:
    // All four lifecycle commands reply with the same status as "bootstrap status", so the refresh
    // after any command publishes one known signed-in report.
    Lifecycle()
    {
        PackagedServiceStatus status = serviceStatus();
        status.doctor = signedInDoctor();
        harness.runtime->setRecord(QStringLiteral("bootstrap status"), status);
        for (const char* command :
             {"bootstrap install-launch-agent", "bootstrap start", "bootstrap stop", "bootstrap restart"})
            harness.runtime->setRecord(QString::fromUtf8(command), status);
        harness.runtime->setRecord(QStringLiteral("settings print"), PackagedSettings());
        harness.runtime->setRecord(QStringLiteral("bootstrap connectors"), PackagedConnectorCatalogReport());
        harness.runtime->setRecord(QStringLiteral("bootstrap memories"), PackagedMemoriesReport());
        // A sign-out transaction in its stopping phase is left in the store on purpose: a
        // successful command must clear it, and a failed one must leave it.
        harness.sessionStore->persistSignOutTransaction(
            VeskAuthSignOutTransaction{VeskAuthAssistantResumeIntent(true, true), VeskAuthSignOutPhase::stopping});
    }

    ShellViewModelHarness harness;
};

// Runs each lifecycle command in turn and checks its in-flight state, the refresh reads that
// follow it, the notice, the stored desired state and the stale-identity grace it opens.
TEST_F(Lifecycle, EachCommandRunsItsCommandAndLeavesItsDesiredState)
{
    // command is a pointer to the coroutine member to call; desired is the resume intent the store
    // must hold afterwards; opensGrace says whether a stale identity is tolerated right after the
    // command.
    struct Case {
        QCoro::Task<void> (ShellViewModel::*command)();
        const char* commandLine;
        const char* notice;
        VeskAuthAssistantResumeIntent desired;
        bool opensGrace;
        AssistantActivityKind activity;
    };
    // Stop is the only command that records {true, false} and opens no grace; the other three
    // record {true, true} and open it.
    const Case cases[] = {
        {&ShellViewModel::installLaunchAgent,
         "bootstrap install-launch-agent",
         "Installed the background assistant.",
         {true, true},
         true,
         AssistantActivityKind::installing},
        {&ShellViewModel::startService,
         "bootstrap start",
         "Started the background assistant.",
         {true, true},
         true,
         AssistantActivityKind::starting},
        {&ShellViewModel::stopService,
         "bootstrap stop",
         "Stopped the background assistant.",
         {true, false},
         false,
         AssistantActivityKind::stopping},
        {&ShellViewModel::restartService,
         "bootstrap restart",
         "Restarted the background assistant.",
         {true, true},
         true,
         AssistantActivityKind::restarting},
    };
    // The same harness serves every case, so the fixture's records carry over; the calls are
    // cleared after building so commandLines sees only this case's command and its refresh.
    for (const Case& c : cases) {
        ShellViewModelHarness& h = harness;
        auto& model = h.build();
        h.runtime->clearCalls();
        // Holding the command keeps the coroutine suspended mid-transaction, which is the only
        // moment loading, activity and the active transaction can be observed.
        h.runtime->holdNext(QString::fromUtf8(c.commandLine));
        auto running = (model.*c.command)();
        // settle runs the event loop until the predicate holds, here until exactly one call is
        // parked.
        h.settle([&] { return h.runtime->heldCalls() == 1; });
        EXPECT_TRUE(model.isLoading()) << c.commandLine;
        EXPECT_EQ(model.assistantActivity(), c.activity) << c.commandLine;
        EXPECT_TRUE(model.serviceTransactionIsActive()) << c.commandLine;
        h.runtime->release(QString::fromUtf8(c.commandLine));
        awaitResult(running);
        // After a successful command the refresh reads run in this order: status, connectors,
        // memories, settings.
        EXPECT_EQ(h.runtime->commandLines(),
                  (QStringList{QString::fromUtf8(c.commandLine), "bootstrap status", "bootstrap connectors",
                               "bootstrap memories", "settings print"}));
        EXPECT_EQ(model.notice(), QString::fromUtf8(c.notice));
        EXPECT_FALSE(model.isLoading());
        EXPECT_FALSE(model.assistantActivity());
        EXPECT_FALSE(model.serviceTransactionIsActive());
        EXPECT_EQ(h.sessionStore->assistantDesiredState(), c.desired) << c.commandLine;
        EXPECT_FALSE(h.sessionStore->signOutTransaction()) << c.commandLine;

        // The grace: a running assistant on a stale identity is left alone for 45 s.
        PackagedServiceStatus stale = serviceStatus();
        stale.runtimeIdentityCurrent = false;
        // Inside the grace a stale identity does not need repair, except after a stop, which opens
        // no grace and so needs repair at once.
        EXPECT_EQ(model.serviceRuntimeNeedsRepair(stale), !c.opensGrace) << c.commandLine;
        // Once the harness clock passes 45 s the grace has ended for every command, so the same
        // stale status needs repair.
        h.clock->advance(45s);
        EXPECT_TRUE(model.serviceRuntimeNeedsRepair(stale)) << c.commandLine;
        // The successful command cleared the seeded transaction; it is stored again so the next
        // case starts from the same state.
        h.sessionStore->persistSignOutTransaction(
            VeskAuthSignOutTransaction{VeskAuthAssistantResumeIntent(true, true), VeskAuthSignOutPhase::stopping});
    }
}

// A failing start issues no refresh, shows the error's description as lastError, sets no notice,
// and leaves both the desired state (still empty) and the sign-out transaction untouched.
TEST_F(Lifecycle, AFailedCommandShowsItsErrorAndChangesNothingElse)
{
    auto& model = harness.build();
    harness.runtime->failNext(QStringLiteral("bootstrap start"),
                              VeskShellError::processFailed(QStringLiteral("vesk-daemon bootstrap start"), 1,
                                                            QStringLiteral("Error: The launch agent is disabled.")));
    harness.run(model.startService());
    EXPECT_EQ(harness.runtime->commandLines(), QStringList{QStringLiteral("bootstrap start")});
    EXPECT_EQ(model.lastError(), VeskShellError::processFailed(QStringLiteral("vesk-daemon bootstrap start"), 1,
                                                               QStringLiteral("Error: The launch agent is disabled."))
                                     .description());
    EXPECT_FALSE(model.notice());
    EXPECT_FALSE(model.isLoading());
    EXPECT_FALSE(model.assistantActivity());
    EXPECT_FALSE(harness.sessionStore->assistantDesiredState());
    EXPECT_TRUE(harness.sessionStore->signOutTransaction());
}

// When the refresh after a stop fails, the stop's desired state stays recorded, but the notice is
// dropped and none of the refresh is published, not even the status that was read successfully.
TEST_F(Lifecycle, AFailedRefreshKeepsTheDesiredStateButNotTheNotice)
{
    auto& model = harness.build();
    harness.runtime->failNext(QStringLiteral("bootstrap memories"), VeskShellError::processFailed({}, 1, {}));
    harness.run(model.stopService());
    EXPECT_EQ(model.lastError(), u"Vesk couldn't finish that right now. Please try again.");
    EXPECT_FALSE(model.notice());
    EXPECT_FALSE(model.serviceStatus()) << "nothing of the failed refresh is published";
    EXPECT_EQ(harness.sessionStore->assistantDesiredState(), VeskAuthAssistantResumeIntent(true, false));
}

// finishRecordingBeforeQuit waits, up to its bound, for a running command to record its desired
// state; once the stop is recorded, it does not let the refresh or the queued restart start.
TEST_F(Lifecycle, AQuitDuringAStopWaitsForItToBeRecorded)
{
    // The event loop has ended (a SIGTERM); the runtime answers while the quit waits.
    auto& model = harness.build();
    harness.sessionStore->persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, true));
    harness.runtime->holdNext(QStringLiteral("bootstrap stop"));
    auto stopping = model.stopService();
    // Waiting for its turn when the quit comes: it never starts.
    auto queued = model.restartService();
    // The restart is queued behind the held stop, so only one call is parked when settle returns.
    harness.settle([&] { return harness.runtime->heldCalls() == 1; });
    // Clearing after the stop was issued means any later runtime call would show up in the
    // empty-list check below.
    harness.runtime->clearCalls();
    // The release is posted with a zero timer so that it fires while finishRecordingBeforeQuit is
    // already waiting.
    QTimer::singleShot(0, [&] { harness.runtime->release(QStringLiteral("bootstrap stop")); });
    EXPECT_TRUE(model.finishRecordingBeforeQuit(60s));
    EXPECT_EQ(harness.sessionStore->assistantDesiredState(), VeskAuthAssistantResumeIntent(true, false));
    // No quit log line is written when everything was recorded within the bound.
    EXPECT_TRUE(harness.logLinesStartingWith(QStringLiteral("shell-view-model event=quit")).isEmpty());
    awaitResult(stopping);
    awaitResult(queued);
    // Neither the refresh after the stop nor the queued restart ran.
    EXPECT_EQ(harness.runtime->commandLines(), QStringList());

    // A runtime that does not answer within the bound leaves the quit to go on, and says so.
    auto& later = harness.build();
    harness.runtime->holdNext(QStringLiteral("bootstrap start"));
    auto starting = later.startService();
    harness.settle([&] { return harness.runtime->heldCalls() == 1; });
    // With a zero bound and the start still held, the wait gives up, returns false and logs one
    // unrecorded step.
    EXPECT_FALSE(later.finishRecordingBeforeQuit(0ms));
    EXPECT_EQ(harness.logLinesStartingWith(QStringLiteral("shell-view-model event=quit")),
              QStringList{"shell-view-model event=quit unrecorded_steps=1"});
    // The unfinished start has recorded nothing, so the store still holds the stop's {true,
    // false}.
    EXPECT_EQ(harness.sessionStore->assistantDesiredState(), VeskAuthAssistantResumeIntent(true, false));
    harness.runtime->release(QStringLiteral("bootstrap start"));
    awaitResult(starting);
    // Once the start has finished, nothing is left to record, so even a zero bound succeeds.
    EXPECT_TRUE(later.finishRecordingBeforeQuit(0ms));
}

// Commands form a queue: the start waits until the stop, including its refresh, has finished, and
// both count as pending meanwhile.
TEST_F(Lifecycle, CommandsWaitForEachOtherInOrder)
{
    auto& model = harness.build();
    harness.runtime->holdNext(QStringLiteral("bootstrap stop"));
    auto stopping = model.stopService();
    auto starting = model.startService();
    harness.settle([&] { return harness.runtime->heldCalls() == 1; });
    EXPECT_EQ(model.pendingServiceTransactionCount(), 2);
    EXPECT_EQ(harness.runtime->commandLines(), QStringList{QStringLiteral("bootstrap stop")});
    harness.runtime->release(QStringLiteral("bootstrap stop"));
    awaitResult(starting);
    awaitResult(stopping);
    // The filter drops the refresh reads between the two commands, leaving just their order; the
    // later start's {true, true} is what remains stored.
    EXPECT_EQ(harness.runtime->commandLines().filter(QRegularExpression(QStringLiteral("^bootstrap (stop|start)$"))),
              (QStringList{"bootstrap stop", "bootstrap start"}));
    EXPECT_EQ(harness.sessionStore->assistantDesiredState(), VeskAuthAssistantResumeIntent(true, true));
    EXPECT_EQ(model.pendingServiceTransactionCount(), 0);
}

// In every update stage that owns the assistant, start is refused without any runtime call,
// notice, error or loading, and restartServiceIfRunning returns false.
TEST_F(Lifecycle, UpdateStagesThatOwnTheAssistantLockTheCommands)
{
    auto& model = harness.build();
    FakeAppUpdater updater;
    model.bindAppUpdater(&updater);
    for (const auto stage : {AppUpdateLifecycleStage::preparing, AppUpdateLifecycleStage::stoppingAssistant,
                             AppUpdateLifecycleStage::installing, AppUpdateLifecycleStage::startingAssistant,
                             AppUpdateLifecycleStage::finishing}) {
        updater.setStage(stage);
        int changes = 0;
        // The connection is removed after each stage, so changes counts only this stage's
        // startService.
        const auto counting = QObject::connect(&model, &ShellViewModelInterface::changed, [&] { ++changes; });
        harness.run(model.startService());
        QObject::disconnect(counting);
        EXPECT_TRUE(harness.runtime->calls().isEmpty());
        EXPECT_FALSE(model.notice());
        EXPECT_FALSE(model.lastError());
        EXPECT_FALSE(model.isLoading());
        // Only the transaction's own counters moved.
        EXPECT_EQ(changes, 2);
        auto restarting = model.restartServiceIfRunning(harness.runtime);
        EXPECT_FALSE(awaitResult(restarting));
    }
    // Downloading does not own the assistant, so the command runs again.
    updater.setStage(AppUpdateLifecycleStage::downloading);
    harness.run(model.startService());
    EXPECT_EQ(harness.runtime->commandLines().first(), u"bootstrap start");
}

// When locating the runtime throws, the commands return without a runtime call, a pending
// transaction or a notice.
TEST_F(Lifecycle, WithoutRuntimeTheCommandsDoNothing)
{
    harness.dependencies().locateRuntime
        = []() -> VeskRuntimeDescriptor { throw VeskShellError::runtimeManifestNotFound({}); };
    auto& model = harness.build();
    harness.run(model.installLaunchAgent());
    harness.run(model.restartService());
    EXPECT_TRUE(harness.runtime->calls().isEmpty());
    EXPECT_EQ(model.pendingServiceTransactionCount(), 0);
    EXPECT_FALSE(model.notice());
}

// restartServiceIfRunning restarts only once a refresh has shown the assistant running; it then
// issues only the restart, with no refresh or notice, records {true, true} and clears the sign-out
// transaction.
TEST_F(Lifecycle, RestartIfRunningRestartsOnlyARunningAssistant)
{
    auto& model = harness.build();
    auto notKnown = model.restartServiceIfRunning(harness.runtime);
    // Before any status has been read, the assistant is not known to be running, so the call
    // returns false.
    EXPECT_FALSE(awaitResult(notKnown));
    harness.run(model.refreshInTransaction());
    harness.runtime->clearCalls();
    auto restarting = model.restartServiceIfRunning(harness.runtime);
    EXPECT_TRUE(awaitResult(restarting));
    EXPECT_EQ(harness.runtime->commandLines(), QStringList{QStringLiteral("bootstrap restart")});
    EXPECT_EQ(harness.sessionStore->assistantDesiredState(), VeskAuthAssistantResumeIntent(true, true));
    EXPECT_FALSE(harness.sessionStore->signOutTransaction());
    EXPECT_FALSE(model.isLoading());
    EXPECT_FALSE(model.notice());

    // A failing restart throws its VeskShellError out of the awaited task, and activity and the
    // pending count still return to idle.
    harness.runtime->failNext(QStringLiteral("bootstrap restart"), VeskShellError::processFailed({}, 1, {}));
    auto failing = model.restartServiceIfRunning(harness.runtime);
    EXPECT_THROW(awaitResult(failing), VeskShellError);
    EXPECT_FALSE(model.assistantActivity());
    EXPECT_EQ(model.pendingServiceTransactionCount(), 0);
}

// After a restart on a stale identity, a stopped assistant still offers start, while a running one
// shows no action until the 45 s grace ends and retryUpdate appears.
TEST_F(Lifecycle, AfterARestartAStaleIdentityWaitsOutTheGraceBeforeRetryUpdate)
{
    PackagedServiceStatus stale = serviceStatus();
    stale.runtimeIdentityCurrent = false;
    stale.doctor = signedInDoctor();
    harness.runtime->setRecord(QStringLiteral("bootstrap status"), stale);
    harness.sessionStore->persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, true));
    auto& model = harness.build();
    harness.run(model.restartService());
    model.publishAssistantLiveness(VeskAssistantLiveness::stopped);
    EXPECT_EQ(model.assistantRecoveryAction(), AssistantRecoveryAction::start);
    model.publishAssistantLiveness(VeskAssistantLiveness::running);
    EXPECT_EQ(model.assistantRecoveryAction(), std::nullopt);
    EXPECT_EQ(model.assistantStatusDetail(), u"Waiting for sign-in");
    harness.clock->advance(45s);
    EXPECT_EQ(model.assistantRecoveryAction(), AssistantRecoveryAction::retryUpdate);
    EXPECT_EQ(model.assistantStatusDetail(), u"Vesk is switching the Assistant to this version.");
}

// performAssistantAttentionAction schedules the recovery command rather than running it inline;
// here the not-installed status makes that command install-launch-agent.
TEST_F(Lifecycle, TheAttentionActionStartsItsCommandLater)
{
    harness.runtime->setRecord(QStringLiteral("bootstrap status"), serviceStatus(false, false));
    auto& model = harness.build();
    auto reading = model.refreshAssistantRuntimeAfterForeground();
    ASSERT_TRUE(awaitResult(reading));
    harness.runtime->clearCalls();
    ASSERT_EQ(model.assistantRecoveryAction(), AssistantRecoveryAction::install);
    model.performAssistantAttentionAction();
    EXPECT_TRUE(harness.runtime->calls().isEmpty()) << "the task runs on a later turn";
    harness.settle([&] { return model.notice().has_value(); });
    EXPECT_EQ(harness.runtime->commandLines().first(), u"bootstrap install-launch-agent");
    EXPECT_EQ(model.notice(), u"Installed the background assistant.");
}

// Without a status, a running liveness still reports the command state as unavailable; once a
// running status is read, liveness decides running or stopped, and unknown liveness follows the
// status.
TEST(ShellViewModelPresentation, CommandStateAndLabels)
{
    ShellViewModelHarness harness;
    auto& model = harness.build();
    model.publishAssistantLiveness(VeskAssistantLiveness::running);
    EXPECT_EQ(model.assistantCommandState(), AssistantCommandState::unavailable);
    EXPECT_EQ(model.assistantStatusDetail(), u"Vesk could not verify whether the Assistant is running.");
    EXPECT_EQ(model.accountEmailLabel(), u"Waiting for sign-in");
    // The email field is trimmed of surrounding whitespace and the newline before it is used as
    // the account label.
    model.setFormText(OnboardingFormState::TextField::accountEmail, QStringLiteral("  kai@example.com\n"));
    EXPECT_EQ(model.accountEmailLabel(), u"kai@example.com");
    EXPECT_TRUE(model.capabilityStatuses().isEmpty());

    harness.runtime->setRecord(QStringLiteral("bootstrap status"), serviceStatus(true, true));
    auto reading = model.refreshAssistantRuntimeAfterForeground();
    ASSERT_TRUE(awaitResult(reading));
    EXPECT_EQ(model.assistantCommandState(), AssistantCommandState::running);
    model.publishAssistantLiveness(VeskAssistantLiveness::stopped);
    EXPECT_EQ(model.assistantCommandState(), AssistantCommandState::stopped);
    model.publishAssistantLiveness(VeskAssistantLiveness::unknown);
    EXPECT_TRUE(model.assistantLifecycleIsRunning()) << "unknown follows the status";
}

} // namespace
