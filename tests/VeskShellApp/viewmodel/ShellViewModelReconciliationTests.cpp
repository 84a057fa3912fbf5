/*
 * Tests how the shell view model decides that the packaged assistant service needs repair, how it
 * classifies reconciliation errors, and how it drives a reconciler through the test harness. The
 * fixture installs a ScriptedReconciler and, by default, records a bootstrap status whose property
 * list is invalid. The reconciler's queued answers and the desired-state arguments it receives
 * live in shared lists. Tests can therefore queue answers before build() and inspect the calls
 * afterwards. Tests trigger forced or unforced refreshes, settle the fake clock to observe
 * back-off sleeps, and check log lines, the session store's desired state and the published
 * status. The last test checks which recovery action is chosen from a status and a published
 * liveness.
 */
#include "VeskShellCore/base/VeskShellError.h"
#include "VeskShellCore/update/AppUpdateCoordinatorError.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;
using namespace std::chrono_literals;

namespace {

// A reconciler that answers from a list, one answer per call: a status, none, or an error.
struct ScriptedReconciler {
    // An Answer with neither a status nor an error yields an empty optional.
    // NoStatusIsAFailureWithoutClass expects that to be logged as a failure with class
    // status_not_current.
    struct Answer {
        std::optional<PackagedServiceStatus> status;
        std::exception_ptr error;
    };
    // The list is held through a shared_ptr, so the closure made by function() and the test read
    // and write the same list. Answers are consumed from the front, one per call.
    std::shared_ptr<QList<Answer>> answers = std::make_shared<QList<Answer>>();
    // Each value passed to the reconciler is recorded here in call order. An empty list proves
    // that the reconciler was never called.
    std::shared_ptr<QList<std::optional<bool>>> desired = std::make_shared<QList<std::optional<bool>>>();

    ShellViewModel::AssistantRuntimeReconciler function() const
    {
        // The shared pointers are captured by value, so the closure keeps the lists alive after it
        // has been copied into the harness dependencies.
        return [answers = answers, desired = desired](std::optional<bool> wanted) {
            desired->append(wanted);
            // Once the queue is exhausted, the default Answer is used, so extra calls report no
            // status instead of failing.
            return answer(answers->isEmpty() ? Answer{} : answers->takeFirst());
        };
    }
    // Because this is a coroutine, a rethrown error is carried by the returned task and surfaces
    // where the view model awaits it, not at the call itself.
    static QCoro::Task<std::optional<PackagedServiceStatus>> answer(Answer answer)
    {
        if (answer.error)
            std::rethrow_exception(answer.error);
        co_return answer.status;
    }
};

// Used as the body of a gate transaction: the gate stays held until the test advances the fake
// clock past the duration.
QCoro::Task<void> sleepFor(std::shared_ptr<FakeClock> clock, std::chrono::milliseconds duration)
{
    co_await clock->sleep(duration, CancelToken());
}

// The default status with only the property list marked invalid. The repair-decision test expects
// this single change to require repair.
PackagedServiceStatus needingRepair()
{
    PackagedServiceStatus status = serviceStatus();
    status.plistValid = false;
    return status;
}

// A stale runtime identity needs repair only while the service is running, as the stoppedStale
// case shows.
PackagedServiceStatus staleIdentity()
{
    PackagedServiceStatus status = serviceStatus();
    status.runtimeIdentityCurrent = false;
    return status;
}

// The constructor wires the scripted reconciler and records the status before build(), because
// each test configures further and calls build() itself.
class Reconciliation : public ::testing::Test {
protected:
    Reconciliation()
    {
        harness.dependencies().assistantRuntimeReconciler = reconciler.function();
        harness.runtime->setRecord(QStringLiteral("bootstrap status"), needingRepair());
    }

    // The foreground refresh: a forced reconciliation outside any transaction.
    bool refreshForeground()
    {
        // The task is kept in a local and then driven to completion, so its boolean result reports
        // whether the refresh succeeded.
        auto refreshing = harness.model().refreshAssistantRuntimeAfterForeground();
        return awaitResult(refreshing);
    }

    // This keeps only the failure lines, so tests can compare back-off lines without the seed and
    // ok lines.
    QStringList failedLines() const
    {
        return harness.logLinesStartingWith(
            QStringLiteral("shell-view-model event=service-runtime-reconciliation failed"));
    }

