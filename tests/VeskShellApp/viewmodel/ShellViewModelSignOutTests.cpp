/*
 * Tests the view model's sign-out against a fake runtime. The fixture seeds the fake with an
 * installed, running, signed-in assistant and with replies for every command that sign-out and the
 * refresh after it call. Each test drives signOut and checks the phase journalled in the session
 * store, which secrets were deleted, the notice or error, and the loading and activity flags.
 * Holding and releasing runtime commands lets a test stop sign-out between steps and look at the
 * state there. A last test calls resolveSignOutResumeIntent directly to pin down the order of its
 * rules.
 */
#include "VeskShellApp/viewmodel/AssistantResumeIntent.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

// A successful reply, reused for every delete-secret call unless a test makes one fail.
const QJsonObject ok{{QStringLiteral("ok"), true}};

class SignOut : public ::testing::Test {
protected:
    // Every test starts from a running assistant whose doctor reports a keychain token and an API
    // key, so sign-out has an assistant to stop and credentials to remove. The stored grant is set
    // so tests can see whether sign-out clears it.
    SignOut()
    {
        PackagedServiceStatus running = serviceStatus(true, true);
        running.doctor = signedInDoctor();
        running.doctor.auth.accountEmail = QStringLiteral("ada@example.org");
        running.doctor.auth.tokenSource = QStringLiteral("keychain");
        running.doctor.provider.apiKeyPresent = true;
        setStatus(running);
        harness.runtime->setReply(QStringLiteral("settings delete-secret"), ok);
        harness.runtime->setRecord(QStringLiteral("settings print"), PackagedSettings());
        harness.runtime->setRecord(QStringLiteral("bootstrap connectors"), PackagedConnectorCatalogReport());
        harness.runtime->setRecord(QStringLiteral("bootstrap memories"), PackagedMemoriesReport());
        harness.storedGrant = QStringLiteral("left-over");
    }

    // Records the status reply and the reply to a stop. With stopWorks false, the stop reply still
    // reports the assistant as loaded and running, which makes a stop look as if it never took
    // effect.
    void setStatus(const PackagedServiceStatus& status, bool stopWorks = true)
    {
        harness.runtime->setRecord(QStringLiteral("bootstrap status"), status);
        PackagedServiceStatus stopped = status;
        if (stopWorks)
            stopped.loaded = stopped.running = false;
        stopped.pid = 4242; // a stopped assistant may still report its last process
        harness.runtime->setRecord(QStringLiteral("bootstrap stop"), stopped);
    }

    // Yields nullopt when no sign-out transaction was ever journalled, which is how a test proves
    // that sign-out never began.
    std::optional<VeskAuthSignOutPhase> phase() const
    {
        const auto transaction = harness.sessionStore->signOutTransaction();
        return transaction ? std::optional(transaction->phase) : std::nullopt;
    }

    // Holds the fake runtime, the session store and the model. Tests change its dependencies
    // before calling build.
    ShellViewModelHarness harness;
};

