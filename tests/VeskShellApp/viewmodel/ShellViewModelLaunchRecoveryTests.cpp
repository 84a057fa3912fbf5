/*
 * Tests what the view model repairs at launch: a finished or deferred sign-in, a leftover grant, a
 * sign-out journal cut short, app-update outcomes and runtime preparation. The fixture points the
 * auth client at a loopback HTTP server and installs a fake activation coordinator. It also
 * records a not-installed status and acknowledges the settings and bootstrap commands, so that
 * each recovery step can run. Results are read from the runtime's recorded command lines, the log,
 * the coordinator and updater call lists, and the session store.
 */
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"
#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;
using vesk::testing::LoopbackHttpServer;

namespace {

class LaunchRecovery : public ::testing::Test {
protected:
    LaunchRecovery()
    {
        // Every auth client the model builds talks to the loopback server, so server.requests()
        // counts the redeem calls.
        harness.dependencies().makeAuthClient = [url = server.baseUrl()] { return VeskAuthClient(url); };
        harness.useCoordinator(coordinator);
        setStatus(serviceStatus(false, false));
        for (const char* command : {"settings set-secrets", "settings merge", "bootstrap prepare-runtime"})
            harness.runtime->setReply(QString::fromUtf8(command), QJsonObject{{"ok", true}});
        harness.runtime->setRecord(QStringLiteral("bootstrap init"), BootstrapInitResponse());
        harness.runtime->setRecord(QStringLiteral("settings print"), PackagedSettings());
        harness.runtime->setRecord(QStringLiteral("bootstrap connectors"), PackagedConnectorCatalogReport());
        harness.runtime->setRecord(QStringLiteral("bootstrap memories"), PackagedMemoriesReport());
    }

    // Every status stored this way carries the same doctor, so cases differ only in their service
    // fields.
    void setStatus(PackagedServiceStatus status)
    {
        status.doctor = signedInDoctor(false);
        harness.runtime->setRecord(QStringLiteral("bootstrap status"), status);
    }

    // Only the preparation step's lines, which show whether the launch prepared the runtime itself
    // or left that to activation.
    QStringList preparationLines() const
    {
        return harness.logLinesStartingWith(QStringLiteral("shell-view-model event=launch-runtime-preparation"));
    }