    ShellViewModelHarness harness;
    ScriptedReconciler reconciler;
};

// One built model is queried once per case. Each case changes a single field of the default status
// and expects the repair verdict shown.
TEST(ShellViewModelRepairTest, DecidesByTheFirstReasonThatHolds)
{
    ShellViewModelHarness harness;
    auto& model = harness.build();
    // Appends one required platform tool. browserRequired is set exactly when a readiness value is
    // given, so passing false means the browser is required but not ready.
    const auto withTools = [](PackagedServiceStatus status, bool installed, std::optional<bool> browserReady) {
        BootstrapRequiredPlatformToolState tool;
        tool.installed = installed;
        tool.browserRequired = browserReady.has_value();
        tool.browserReady = browserReady;
        status.doctor.requiredPlatformTools.append(tool);
        return status;
    };
    struct Case {
        const char* name;
        PackagedServiceStatus status;
        bool needsRepair;
    };
    PackagedServiceStatus staleSpec = serviceStatus();
    staleSpec.launchSpecCurrent = false;
    PackagedServiceStatus currentSpec = serviceStatus();
    currentSpec.launchSpecCurrent = true;
    PackagedServiceStatus stoppedStale = staleIdentity();
    stoppedStale.running = false;
    // The optionals-absent case and the launch-spec-current case both expect no repair, so an
    // absent launchSpecCurrent is treated like true. The stopped stale-identity case, unlike the
    // running one, also expects no repair.
    const Case cases[] = {
        {"current, optionals absent", serviceStatus(), false},
        {"property list invalid", needingRepair(), true},
        {"launch spec stale", staleSpec, true},
        {"launch spec current", currentSpec, false},
        {"tool missing", withTools(serviceStatus(), false, std::nullopt), true},
        {"browser absent counts as not ready", withTools(serviceStatus(), true, false), true},
        {"tools ready", withTools(serviceStatus(), true, true), false},
        {"running on a stale identity", staleIdentity(), true},
        {"stopped on a stale identity", stoppedStale, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model.serviceRuntimeNeedsRepair(c.status), c.needsRepair) << c.name;
}

TEST(ShellViewModelRepairTest, ClassifiesEveryErrorKind)
{
    // Each error is wrapped in an exception_ptr, the form in which reconciler failures reach the
    // classifier.
    const auto classOf = [](auto error) { return classifyRuntimeReconciliationError(std::make_exception_ptr(error)); };
    EXPECT_EQ(classOf(VeskShellError::runtimeManifestNotFound({})), u"runtime_unavailable");
    EXPECT_EQ(classOf(VeskShellError::capabilityBrokerNotFound({})), u"capability_broker_unavailable");
    EXPECT_EQ(classOf(VeskShellError::invalidManifest(QStringLiteral("x"))), u"runtime_status_invalid");
    EXPECT_EQ(classOf(VeskShellError::invalidResponse(QStringLiteral("x"))), u"runtime_status_invalid");
    EXPECT_EQ(classOf(VeskShellError::processFailed(QStringLiteral("x"), 1, {})), u"runtime_command_failed");
    EXPECT_EQ(classOf(VeskShellError::keychainError(QStringLiteral("x"), -25300)), u"local_access_failed");
    // An update coordinator error gets no class of its own; it falls into the same generic class
    // as any unrelated exception.
    EXPECT_EQ(classOf(AppUpdateCoordinatorError(AppUpdateCoordinatorError::Kind::verificationFailed)),
              u"runtime_operation_failed");
    EXPECT_EQ(classOf(std::runtime_error("other")), u"runtime_operation_failed");
}

// An uninstalled service: the forced refresh still succeeds, but it logs nothing, seeds no desired
// state and never calls the reconciler.
TEST_F(Reconciliation, NotInstalledChangesNothing)
{
    harness.runtime->setRecord(QStringLiteral("bootstrap status"), serviceStatus(false, false));
    harness.build();
    EXPECT_TRUE(refreshForeground());
    EXPECT_TRUE(harness.logLines.isEmpty());
    EXPECT_FALSE(harness.sessionStore->assistantDesiredState());
    EXPECT_TRUE(reconciler.desired->isEmpty());
}

// With no stored desired state, the first refresh seeds one from the legacy service fields.
// enabled is written out as Optional(false) because the status sets it explicitly.
TEST_F(Reconciliation, SeedsTheDesiredStateOnceWithOptionalsWrittenOut)
{
    PackagedServiceStatus status = serviceStatus(true, false);
    status.enabled = false;
    harness.runtime->setRecord(QStringLiteral("bootstrap status"), status);
    harness.build();
    EXPECT_TRUE(refreshForeground());
    EXPECT_EQ(harness.logLines,
              QStringList{QStringLiteral("shell-view-model event=assistant-desired-state.seed source=legacy-service "
                                         "running=false loaded=false enabled=Optional(false) resolvedRunning=false")});
    EXPECT_EQ(harness.sessionStore->assistantDesiredState(), VeskAuthAssistantResumeIntent(true, false));
    // A second refresh adds no log line, so seeding happens only once the desired state exists.
    EXPECT_TRUE(refreshForeground());
    EXPECT_EQ(harness.logLines.size(), 1);
}

// Six failures are queued, but only five attempts happen: the first forced refresh plus four
// retries whose waits double as 1, 2, 4 and 8 seconds.
TEST_F(Reconciliation, BacksOffToTheFifthFailureAndRetriesOnlyFourTimes)
{
    harness.sessionStore->persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, true));
    for (int attempt = 0; attempt < 6; ++attempt)
        reconciler.answers->append({std::nullopt, std::make_exception_ptr(VeskShellError::processFailed({}, 1, {}))});
    auto& model = harness.build();
    EXPECT_TRUE(refreshForeground());
    EXPECT_EQ(model.runtimeReconciliationFailureCount(), 1);
    // The reconciler receives the running flag of the stored intent, true here.
    EXPECT_EQ(*reconciler.desired, QList<std::optional<bool>>{true});
    // Each scheduled retry is a forced foreground refresh after the back-off wait.
    for (const auto wait : {1s, 2s, 4s, 8s}) {
        // Wait until the retry sleep is pending and check its length. Then let it elapse, and
        // settle until held runtime calls drain and the transaction ends.
        harness.settle([&] { return harness.clock->pendingSleeps() == 1; });
        EXPECT_EQ(harness.clock->sleeps().last(), wait);
        harness.clock->advance(wait);
        harness.settle([&] { return harness.runtime->heldCalls() == 0 && !model.serviceTransactionIsActive(); });
        harness.settle();
    }
    EXPECT_EQ(model.runtimeReconciliationFailureCount(), 5);
    // The fifth line repeats retrySeconds=8 instead of doubling to 16, yet no sleep is scheduled
    // after it.
    EXPECT_EQ(failedLines(), (QStringList{
                                 QStringLiteral("shell-view-model event=service-runtime-reconciliation failed "
                                                "errorClass=runtime_command_failed retrySeconds=1"),
                                 QStringLiteral("shell-view-model event=service-runtime-reconciliation failed "
                                                "errorClass=runtime_command_failed retrySeconds=2"),
                                 QStringLiteral("shell-view-model event=service-runtime-reconciliation failed "
                                                "errorClass=runtime_command_failed retrySeconds=4"),
                                 QStringLiteral("shell-view-model event=service-runtime-reconciliation failed "
                                                "errorClass=runtime_command_failed retrySeconds=8"),
                                 QStringLiteral("shell-view-model event=service-runtime-reconciliation failed "
                                                "errorClass=runtime_command_failed retrySeconds=8"),
                             }));
    harness.settle();
    EXPECT_EQ(harness.clock->pendingSleeps(), 0) << "no retry after the fifth failure";