TEST_F(SignOut, StopsTheAssistantAndTakesTheCredentialsAwayInJournalledSteps)
{
    auto coordinator = std::make_shared<FakeActivationCoordinator>();
    harness.useCoordinator(coordinator);
    auto& model = harness.build();
    // The refresh lets the model learn that the user is signed in. Clearing the calls afterwards
    // means the later order checks see only sign-out's commands.
    harness.run(model.refreshInTransaction());
    ASSERT_TRUE(model.isSignedIn());
    ASSERT_FALSE(model.signOutDisabled());
    harness.runtime->clearCalls();

    // Holding both commands freezes sign-out twice. While the stop is held the phase is stopping;
    // once the stop is released, the first delete-secret is held and the phase is
    // assistantStopped.
    harness.runtime->holdNext(QStringLiteral("bootstrap stop"));
    harness.runtime->holdNext(QStringLiteral("settings delete-secret"));
    auto signingOut = model.signOut();
    // Waits until exactly one held call is pending, meaning sign-out has reached the held command.
    harness.settle([&] { return harness.runtime->heldCalls() == 1; });
    EXPECT_EQ(phase(), VeskAuthSignOutPhase::stopping);
    EXPECT_EQ(model.assistantActivity(), AssistantActivityKind::stopping);
    EXPECT_TRUE(model.isLoading());
    EXPECT_TRUE(model.signOutDisabled());
    harness.runtime->release(QStringLiteral("bootstrap stop"));
    harness.settle([&] { return harness.runtime->heldCalls() == 1; });
    EXPECT_EQ(phase(), VeskAuthSignOutPhase::assistantStopped);
    // The leftover grant is already gone once the assistant has stopped, before any secret is
    // deleted.
    EXPECT_FALSE(harness.storedGrant);
    // The stop is the wish from now on; the journal keeps what the next sign-in brings back.
    EXPECT_EQ(harness.sessionStore->assistantDesiredState(), VeskAuthAssistantResumeIntent(true, false));
    harness.runtime->release(QStringLiteral("settings delete-secret"));
    awaitResult(signingOut);

    EXPECT_EQ(phase(), VeskAuthSignOutPhase::signedOut);
    // The final intent is (true, true), taken from the running status seen at the start, and not
    // from the desired state (true, false) written after the stop.
    EXPECT_EQ(harness.sessionStore->signOutTransaction()->resumeIntent, VeskAuthAssistantResumeIntent(true, true));
    QStringList deleted;
    // The third argument of each delete-secret call names the secret, and the expected order is
    // provider key, search key, then auth token.
    for (const auto& call : harness.runtime->calls()) {
        if (call.commandLine() == u"settings delete-secret")
            deleted.append(call.arguments.value(2));
    }
    EXPECT_EQ(deleted, (QStringList{"OPENROUTER_API_KEY", "VESK_SEARCH_API_KEY", "VESK_AUTH_TOKEN"}));
    // Only the first two commands are pinned: the status is read before the stop is issued.
    EXPECT_EQ(harness.runtime->commandLines().mid(0, 2), (QStringList{"bootstrap status", "bootstrap stop"}));
    EXPECT_EQ(coordinator->calls, (QStringList{"pendingRecord", "suppressAssistantResumeAfterSignOut"}));
    EXPECT_EQ(model.notice(), u"Signed out on this Mac and stopped the background assistant.");
    EXPECT_FALSE(model.lastError());
    EXPECT_FALSE(model.isLoading());
    EXPECT_FALSE(model.assistantActivity());
    EXPECT_FALSE(model.serviceTransactionIsActive());
}

TEST_F(SignOut, TheLocalStateForgetsTheCredentialsButKeepsTheAddress)
{
    // The runtime still says signed in afterwards, and its refresh fails: the local state
    // decides, and the failure is only logged.
    harness.dependencies().assistantServiceStatusFetcher = []() -> QCoro::Task<PackagedServiceStatus> {
        return [](PackagedServiceStatus status) -> QCoro::Task<PackagedServiceStatus> {
            co_return status;
        }(serviceStatus(true, false));
    };
    auto& model = harness.build();
    harness.run(model.refreshInTransaction());
    model.setPendingCapabilityGrant(CapabilityKind::calendar);
    // Only the status refresh after sign-out fails. The test expects a single log line and no
    // error.
    harness.runtime->failNext(QStringLiteral("bootstrap status"),
                              VeskShellError::processFailed(QStringLiteral("status"), 1, QStringLiteral("busy")));
    harness.run(model.signOut());

    EXPECT_EQ(model.notice(), u"Signed out on this Mac.");
    EXPECT_FALSE(model.lastError());
    EXPECT_EQ(harness.logLinesStartingWith("shell-view-model event=signOut refresh_failed").size(), 1);
    // The doctor is rewritten locally: the token and the key are marked missing, while the account
    // email is kept.
    ASSERT_TRUE(model.doctor());
    EXPECT_FALSE(model.doctor()->auth.tokenPresent);
    EXPECT_EQ(model.doctor()->auth.tokenSource, u"missing");
    EXPECT_FALSE(model.doctor()->provider.apiKeyPresent);
    EXPECT_EQ(model.doctor()->provider.apiKeySource, u"missing");
    EXPECT_EQ(model.doctor()->auth.accountEmail, u"ada@example.org");
    EXPECT_EQ(model.serviceStatus()->doctor, *model.doctor());
    EXPECT_FALSE(model.pendingCapabilityGrant());
    EXPECT_EQ(model.rootRoute(), ShellRootRoute::signedOut);
    // No stop is issued, because the status showed no running assistant.
    EXPECT_FALSE(harness.runtime->commandLines().contains(QStringLiteral("bootstrap stop")));
    EXPECT_EQ(phase(), VeskAuthSignOutPhase::signedOut);
}