    // Declared first, so the server is built before the harness and outlives it.
    LoopbackHttpServer server;
    ShellViewModelHarness harness;
    std::shared_ptr<FakeActivationCoordinator> coordinator = std::make_shared<FakeActivationCoordinator>();
};

TEST_F(LaunchRecovery, AFinishedSignInStillLetsTheUpdateAndTheRuntimeBeRecovered)
{
    harness.sessionStore->prepareSignIn(QStringLiteral("ada@example.org"));
    harness.storedGrant = QStringLiteral("kept-grant");
    // One queued 200 reply serves the single redeem of the stored grant.
    server.enqueue(LoopbackHttpServer::json(200, "OK", redeemReply()));
    FakeAppUpdater updater;
    auto& model = harness.build();
    model.bindAppUpdater(&updater);
    harness.run(model.recoverLaunchState());

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(model.notice(), u"Signed in to Vesk. Add your Telegram bot token next.");
    // The coordinator is asked for a pending record twice, and only then to recover.
    EXPECT_EQ(coordinator->calls, (QStringList{"pendingRecord", "pendingRecord", "recoverAfterLaunch any"}));
    EXPECT_EQ(updater.calls, QStringList{"showPostLaunchOutcome"});
    const QStringList lines = harness.runtime->commandLines();
    const qsizetype merge = lines.indexOf(QStringLiteral("settings merge"));
    const qsizetype prepare = lines.indexOf(QStringLiteral("bootstrap prepare-runtime"));
    ASSERT_GE(merge, 0);
    EXPECT_GT(prepare, merge);
    // The two commands right after preparation are the refresh's status and settings reads.
    EXPECT_EQ(lines.mid(prepare + 1, 2), (QStringList{"bootstrap status", "settings print"}));
    // The mode is uninstalled because the fixture's status comes from serviceStatus(false, false).
    EXPECT_EQ(preparationLines(),
              (QStringList{"shell-view-model event=launch-runtime-preparation start mode=uninstalled",
                           "shell-view-model event=launch-runtime-preparation ok"}));
    EXPECT_TRUE(model.hasCompletedInitialRefresh());
    // The grant is consumed once it has been redeemed.
    EXPECT_FALSE(harness.storedGrant);
    EXPECT_FALSE(model.serviceTransactionIsActive());
}

TEST_F(LaunchRecovery, ASignInDeferredByAnUpdateLeavesOnlyTheRefresh)
{
    // A pending record in the glint handoff phase makes the launch hold the sign-in back.
    AppUpdateActivationRecord record = updateRecord(AppUpdateActivationPhase::glintHandoff, true, true);
    record.sourceVersion = QStringLiteral("1.4.0");
    record.sourceBuild = QStringLiteral("112");
    coordinator->record = record;
    harness.sessionStore->prepareSignIn(QStringLiteral("ada@example.org"));
    harness.storedGrant = QStringLiteral("kept-grant");
    auto& model = harness.build();
    harness.run(model.recoverLaunchState());
    // Only one coordinator call and no preparation lines, so recovery stops after seeing the
    // record.
    EXPECT_EQ(coordinator->calls, QStringList{"pendingRecord"});
    EXPECT_EQ(harness.runtime->commandLines().first(), u"bootstrap status"); // the refresh's
    EXPECT_TRUE(preparationLines().isEmpty());
    EXPECT_EQ(model.notice(), u"Vesk will finish sign-in after the update reopens the app.");
    // The grant stays stored for the launch after the update.
    EXPECT_EQ(harness.storedGrant, u"kept-grant");
}

TEST_F(LaunchRecovery, AGrantWithoutAPendingSignInIsDeletedOnce)
{
    harness.storedGrant = QStringLiteral("orphan");
    auto& model = harness.build();
    // A stored grant alone already counts as pending recovery.
    ASSERT_TRUE(model.hasPendingAuthRecovery());
    harness.run(model.recoverLaunchState());
    EXPECT_FALSE(harness.storedGrant);
    EXPECT_FALSE(model.hasPendingAuthRecovery());
    // A second recovery finds nothing to clean, so the cleanup line appears once.
    harness.run(model.recoverLaunchState());
    EXPECT_EQ(harness.logLinesStartingWith(QStringLiteral("shell-view-model event=auth-recovery")),
              QStringList{"shell-view-model event=auth-recovery orphan_cleanup_ok"});
    EXPECT_TRUE(server.requests().isEmpty());

    // A pending sign-in without a grant is left for its link.
    harness.runtime->setRecord(QStringLiteral("bootstrap status"), serviceStatus(false, false));
    harness.sessionStore->prepareSignIn(QStringLiteral("ada@example.org"));
    auto& waiting = harness.build();
    harness.run(waiting.recoverLaunchState());
    EXPECT_TRUE(harness.sessionStore->pendingSession());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(waiting.lastError());
}

TEST_F(LaunchRecovery, ASignOutCutOffAfterAnyStepIsFinished)
{
    // The journal as a kill after each step leaves it; the recorded intent is kept.
    struct Case {
        // No phase means that no journal is written for the row.
        std::optional<VeskAuthSignOutPhase> phase;
        bool assistantRunning;
        bool finishes;
    };
    // A row finishes from the stopping and assistantStopped phases; with no journal, or once
    // already signed out, nothing is done.
    const Case cases[] = {
        {std::nullopt, true, false},
        {VeskAuthSignOutPhase::stopping, true, true},
        {VeskAuthSignOutPhase::stopping, false, true},
        {VeskAuthSignOutPhase::assistantStopped, false, true},
        {VeskAuthSignOutPhase::signedOut, false, false},
    };
    harness.runtime->setReply(QStringLiteral("settings delete-secret"), QJsonObject{{"ok", true}});
    harness.runtime->setRecord(QStringLiteral("bootstrap stop"), serviceStatus(true, false));
    for (const Case& c : cases) {
        // Pointer difference gives the row's index for the failure messages.
        const int index = int(&c - cases);
        // Clearing first makes each row start with only its own journal.
        harness.sessionStore->clearSignOutTransaction();
        if (c.phase)
            harness.sessionStore->persistSignOutTransaction({VeskAuthAssistantResumeIntent(true, true), *c.phase});
        setStatus(serviceStatus(true, c.assistantRunning));
        harness.runtime->clearCalls();
        auto& model = harness.build();
        harness.run(model.recoverLaunchState());

        QStringList deleted;
        // Argument 2 of each delete-secret call is the secret's name, collected in call order.
        for (const auto& call : harness.runtime->calls()) {
            if (call.commandLine() == u"settings delete-secret")
                deleted.append(call.arguments.value(2));
        }
        // The assistant is stopped only when the row finishes and it is still running.
        EXPECT_EQ(harness.runtime->commandLines().contains(QStringLiteral("bootstrap stop")),
                  c.finishes && c.assistantRunning)
            << index;
        if (!c.finishes) {
            EXPECT_TRUE(deleted.isEmpty()) << index;
            // An unfinished row leaves the journal as it found it: absent stays absent and
            // signedOut stays signedOut.
            EXPECT_EQ(harness.sessionStore->signOutTransaction().has_value(), c.phase.has_value()) << index;
            continue;
        }
        // The three secrets are deleted in this order.
        EXPECT_EQ(deleted, (QStringList{"OPENROUTER_API_KEY", "VESK_SEARCH_API_KEY", "VESK_AUTH_TOKEN"})) << index;
        const auto journal = harness.sessionStore->signOutTransaction();
        ASSERT_TRUE(journal) << index;
        EXPECT_EQ(journal->phase, VeskAuthSignOutPhase::signedOut) << index;
        // The recorded intent survives the finished sign-out.
        EXPECT_EQ(journal->resumeIntent, VeskAuthAssistantResumeIntent(true, true)) << index;
        EXPECT_FALSE(model.lastError()) << index;
        EXPECT_TRUE(model.hasCompletedInitialRefresh()) << index;
    }
}

TEST_F(LaunchRecovery, ASignOutTheLaunchCannotFinishIsLoggedAndShown)
{
    harness.sessionStore->persistSignOutTransaction(
        {VeskAuthAssistantResumeIntent(true, true), VeskAuthSignOutPhase::assistantStopped});
    // The journal says the assistant has already stopped, so the secret deletion is the step that
    // fails.
    harness.runtime->failNext(QStringLiteral("settings delete-secret"),
                              VeskShellError::processFailed(QStringLiteral("delete-secret"), 1, QStringLiteral("no")));
    auto& failing = harness.build();
    harness.run(failing.recoverLaunchState());
    // Kept so it can be compared with the error from the menu's sign-out.
    const std::optional<QString> shown = failing.lastError();
    EXPECT_TRUE(failing.hasCompletedInitialRefresh());
    EXPECT_FALSE(failing.isLoading());

    // The same failure, from the menu, shows what a failed sign-out shows.
    harness.runtime->failNext(QStringLiteral("settings delete-secret"),
                              VeskShellError::processFailed(QStringLiteral("delete-secret"), 1, QStringLiteral("no")));
    auto& fromMenu = harness.build();
    harness.run(fromMenu.refreshInTransaction());
    harness.run(fromMenu.signOut());
    ASSERT_TRUE(fromMenu.lastError());
    EXPECT_EQ(shown, fromMenu.lastError());
    // One failure line from the launch and one from the menu.
    EXPECT_EQ(harness.logLinesStartingWith(QStringLiteral("shell-view-model event=signOut failed error=")).size(), 2);
}

TEST_F(LaunchRecovery, EachUpdateOutcomeHasItsLogLine)
{
    const AppUpdateActivationRecord record = updateRecord(AppUpdateActivationPhase::assistantStopped, true, true);
    struct Case {
        AppUpdateActivationOutcome outcome;
        QStringList lines;
    };
    // Each outcome carrying a record maps to one app-update line; no pending update logs none.
    const Case cases[] = {
        {AppUpdateActivationOutcome::completed(record), {"shell-view-model event=app-update.assistant-activated"}},
        {AppUpdateActivationOutcome::restoredSource(record),
         {"shell-view-model event=app-update.failed phase=install errorClass=install_not_activated"}},
        {AppUpdateActivationOutcome::waitingForExpectedBundle(record),
         {"shell-view-model event=app-update.failed phase=activation errorClass=bundle_identity_mismatch"}},
        {AppUpdateActivationOutcome::failed(record, QStringLiteral("assistant_stop_timeout")),
         {"shell-view-model event=app-update.failed phase=activation errorClass=assistant_stop_timeout"}},
        {AppUpdateActivationOutcome::noPendingUpdate(), {}},
    };
    for (const Case& c : cases) {
        coordinator->record = c.outcome.record();
        coordinator->outcome = c.outcome;
        FakeAppUpdater updater;
        harness.logLines.clear();
        auto& model = harness.build();
        model.bindAppUpdater(&updater);
        harness.run(model.recoverLaunchState());
        EXPECT_EQ(harness.logLinesStartingWith(QStringLiteral("shell-view-model event=app-update")), c.lines);
        // With a record the updater shows the recovery and then the outcome; without one, only the
        // outcome.
        EXPECT_EQ(updater.calls, c.outcome.record() ? QStringList({"showPostLaunchRecovery", "showPostLaunchOutcome"})
                                                    : QStringList{"showPostLaunchOutcome"});
    }
}

TEST_F(LaunchRecovery, AnInstalledOrLiveAssistantIsLeftToTheRefreshsRepair)
{
    PackagedServiceStatus loaded = serviceStatus(false, false);
    loaded.loaded = true;
    PackagedServiceStatus alive = serviceStatus(false, false);
    alive.daemonRuntime = PackagedDaemonRuntimeStatus();
    alive.daemonRuntime->processAlive = true;
    // A loaded service, a live daemon process, or serviceStatus(true, false) each make the launch
    // hand preparation to activation.
    for (const PackagedServiceStatus& status : {loaded, alive, serviceStatus(true, false)}) {
        setStatus(status);
        harness.logLines.clear();
        harness.runtime->clearCalls();
        harness.run(harness.build().recoverLaunchState());
        EXPECT_EQ(preparationLines(),
                  QStringList{"shell-view-model event=launch-runtime-preparation delegated-to-activation"});
        EXPECT_FALSE(harness.runtime->commandLines().contains(QStringLiteral("bootstrap prepare-runtime")));
    }

    // A failed status read makes preparation log a failure instead of choosing a mode.
    harness.runtime->failNext(QStringLiteral("bootstrap status"),
                              VeskShellError::processFailed(QStringLiteral("status"), 1, QStringLiteral("busy")));
    harness.logLines.clear();
    auto& model = harness.build();
    harness.run(model.recoverLaunchState());
    ASSERT_EQ(preparationLines().size(), 1);
    EXPECT_TRUE(
        preparationLines().first().startsWith(u"shell-view-model event=launch-runtime-preparation failed error="));
    // The initial refresh still completes after the failed preparation.
    EXPECT_TRUE(model.hasCompletedInitialRefresh());
}

} // namespace