    // A success resets everything.
    reconciler.answers->clear();
    // Clearing drops the sixth, unused failure, so the next forced refresh consumes the success.
    reconciler.answers->append({serviceStatus(), nullptr});
    EXPECT_TRUE(refreshForeground());
    EXPECT_EQ(model.runtimeReconciliationFailureCount(), 0);
    EXPECT_EQ(model.serviceStatus(), serviceStatus());
    // The ok line prints nil for the two optional flags, which the default status leaves unset.
    EXPECT_EQ(harness.logLinesStartingWith(QStringLiteral("shell-view-model event=service-runtime-reconciliation ok")),
              QStringList{QStringLiteral("shell-view-model event=service-runtime-reconciliation ok "
                                         "launchSpecCurrent=nil runtimeIdentityCurrent=nil")});
}

// An empty answer counts as a failure with class status_not_current and schedules the first
// one-second retry. The reconciler receives false from the stored intent.
TEST_F(Reconciliation, NoStatusIsAFailureWithoutClass)
{
    harness.sessionStore->persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, false));
    reconciler.answers->append(ScriptedReconciler::Answer{});
    harness.build();
    EXPECT_TRUE(refreshForeground());
    EXPECT_EQ(failedLines(), QStringList{QStringLiteral("shell-view-model event=service-runtime-reconciliation "
                                                        "failed errorClass=status_not_current retrySeconds=1")});
    EXPECT_EQ(*reconciler.desired, QList<std::optional<bool>>{false});
    // The unrepaired status is published as it was read.
    EXPECT_EQ(harness.model().serviceStatus(), needingRepair());
}