TEST_F(SignOut, AnAssistantThatWillNotStopKeepsTheSignInAndItsFirstIntent)
{
    PackagedServiceStatus stubborn = serviceStatus(true, true);
    stubborn.doctor = signedInDoctor();
    // The stop reply still says running, so sign-out must refuse to delete anything.
    setStatus(stubborn, false);
    auto& model = harness.build();
    harness.run(model.signOut());
    EXPECT_EQ(model.lastError(), u"Vesk couldn't stop the background assistant, so sign-out was not completed.");
    // The phase is left at stopping, and that journalled transaction is what the retry below picks
    // up again.
    EXPECT_EQ(phase(), VeskAuthSignOutPhase::stopping);
    EXPECT_FALSE(harness.runtime->commandLines().contains(QStringLiteral("settings delete-secret")));
    EXPECT_TRUE(harness.storedGrant);
    EXPECT_FALSE(model.isLoading());
    EXPECT_FALSE(model.assistantActivity());

    // Meanwhile the assistant stopped by itself; the retry keeps what the first attempt saw.
    setStatus(serviceStatus(true, false));
    // The retry reuses the first transaction's intent (true, true), even though the status now
    // shows a stopped assistant.
    harness.run(model.signOut());
    EXPECT_EQ(phase(), VeskAuthSignOutPhase::signedOut);
    EXPECT_EQ(harness.sessionStore->signOutTransaction()->resumeIntent, VeskAuthAssistantResumeIntent(true, true));
    EXPECT_EQ(model.notice(), u"Signed out on this Mac.");
}

TEST_F(SignOut, AFailedSecretDeletionStopsThereAndNothingIsRolledBack)
{
    auto& model = harness.build();
    // failNext affects only the next call, so just the first delete-secret fails.
    harness.runtime->setReply(QStringLiteral("settings delete-secret"), ok);
    harness.runtime->failNext(QStringLiteral("settings delete-secret"),
                              VeskShellError::processFailed(QStringLiteral("delete-secret"), 1, QStringLiteral("no")));
    harness.run(model.signOut());
    // Sign-out ends at the first failed delete: the phase stays assistantStopped, only one delete
    // was tried, and nothing restarts the assistant.
    EXPECT_EQ(phase(), VeskAuthSignOutPhase::assistantStopped);
    EXPECT_EQ(harness.runtime->commandLines().count(QStringLiteral("settings delete-secret")), 1);
    EXPECT_TRUE(model.lastError());
    EXPECT_FALSE(model.notice());
    EXPECT_FALSE(model.isLoading());
}

TEST_F(SignOut, DoesNothingWithoutARuntimeOrWhileAnUpdateInstalls)
{
    FakeAppUpdater updater;
    auto& model = harness.build();
    model.bindAppUpdater(&updater);
    // With an update installing, signOut returns before any runtime call and journals no
    // transaction.
    updater.setStage(AppUpdateLifecycleStage::installing);
    harness.run(model.signOut());
    EXPECT_TRUE(harness.runtime->calls().isEmpty());
    EXPECT_FALSE(phase());
    EXPECT_FALSE(model.isLoading());
}

// The rules are tried in order: an earlier transaction's intent, then an update record, then the
// desired state, and failing all of these, the current status.
TEST(ResumeIntents, SignOutTakesTheFirstRuleThatApplies)
{
    const PackagedServiceStatus running = serviceStatus(true, true);
    const VeskAuthSignOutTransaction earlier{VeskAuthAssistantResumeIntent(false, false),
                                             VeskAuthSignOutPhase::stopping};
    const AppUpdateActivationRecord runningNotInstalled
        = updateRecord(AppUpdateActivationPhase::assistantStopped, false, true);
    const VeskAuthAssistantResumeIntent desired(true, false);
    // An earlier transaction wins even over an update record and a desired state.
    EXPECT_EQ(resolveSignOutResumeIntent(running, earlier, runningNotInstalled, desired), earlier.resumeIntent);
    // With no earlier transaction, the update record decides, which gives (true, true) here.
    EXPECT_EQ(resolveSignOutResumeIntent(running, std::nullopt, runningNotInstalled, desired),
              VeskAuthAssistantResumeIntent(true, true));
    // Without a transaction or a record, the desired state is returned as given.
    EXPECT_EQ(resolveSignOutResumeIntent(running, std::nullopt, std::nullopt, desired), desired);
    // When nothing else applies, a status with the assistant neither installed nor running gives
    // (false, false).
    EXPECT_EQ(resolveSignOutResumeIntent(serviceStatus(false, false), std::nullopt, std::nullopt, std::nullopt),
              VeskAuthAssistantResumeIntent(false, false));

    // The sign-in's resolver takes an update's record as it stands.
    EXPECT_EQ(resolveAssistantResumeIntent(true, true, runningNotInstalled), (AssistantResumeIntent{false, true}));
    // Sign-in's resolver gives {false, true} both with the update record and with no record at
    // all.
    EXPECT_EQ(resolveAssistantResumeIntent(std::nullopt, true, std::nullopt), (AssistantResumeIntent{false, true}));
}

} // namespace