TEST_F(Reconciliation, UnforcedCallsWaitOutTheBackOffOnTheMonotonicClock)
{
    harness.sessionStore->persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, true));
    // Both failures are generic errors. Only the first is consumed by the unforced refresh; the
    // second waits for the forced one.
    reconciler.answers->append({std::nullopt, std::make_exception_ptr(std::runtime_error("x"))});
    reconciler.answers->append({std::nullopt, std::make_exception_ptr(std::runtime_error("x"))});
    // Records a settings answer for the settings read that refreshInTransaction makes after the
    // status read, as the refresh tests show.
    harness.runtime->setRecord(QStringLiteral("settings print"), PackagedSettings());
    auto& model = harness.build();
    harness.run(model.refreshInTransaction()); // unforced, first failure
    EXPECT_EQ(reconciler.desired->size(), 1);

    // Half a second later an unforced refresh leaves the status alone, even with the wall
    // clock set back a day; a forced one tries at once.
    harness.clock->setWallClock(harness.clock->now().addDays(-1));
    // Half a second on the monotonic clock is still inside the one-second back-off, even though
    // the wall clock jumped back a full day.
    harness.clock->advance(500ms);
    // Clearing the log makes the empty failedLines() check below cover only the skipped refresh.
    harness.logLines.clear();
    harness.run(model.refreshInTransaction());
    EXPECT_EQ(reconciler.desired->size(), 1);
    EXPECT_TRUE(failedLines().isEmpty());
    // A forced refresh ignores the back-off and calls the reconciler a second time.
    EXPECT_TRUE(refreshForeground());
    EXPECT_EQ(reconciler.desired->size(), 2);
}

// A foreground refresh queues behind a gate that another caller holds. The desired state is read
// only once the refresh owns the gate, so a change made while it waits is what the reconciler
// receives.
TEST_F(Reconciliation, WaitsForTheGateAndDecidesAgainOnceItHoldsIt)
{
    harness.sessionStore->persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, true));
    reconciler.answers->append({serviceStatus(), nullptr});
    VeskServiceTransactionGate gate = harness.dependencies().serviceTransactionGate;
    auto& model = harness.build();
    // The update driver holds the shared gate without raising the view model's flag.
    auto preparation = gate.run([clock = harness.clock] { return sleepFor(clock, 10s); });
    auto refreshing = model.refreshAssistantRuntimeAfterForeground();
    // A pending count of one shows that the refresh is queued on the gate and has not started; the
    // empty desired list confirms this.
    harness.settle([&] { return model.pendingServiceTransactionCount() == 1; });
    EXPECT_TRUE(reconciler.desired->isEmpty());
    // Meanwhile the user stops the assistant for good; the held repair sees it.
    harness.sessionStore->persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, false));
    harness.clock->advance(10s);
    EXPECT_TRUE(awaitResult(refreshing));
    // Awaiting the gate holder lets its transaction finish before the counters are checked for
    // zero.
    awaitResult(preparation);
    EXPECT_EQ(*reconciler.desired, QList<std::optional<bool>>{false});
    EXPECT_EQ(model.pendingServiceTransactionCount(), 0);
    EXPECT_FALSE(model.serviceTransactionIsActive());
}

// While the bound updater is installing, a forced refresh returns true but calls no reconciler,
// logs nothing and keeps the unrepaired status. Once the stage moves to downloading, the refresh
// calls the reconciler again.
TEST_F(Reconciliation, AnUpdateInstallingHoldsTheRepairOff)
{
    harness.sessionStore->persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, true));
    auto& model = harness.build();
    FakeAppUpdater updater;
    updater.setStage(AppUpdateLifecycleStage::installing);
    model.bindAppUpdater(&updater);
    EXPECT_TRUE(refreshForeground());
    EXPECT_TRUE(reconciler.desired->isEmpty());
    EXPECT_TRUE(harness.logLines.isEmpty());
    EXPECT_EQ(model.serviceStatus(), needingRepair());
    updater.setStage(AppUpdateLifecycleStage::downloading);
    reconciler.answers->append({serviceStatus(), nullptr});
    EXPECT_TRUE(refreshForeground());
    EXPECT_EQ(reconciler.desired->size(), 1);
}

TEST_F(Reconciliation, WithoutCoordinatorOrReconcilerTheStatusStands)
{
    // With the reconciler removed, the built model has no activation coordinator (asserted below),
    // and the refresh succeeds while leaving the read status in place.
    harness.dependencies().assistantRuntimeReconciler = nullptr;
    harness.sessionStore->persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, true));
    auto& model = harness.build();
    ASSERT_FALSE(model.activationCoordinator());
    EXPECT_TRUE(refreshForeground());
    EXPECT_TRUE(harness.logLines.isEmpty());
    EXPECT_EQ(model.serviceStatus(), needingRepair());
}

TEST(ShellViewModelRecoveryDecision, FollowsTheRulesInOrder)
{
    using Action = std::optional<AssistantRecoveryAction>;
    struct Case {
        const char* name;
        std::optional<PackagedServiceStatus> status;
        VeskAssistantLiveness liveness;
        Action action;
    };
    PackagedServiceStatus disabled = serviceStatus(true, false);
    disabled.enabled = false;
    PackagedServiceStatus staleSpec = serviceStatus();
    staleSpec.launchSpecCurrent = false;
    // The cases apply ordered rules: a missing status, then not installed, then unknown liveness,
    // then any repair condition or a disabled service, then running versus stopped. A running
    // service with nothing stale needs no action.
    const Case cases[] = {
        {"no status", std::nullopt, VeskAssistantLiveness::running, AssistantRecoveryAction::checkStatus},
        {"not installed", serviceStatus(false, false), VeskAssistantLiveness::unknown,
         AssistantRecoveryAction::install},
        {"liveness unknown though running", serviceStatus(), VeskAssistantLiveness::unknown,
         AssistantRecoveryAction::checkStatus},
        {"property list invalid", needingRepair(), VeskAssistantLiveness::running,
         AssistantRecoveryAction::retryUpdate},
        {"launch spec stale", staleSpec, VeskAssistantLiveness::running, AssistantRecoveryAction::retryUpdate},
        {"disabled", disabled, VeskAssistantLiveness::stopped, AssistantRecoveryAction::retryUpdate},
        {"stale identity, no grace", staleIdentity(), VeskAssistantLiveness::running,
         AssistantRecoveryAction::retryUpdate},
        {"running", serviceStatus(), VeskAssistantLiveness::running, std::nullopt},
        {"stopped, optionals absent", serviceStatus(true, false), VeskAssistantLiveness::stopped,
         AssistantRecoveryAction::start},
    };
    for (const Case& c : cases) {
        // A fresh harness per case keeps one case's published status or liveness from leaking into
        // the next.
        ShellViewModelHarness harness;
        if (c.status)
            harness.runtime->setRecord(QStringLiteral("bootstrap status"), *c.status);
        auto& model = harness.build();
        // Without a status record, no refresh runs, so the model has no status and the first case
        // expects checkStatus.
        if (c.status) {
            auto refreshing = model.refreshAssistantRuntimeAfterForeground();
            ASSERT_TRUE(awaitResult(refreshing)) << c.name;
        }
        model.publishAssistantLiveness(c.liveness);
        EXPECT_EQ(model.assistantRecoveryAction(), c.action) << c.name;
    }
}

} // namespace
