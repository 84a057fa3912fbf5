/*
 * Tests AppUpdateActivationCoordinator, which carries the assistant runtime across an app update.
 * prepareForRelaunch records how the assistant ran and stops it. recoverAfterLaunch activates and
 * verifies it after the relaunch. reconcileCurrentRuntime repairs a stale runtime outside an
 * update. The runtime is a ScriptedRuntime that logs each status, stop, activate and record call,
 * and the record store is in memory and shared with the coordinator. Every wait goes through a
 * FakeClock that drive advances one deadline at a time, so the tests check call logs, sleeps,
 * stored records and outcomes without real time passing.
 */
#include "VeskShellCore/base/VeskShellError.h"
#include "VeskShellCore/update/AppUpdateActivationCoordinator.h"
#include "VeskShellCore/update/AppUpdateCoordinatorError.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/InMemoryActivationRecordStore.h"
#include "tests/support/TestFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <variant>

using namespace vesk;
using namespace std::chrono_literals;
using vesk::testing::FakeClock;
using vesk::testing::InMemoryActivationRecordStore;
using Kind = AppUpdateActivationOutcome::Kind;
using Phase = AppUpdateActivationPhase;

namespace {

const AppUpdateReleaseIdentity kReleaseA(QStringLiteral("1.0.0"), QStringLiteral("100"), QStringLiteral("stable"));
const AppUpdateReleaseIdentity kReleaseB(QStringLiteral("1.1.0"), QStringLiteral("110"), QStringLiteral("stable"));
const AppUpdateReleaseIdentity kReleaseC(QStringLiteral("1.2.0"), QStringLiteral("120"), QStringLiteral("stable"));

PackagedServiceStatus stoppedStatus()
{
    // Installed, valid, current and enabled, but not loaded or running, with no daemon.
    PackagedServiceStatus status;
    status.installed = true;
    status.plistValid = true;
    status.launchSpecCurrent = true;
    status.enabled = true;
    return status;
}

PackagedServiceStatus runningStatus(qint64 pid, const AppUpdateReleaseIdentity& release)
{
    PackagedServiceStatus status = stoppedStatus();
    status.loaded = true;
    status.running = true;
    status.runtimeIdentityCurrent = true;
    // The service pid is pid + 1, so a test can tell whether the coordinator recorded the daemon's
    // pid or the service's.
    status.pid = pid + 1;
    PackagedDaemonRuntimeStatus daemon;
    daemon.processAlive = true;
    daemon.pid = pid;
    daemon.identity = PackagedRuntimeReleaseIdentity{release.version, release.build, release.channel};
    status.daemonRuntime = daemon;
    return status;
}

PackagedServiceStatus notInstalledStatus()
{
    PackagedServiceStatus status;
    return status;
}

// The runtime as a script: statuses are handed out in order, the last one again and again;
// failures are queued per operation; every call is logged.
struct ScriptedRuntime {
    using Answer = std::variant<PackagedServiceStatus, std::exception_ptr>;
    // Each answer is a status or an exception to throw. They are handed out in order, and the last
    // one repeats.
    QList<Answer> statuses;
    QList<std::exception_ptr> stopFailures;
    QList<std::exception_ptr> activateFailures;
    QList<std::exception_ptr> recordFailures;
    QStringList calls;
    QList<AppUpdateActivationRecord> recorded;

    qsizetype count(const QString& call) const { return calls.count(call); }

    static QCoro::Task<PackagedServiceStatus> status(std::shared_ptr<ScriptedRuntime> self)
    {
        self->calls.append(QStringLiteral("status"));
        // The front is taken only while more than one answer remains, so the last answer repeats
        // for good. An empty list gives value(0)'s default, a default status, the same as
        // notInstalledStatus().
        const Answer answer = self->statuses.size() > 1 ? self->statuses.takeFirst() : self->statuses.value(0);
        if (const auto* error = std::get_if<std::exception_ptr>(&answer))
            std::rethrow_exception(*error);
        co_return std::get<PackagedServiceStatus>(answer);
    }
    static QCoro::Task<PackagedServiceStatus> stop(std::shared_ptr<ScriptedRuntime> self)
    {
        self->calls.append(QStringLiteral("stop"));
        if (!self->stopFailures.isEmpty())
            std::rethrow_exception(self->stopFailures.takeFirst());
        // A successful stop reports stoppedStatus, but the coordinator's wait reads status to see
        // the effect.
        co_return stoppedStatus();
    }
    static QCoro::Task<PackagedServiceStatus> activate(std::shared_ptr<ScriptedRuntime> self, bool shouldRun)
    {
        self->calls.append(shouldRun ? QStringLiteral("activate:running") : QStringLiteral("activate:stopped"));
        if (!self->activateFailures.isEmpty())
            std::rethrow_exception(self->activateFailures.takeFirst());
        co_return stoppedStatus();
    }
    static QCoro::Task<void> record(std::shared_ptr<ScriptedRuntime> self, AppUpdateActivationRecord record)
    {
        self->calls.append(QStringLiteral("record"));
        if (!self->recordFailures.isEmpty())
            std::rethrow_exception(self->recordFailures.takeFirst());
        // Only a record that succeeded is kept in recorded.
        self->recorded.append(record);
        co_return;
    }

    // Each lambda holds the shared pointer, so the script lives as long as the service that uses
    // it.
    static AppUpdateActivationService service(const std::shared_ptr<ScriptedRuntime>& self)
    {
        return AppUpdateActivationService([self] { return status(self); }, [self] { return stop(self); },
                                          [self](bool shouldRun) { return activate(self, shouldRun); },
                                          [self](AppUpdateActivationRecord r) { return record(self, std::move(r)); });
    }
};

std::exception_ptr commandFailure()
{
    // A failed command, used as the runtime operation failure in retry and reconciliation tests.
    return std::make_exception_ptr(VeskShellError::processFailed(QStringLiteral("bootstrap"), 1, QString()));
}

class ActivationCoordinator : public ::testing::Test {
protected:
    std::shared_ptr<AppUpdateActivationCoordinator> coordinator(const AppUpdateReleaseIdentity& current,
                                                                bool bundled = true)
    {
        // The options are built from the fixture fields at each call, so a test sets limits,
        // delays or the clock before creating a coordinator. m_alive is read through this at call
        // time, so reassigning it later still takes effect.
        AppUpdateActivationCoordinatorOptions options(m_stopPollLimit, m_activationPollLimit, 250ms, m_retryDelays,
                                                      m_clock, [this](qint64 pid) { return m_alive(pid); });
        return std::make_shared<AppUpdateActivationCoordinator>(current, bundled, m_store,
                                                                ScriptedRuntime::service(m_runtime), options);
    }

    // Runs the event loop and the virtual clock until the task ends.
    template <class T>
    T drive(QCoro::Task<T>& task)
    {
        // Whenever the event loop has nothing left to do, the clock jumps to the next pending
        // sleep, until the task ends.
        return vesk::testing::awaitResultAdvancing(task, [this] { return m_clock->advanceToNextDeadline(); });
    }
    template <class T>
    T drive(QCoro::Task<T>&& task)
    {
        return drive(task);
    }

    AppUpdateActivationRecord pending(const AppUpdateReleaseIdentity& source, const AppUpdateReleaseIdentity& target,
                                      bool installed = true, bool running = true)
    {
        // A record of one update in the glintHandoff phase, with assistant pid 100, no recovery
        // attempts and no error, stamped with the clock's time.
        return AppUpdateActivationRecord(1, QUuid::createUuid(), source, target, installed, running, 100,
                                         Phase::glintHandoff, m_clock->now(), m_clock->now(), 0, std::nullopt);
    }

    std::vector<std::chrono::milliseconds> sleeps() const
    {
        return {m_clock->sleeps().begin(), m_clock->sleeps().end()};
    }

    // With a stop limit of 3 and an activation limit of 2, a stop wait reads at most 3 statuses
    // and a verification at most 2, with 250ms between reads.
    qint64 m_stopPollLimit = 3;
    qint64 m_activationPollLimit = 2;
    std::vector<std::chrono::milliseconds> m_retryDelays{0ms};
    // By default no earlier process lingers, so only the scripted statuses decide the waits.
    std::function<bool(qint64)> m_alive = [](qint64) { return false; };
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::shared_ptr<InMemoryActivationRecordStore> m_store = std::make_shared<InMemoryActivationRecordStore>();
    std::shared_ptr<ScriptedRuntime> m_runtime = std::make_shared<ScriptedRuntime>();
};

} // namespace

// Preparation for a relaunch.

TEST_F(ActivationCoordinator, StopsARunningAssistantAndRecordsHowItRan)
{
    // The first read sees the assistant running, so it is stopped. The wait then reads running
    // once, sleeps 250ms, and reads stopped.
    m_runtime->statuses = {runningStatus(100, kReleaseA), runningStatus(100, kReleaseA), stoppedStatus()};
    QList<AppUpdatePreparationProgress> progress;
    auto coordinator = this->coordinator(kReleaseA);

    const AppUpdateActivationRecord record = drive(coordinator->prepareForRelaunch(
        kReleaseB, std::nullopt, [&](AppUpdatePreparationProgress p) { progress.append(p); }, CancelToken()));

    EXPECT_EQ(progress,
              (QList{AppUpdatePreparationProgress::preparing, AppUpdatePreparationProgress::stoppingAssistant}));
    // Progress reports come before the work they name: preparing first, then stoppingAssistant
    // once a stop is needed.
    EXPECT_EQ(m_runtime->calls, (QStringList{"status", "stop", "status", "status"}));
    EXPECT_EQ(sleeps(), std::vector{250ms});
    EXPECT_EQ(record.phase, Phase::assistantStopped);
    EXPECT_EQ(record.sourceIdentity(), kReleaseA);
    EXPECT_EQ(record.targetIdentity(), kReleaseB);
    EXPECT_TRUE(record.assistantWasInstalled);
    EXPECT_TRUE(record.assistantWasRunning);
    // 100 is the daemon's pid; the service's pid in this status is 101.
    EXPECT_EQ(record.assistantPIDBeforeUpdate, 100) << "the daemon's pid before the service's";
    EXPECT_EQ(record.recoveryAttempts, 0);
    EXPECT_EQ(m_store->stored, record);
    ASSERT_EQ(m_store->saves.size(), 2);
    // Two saves: one in preparingRelaunch before stopping, one in assistantStopped after it.
    EXPECT_EQ(m_store->saves[0].phase, Phase::preparingRelaunch);
}

TEST_F(ActivationCoordinator, LeavesAnInactiveAssistantAloneAndFollowsTheDurableWish)
{
    // No daemon runs, so no stop is made and the recorded pid is the service's 55. The wish passed
    // as false is what assistantWasRunning stores.
    PackagedServiceStatus stopped = stoppedStatus();
    stopped.pid = 55;
    m_runtime->statuses = {stopped};
    QList<AppUpdatePreparationProgress> progress;
    auto coordinator = this->coordinator(kReleaseA);

    const AppUpdateActivationRecord record = drive(coordinator->prepareForRelaunch(
        kReleaseB, false, [&](AppUpdatePreparationProgress p) { progress.append(p); }, CancelToken()));

    EXPECT_EQ(progress, QList{AppUpdatePreparationProgress::preparing});
    EXPECT_EQ(m_runtime->calls, QStringList{"status"});
    EXPECT_EQ(record.phase, Phase::assistantStopped);
    EXPECT_FALSE(record.assistantWasRunning);
    EXPECT_EQ(record.assistantPIDBeforeUpdate, 55);
}

TEST_F(ActivationCoordinator, RefusesATargetOnAnotherChannelBeforeDoingAnything)
{
    bool reported = false;
    auto coordinator = this->coordinator(kReleaseA);
    const AppUpdateReleaseIdentity beta(QStringLiteral("1.1.0"), QStringLiteral("110"), QStringLiteral("beta"));
    // A beta target for a stable release is refused before any progress report, runtime call or
    // store access.
    EXPECT_THROW(drive(coordinator->prepareForRelaunch(
                     beta, true, [&](AppUpdatePreparationProgress) { reported = true; }, CancelToken())),
                 AppUpdateActivationStoreError);
    EXPECT_FALSE(reported);
    EXPECT_TRUE(m_runtime->calls.isEmpty());
    EXPECT_TRUE(m_store->calls.isEmpty());
}

TEST_F(ActivationCoordinator, ReusesOnlyAFailedRecordOfTheSameUpdate)
{
    m_runtime->statuses = {stoppedStatus()};
    AppUpdateActivationRecord failed = pending(kReleaseA, kReleaseB, true, true);
    failed.phase = Phase::activationFailed;
    failed.recoveryAttempts = 3;
    failed.lastErrorClass = QStringLiteral("assistant_stop_timeout");
    m_store->stored = failed;
    auto coordinator = this->coordinator(kReleaseA);

    // The failed record of the same target is reused: its id, creation time and attempt count
    // stay, its error class is cleared, and one save is made. assistantWasRunning keeps true even
    // though false is wished this time.
    const AppUpdateActivationRecord reused
        = drive(coordinator->prepareForRelaunch(kReleaseB, false, {}, CancelToken()));
    EXPECT_EQ(reused.updateID, failed.updateID);
    EXPECT_EQ(reused.createdAt, failed.createdAt);
    EXPECT_TRUE(reused.assistantWasRunning) << "the first attempt's account of the assistant holds";
    EXPECT_EQ(reused.recoveryAttempts, 3);
    EXPECT_EQ(reused.lastErrorClass, std::nullopt);
    EXPECT_EQ(reused.phase, Phase::assistantStopped);
    EXPECT_EQ(m_store->saves.size(), 1);

    // The same update in another phase, or another target, starts afresh.
    for (const auto& [phase, target] :
         {std::pair{Phase::glintHandoff, kReleaseB}, std::pair{Phase::activationFailed, kReleaseC}}) {
        AppUpdateActivationRecord other = failed;
        other.phase = phase;
        other.targetVersion = target.version;
        other.targetBuild = target.build;
        m_store->stored = other;
        const AppUpdateActivationRecord fresh
            = drive(coordinator->prepareForRelaunch(kReleaseB, false, {}, CancelToken()));
        EXPECT_NE(fresh.updateID, failed.updateID);
        EXPECT_FALSE(fresh.assistantWasRunning);
        EXPECT_EQ(fresh.recoveryAttempts, 0);
    }
}

TEST_F(ActivationCoordinator, AnAssistantThatNeverStopsIsPutBackAndTheRecordKeptUnlessVerified)
{
    // Each round starts from a fresh clock, store and runtime. Four running reads at pid 100 keep
    // the stop wait from ending. The fifth answer then repeats for good: either pid 200 at the
    // source, which verifies the restored assistant, or pid 100 again, which never does.
    for (const bool verifiedAsSource : {false, true}) {
        SCOPED_TRACE(verifiedAsSource);
        m_clock = std::make_shared<FakeClock>();
        m_store = std::make_shared<InMemoryActivationRecordStore>();
        m_runtime = std::make_shared<ScriptedRuntime>();
        m_runtime->statuses = {runningStatus(100, kReleaseA), runningStatus(100, kReleaseA),
                               runningStatus(100, kReleaseA), runningStatus(100, kReleaseA)};
        m_runtime->statuses.append(verifiedAsSource ? runningStatus(200, kReleaseA) : runningStatus(100, kReleaseA));
        auto coordinator = this->coordinator(kReleaseA);

        try {
            drive(coordinator->prepareForRelaunch(kReleaseB, true, {}, CancelToken()));
            ADD_FAILURE() << "did not time out";
        } catch (const AppUpdateCoordinatorError& error) {
            EXPECT_EQ(error.kind(), AppUpdateCoordinatorError::Kind::stopTimedOut);
        }
        // One status read before stopping, stopPollLimit while waiting with one sleep fewer,
        // then the verification after putting the assistant back.
        const qsizetype verificationReads = verifiedAsSource ? 1 : m_activationPollLimit;
        // Traced with a stop limit of 3 and an activation limit of 2: 1 + 3 + 1 = 5 reads when
        // verified, and 1 + 3 + 2 = 6 when not. Sleeps: 2 + 0 = 2, or 2 + 1 = 3.
        EXPECT_EQ(m_runtime->count("status"), 1 + m_stopPollLimit + verificationReads);
        EXPECT_EQ(m_runtime->calls.mid(0, 5), (QStringList{"status", "stop", "status", "status", "status"}));
        EXPECT_EQ(m_runtime->calls.value(5), "activate:running");
        EXPECT_EQ(qsizetype(sleeps().size()), (m_stopPollLimit - 1) + (verificationReads - 1));
        // A verified restore leaves no record behind. An unverified one keeps it as
        // activationFailed with assistant_stop_timeout, for a later recovery.
        if (verifiedAsSource) {
            EXPECT_EQ(m_store->stored, std::nullopt);
        } else {
            ASSERT_TRUE(m_store->stored);
            EXPECT_EQ(m_store->stored->phase, Phase::activationFailed);
            EXPECT_EQ(m_store->stored->lastErrorClass, "assistant_stop_timeout");
        }
    }
}

TEST_F(ActivationCoordinator, APreviousProcessStillAliveKeepsTheStopWaitGoing)
{
    // The second status already reads stopped, but m_alive reports the earlier pid 100 alive
    // twice. The wait continues until that pid is gone: 1 read before stopping and 3 while
    // waiting, 4 in all.
    m_runtime->statuses = {runningStatus(100, kReleaseA), stoppedStatus()};
    int alivePolls = 2;
    m_alive = [&](qint64 pid) {
        EXPECT_EQ(pid, 100);
        return alivePolls-- > 0;
    };
    auto coordinator = this->coordinator(kReleaseA);
    const AppUpdateActivationRecord record = drive(coordinator->prepareForRelaunch(kReleaseB, true, {}, CancelToken()));
    EXPECT_EQ(record.phase, Phase::assistantStopped);
    EXPECT_EQ(m_runtime->count("status"), 4);
}

TEST_F(ActivationCoordinator, ACallerCancelledMidWaitFailsAsARuntimeOperation)
{
    // A limit of 10 keeps the wait sleeping long enough to be cancelled during it.
    m_stopPollLimit = 10;
    m_runtime->statuses = {runningStatus(100, kReleaseA)};
    auto coordinator = this->coordinator(kReleaseA);
    CancelToken token;
    auto preparing = coordinator->prepareForRelaunch(kReleaseB, true, {}, token);
    // One pending sleep means the coordinator is inside its stop wait.
    ASSERT_TRUE(vesk::testing::processEventsUntil([&] { return m_clock->pendingSleeps() == 1; }));
    token.cancel();
    EXPECT_THROW(drive(preparing), CancellationError);
    ASSERT_TRUE(m_store->stored);
    // A cancellation is stored under runtime_operation_failed, and the assistant is put back once
    // before the error reaches the caller.
    EXPECT_EQ(m_store->stored->lastErrorClass, "runtime_operation_failed");
    EXPECT_EQ(m_runtime->count("activate:running"), 1);

    // A reconciliation under a cancelled token ends its wait the same way.
    PackagedServiceStatus stale = runningStatus(100, kReleaseA);
    stale.runtimeIdentityCurrent = false;
    m_runtime->statuses = {stale};
    CancelToken reconciling;
    auto reconciliation = coordinator->reconcileCurrentRuntime(true, reconciling);
    ASSERT_TRUE(vesk::testing::processEventsUntil([&] { return m_clock->pendingSleeps() == 1; }));
    reconciling.cancel();
    EXPECT_THROW(drive(reconciliation), CancellationError);
}

TEST_F(ActivationCoordinator, MarksOnlyTheStoredUpdateAsHandedOffAndRestoresWhenThatSaveFails)
{
    auto coordinator = this->coordinator(kReleaseA);
    AppUpdateActivationRecord stored = pending(kReleaseA, kReleaseB);
    stored.phase = Phase::activationFailed;
    stored.lastErrorClass = QStringLiteral("assistant_stop_timeout");
    m_store->stored = stored;

    // An id other than the stored one is refused without a save.
    EXPECT_THROW(drive(coordinator->markGlintHandoff(QUuid::createUuid())), AppUpdateCoordinatorError);
    EXPECT_TRUE(m_store->saves.isEmpty());

    // The matching record moves to glintHandoff and loses its error class.
    const AppUpdateActivationRecord marked = drive(coordinator->markGlintHandoff(stored.updateID));
    EXPECT_EQ(marked.phase, Phase::glintHandoff);
    EXPECT_EQ(marked.lastErrorClass, std::nullopt);
    EXPECT_EQ(m_store->stored, marked);

    m_runtime->statuses = {runningStatus(200, kReleaseA)};
    // When the save fails, the coordinator reactivates the assistant and reads one status. Pid 200
    // at release A verifies the source, so the record is removed and the save error reaches the
    // caller.
    m_store->saveFailures = {std::make_exception_ptr(AppUpdateActivationStoreError::atomicReplacementFailed(28))};
    EXPECT_THROW(drive(coordinator->markGlintHandoff(stored.updateID)), AppUpdateActivationStoreError);
    EXPECT_EQ(m_runtime->calls, (QStringList{"activate:running", "status"}));
    EXPECT_EQ(m_store->stored, std::nullopt) << "restored and verified as the source";
}

TEST_F(ActivationCoordinator, SuppressesResumeOnlyWhenTheRecordWouldStartTheAssistant)
{
    auto coordinator = this->coordinator(kReleaseA);
    // With no stored record there is nothing to suppress.
    EXPECT_EQ(coordinator->suppressAssistantResumeAfterSignOut(), std::nullopt);

    const AppUpdateActivationRecord notRunning = pending(kReleaseA, kReleaseB, true, false);
    m_store->stored = notRunning;
    // A record that would not start the assistant is returned unchanged, and no save is made.
    EXPECT_EQ(coordinator->suppressAssistantResumeAfterSignOut(), notRunning);
    EXPECT_TRUE(m_store->saves.isEmpty());

    m_store->stored = pending(kReleaseA, kReleaseB, true, true);
    // Advancing the clock shows that updatedAt is stamped from the clock at suppression.
    m_clock->advance(5s);
    const auto suppressed = coordinator->suppressAssistantResumeAfterSignOut();
    ASSERT_TRUE(suppressed);
    EXPECT_FALSE(suppressed->assistantWasRunning);
    EXPECT_EQ(suppressed->updatedAt, m_clock->now());
    EXPECT_EQ(m_store->stored, suppressed);
}

// Recovery after a relaunch.

TEST_F(ActivationCoordinator, CompletesAtTheTargetAndAnswersTheSettledUpdateFromMemory)
{
    const AppUpdateActivationRecord stored = pending(kReleaseA, kReleaseB);
    m_store->stored = stored;
    // The first status shows pid 100, the daemon from before the update, so it is not yet
    // verified. The second, pid 200 at release B, completes the update, which is reported through
    // record and then removed from the store.
    m_runtime->statuses = {runningStatus(100, kReleaseB), runningStatus(200, kReleaseB)};
    auto coordinator = this->coordinator(kReleaseB);

    const AppUpdateActivationOutcome outcome = drive(coordinator->recoverAfterLaunch(std::nullopt));
    ASSERT_EQ(outcome.kind(), Kind::completed);
    EXPECT_EQ(outcome.record()->recoveryAttempts, 1);
    EXPECT_EQ(outcome.record()->phase, Phase::recoveringAfterRelaunch);
    EXPECT_EQ(m_runtime->calls, (QStringList{"activate:running", "status", "status", "record"}));
    EXPECT_EQ(m_runtime->recorded, QList{*outcome.record()});
    EXPECT_EQ(m_store->stored, std::nullopt);

    // The settled outcome is kept by update id, so asking again with that id answers from memory.
    const qsizetype loads = m_store->calls.count("load");
    EXPECT_EQ(drive(coordinator->recoverAfterLaunch(stored.updateID)), outcome);
    EXPECT_EQ(m_store->calls.count("load"), loads) << "answered without reading the store";

    // Without an id the store is read, and it is empty. The remembered outcome for the id stays.
    EXPECT_EQ(drive(coordinator->recoverAfterLaunch(std::nullopt)), AppUpdateActivationOutcome::noPendingUpdate());
    EXPECT_EQ(drive(coordinator->recoverAfterLaunch(stored.updateID)), outcome) << "no pending update settles nothing";

    // A new preparation forgets the settled update.
    m_runtime->statuses = {stoppedStatus()};
    // A new preparation clears the memory. The store is emptied so only memory could have
    // answered.
    drive(coordinator->prepareForRelaunch(kReleaseC, false, {}, CancelToken()));
    m_store->stored.reset();
    EXPECT_EQ(drive(coordinator->recoverAfterLaunch(stored.updateID)), AppUpdateActivationOutcome::noPendingUpdate());
}

TEST_F(ActivationCoordinator, SignOutSuppressionForgetsTheSettledUpdate)
{
    // The record says not installed, and the status agrees, so recovery completes without any
    // activation.
    const AppUpdateActivationRecord stored = pending(kReleaseA, kReleaseB, false, false);
    m_store->stored = stored;
    m_runtime->statuses = {notInstalledStatus()};
    auto coordinator = this->coordinator(kReleaseB);
    EXPECT_EQ(drive(coordinator->recoverAfterLaunch(std::nullopt)).kind(), Kind::completed);
    EXPECT_TRUE(m_runtime->calls.filter("activate").isEmpty()) << "an assistant that was not installed stays so";

    m_store->stored = pending(kReleaseA, kReleaseC, true, true);
    // Suppressing resume after sign-out also clears the remembered outcome.
    coordinator->suppressAssistantResumeAfterSignOut();
    m_store->stored.reset();
    EXPECT_EQ(drive(coordinator->recoverAfterLaunch(stored.updateID)), AppUpdateActivationOutcome::noPendingUpdate());
}

TEST_F(ActivationCoordinator, RetriesEachDelayCountingAttemptsAndFailsWithTheLastClass)
{
    // Five delays give five attempts, counted on top of the stored 2, for 7. Each attempt
    // activates and reads twice with a 250ms sleep between reads, then waits the next delay. The
    // 0s delay adds no sleep, which gives the nine sleeps listed.
    m_retryDelays = {0s, 1s, 2s, 4s, 8s};
    AppUpdateActivationRecord stored = pending(kReleaseA, kReleaseB);
    stored.recoveryAttempts = 2;
    m_store->stored = stored;
    m_runtime->statuses = {stoppedStatus()};
    auto coordinator = this->coordinator(kReleaseB);

    const AppUpdateActivationOutcome outcome = drive(coordinator->recoverAfterLaunch(std::nullopt));
    ASSERT_EQ(outcome.kind(), Kind::failed);
    EXPECT_EQ(outcome.errorClass(), "activation_verification_failed");
    EXPECT_EQ(outcome.record()->recoveryAttempts, 7);
    EXPECT_EQ(m_runtime->count("activate:running"), 5);
    EXPECT_EQ(sleeps(), (std::vector<std::chrono::milliseconds>{250ms, 1s, 250ms, 2s, 250ms, 4s, 250ms, 8s, 250ms}));
    EXPECT_EQ(m_store->stored, outcome.record());
    EXPECT_EQ(m_store->stored->phase, Phase::activationFailed);

    // Not settled: the driver's retry recovers the same record again and goes on counting.
    m_runtime->statuses = {runningStatus(200, kReleaseB)};
    const AppUpdateActivationOutcome retried = drive(coordinator->recoverAfterLaunch(stored.updateID));
    EXPECT_EQ(retried.kind(), Kind::completed);
    EXPECT_EQ(retried.record()->recoveryAttempts, 8);
}

TEST_F(ActivationCoordinator, AFailedReportFailsTheAttemptAndTheNextActivatesAgain)
{
    m_retryDelays = {0s, 1s};
    m_store->stored = pending(kReleaseA, kReleaseB);
    m_runtime->statuses = {runningStatus(200, kReleaseB)};
    // The first report fails, so that attempt fails, and after the delay a second attempt
    // activates again. The completed record keeps runtime_operation_failed as its last error.
    m_runtime->recordFailures = {commandFailure()};
    auto coordinator = this->coordinator(kReleaseB);

    const AppUpdateActivationOutcome outcome = drive(coordinator->recoverAfterLaunch(std::nullopt));
    ASSERT_EQ(outcome.kind(), Kind::completed);
    EXPECT_EQ(m_runtime->calls,
              (QStringList{"activate:running", "status", "record", "activate:running", "status", "record"}));
    EXPECT_EQ(outcome.record()->recoveryAttempts, 2);
    EXPECT_EQ(outcome.record()->lastErrorClass, "runtime_operation_failed");
    EXPECT_EQ(m_store->stored, std::nullopt);
}

TEST_F(ActivationCoordinator, ConcurrentRecoveriesShareOneRun)
{
    m_store->stored = pending(kReleaseA, kReleaseB);
    m_runtime->statuses = {runningStatus(100, kReleaseB), runningStatus(200, kReleaseB)};
    auto coordinator = this->coordinator(kReleaseB);

    // Both recoveries start before either is driven. They share one load and one activation and
    // end with equal outcomes.
    auto first = coordinator->recoverAfterLaunch(std::nullopt);
    auto second = coordinator->recoverAfterLaunch(m_store->stored->updateID);
    const AppUpdateActivationOutcome a = drive(first);
    const AppUpdateActivationOutcome b = drive(second);
    EXPECT_EQ(a.kind(), Kind::completed);
    EXPECT_EQ(a, b);
    EXPECT_EQ(m_store->calls.count("load"), 1);
    EXPECT_EQ(m_runtime->count("activate:running"), 1);
}

TEST_F(ActivationCoordinator, RestoresTheSourceWhenTheUpdateDidNotTake)
{
    const AppUpdateActivationRecord stored = pending(kReleaseA, kReleaseB);
    m_store->stored = stored;
    // The app runs as the source release A again, and pid 200 at A verifies the source, so the
    // source is restored and the record removed.
    m_runtime->statuses = {runningStatus(200, kReleaseA)};
    auto coordinator = this->coordinator(kReleaseA);

    EXPECT_EQ(drive(coordinator->recoverAfterLaunch(std::nullopt)), AppUpdateActivationOutcome::restoredSource(stored));
    EXPECT_EQ(m_runtime->calls, (QStringList{"activate:running", "status"}));
    EXPECT_EQ(m_store->stored, std::nullopt);
}

TEST_F(ActivationCoordinator, KeepsTheRecordWithoutACommandWhenNeitherReleaseRuns)
{
    m_store->stored = pending(kReleaseA, kReleaseB);
    // The running release C is neither source nor target. The record is kept as waiting, with no
    // runtime call.
    auto coordinator = this->coordinator(kReleaseC);

    const AppUpdateActivationOutcome outcome = drive(coordinator->recoverAfterLaunch(std::nullopt));
    ASSERT_EQ(outcome.kind(), Kind::waitingForExpectedBundle);
    EXPECT_EQ(outcome.record()->lastErrorClass, "bundle_identity_mismatch");
    EXPECT_EQ(outcome.record()->phase, Phase::activationFailed);
    EXPECT_EQ(m_store->stored, outcome.record());
    EXPECT_TRUE(m_runtime->calls.isEmpty());

    drive(coordinator->recoverAfterLaunch(outcome.updateID()));
    // A waiting outcome is not remembered, so the next call loads the store again.
    EXPECT_EQ(m_store->calls.count("load"), 2) << "a waiting outcome does not settle the update";
}

TEST_F(ActivationCoordinator, AnUnreadableRecordGivesADiagnosticOutcomeAndStaysOnDisk)
{
    QTemporaryDir home;
    const QString path = home.path() + QStringLiteral("/update-activation.json");
    // An unsupported schema version. The outcome's record is built from the current release as
    // both source and target, and the file is left byte for byte.
    const QByteArray bytes = R"({"schema_version": 2, "phase": "later"})";
    writeTestFile(path, bytes);
    const auto coordinator = std::make_shared<AppUpdateActivationCoordinator>(
        kReleaseB, true, std::make_shared<AppUpdateActivationRecordStore>(path), ScriptedRuntime::service(m_runtime),
        AppUpdateActivationCoordinatorOptions(1, 1, 250ms, {0s}, m_clock));

    const AppUpdateActivationOutcome outcome = drive(coordinator->recoverAfterLaunch(std::nullopt));
    ASSERT_EQ(outcome.kind(), Kind::failed);
    EXPECT_EQ(outcome.errorClass(), "unsupported_schema");
    EXPECT_EQ(outcome.record()->sourceIdentity(), kReleaseB);
    EXPECT_EQ(outcome.record()->targetIdentity(), kReleaseB);
    EXPECT_EQ(outcome.record()->phase, Phase::activationFailed);
    EXPECT_EQ(outcome.record()->lastErrorClass, "unsupported_schema");
    EXPECT_TRUE(m_runtime->calls.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

TEST_F(ActivationCoordinator, VerifiesTheAssistantAgainstTheRecordAndTheDaemonsRelease)
{
    // A limit of 1 gives each case exactly one status read.
    m_activationPollLimit = 1;
    struct Case {
        const char* name;
        bool installed;
        bool running;
        PackagedServiceStatus status;
        bool complete;
    };
    auto with = [](PackagedServiceStatus status, const std::function<void(PackagedServiceStatus&)>& change) {
        change(status);
        return status;
    };
    const PackagedServiceStatus fresh = runningStatus(200, kReleaseB);
    // Completion needs a daemon other than the recorded pid 100, running the target release with
    // its channel. Runtime identity and launch spec must be reported, while enabled may be absent
    // but not false. A recorded stopped assistant must have no live daemon, and an assistant
    // recorded as not installed must still be absent.
    const Case cases[] = {
        {"new_daemon_at_target", true, true, fresh, true},
        {"same_daemon_as_before", true, true, runningStatus(100, kReleaseB), false},
        {"daemon_of_the_source", true, true, runningStatus(200, kReleaseA), false},
        {"no_release_channel", true, true,
         with(fresh, [](auto& s) { s.daemonRuntime->identity->releaseChannel.reset(); }), false},
        {"identity_current_absent", true, true, with(fresh, [](auto& s) { s.runtimeIdentityCurrent.reset(); }), false},
        {"launch_spec_absent", true, true, with(fresh, [](auto& s) { s.launchSpecCurrent.reset(); }), false},
        {"enabled_absent", true, true, with(fresh, [](auto& s) { s.enabled.reset(); }), true},
        {"disabled", true, true, with(fresh, [](auto& s) { s.enabled = false; }), false},
        {"daemon_without_pid", true, true, with(fresh, [](auto& s) { s.daemonRuntime->pid.reset(); }), false},
        {"stopped_as_recorded", true, false, stoppedStatus(), true},
        {"stopped_but_daemon_alive", true, false,
         with(stoppedStatus(),
              [](auto& s) {
                  s.daemonRuntime.emplace();
                  s.daemonRuntime->processAlive = true;
              }),
         false},
        {"not_installed_as_recorded", false, false, notInstalledStatus(), true},
        {"installed_though_it_was_not", false, false, stoppedStatus(), false},
    };
    for (const Case& c : cases) {
        m_store->stored = pending(kReleaseA, kReleaseB, c.installed, c.running);
        m_runtime->statuses = {c.status};
        const AppUpdateActivationOutcome outcome
            = drive(this->coordinator(kReleaseB)->recoverAfterLaunch(std::nullopt));
        EXPECT_EQ(outcome.kind(), c.complete ? Kind::completed : Kind::failed) << c.name;
    }

    // A runtime that is not this release's own is never verified, without reading a status.
    m_store->stored = pending(kReleaseA, kReleaseB);
    m_runtime->calls.clear();
    m_runtime->statuses = {fresh};
    // With bundled false the coordinator still activates, then fails verification without reading
    // a status.
    const AppUpdateActivationOutcome unbundled
        = drive(this->coordinator(kReleaseB, false)->recoverAfterLaunch(std::nullopt));
    EXPECT_EQ(unbundled.errorClass(), "activation_verification_failed");
    EXPECT_EQ(m_runtime->calls, QStringList{"activate:running"});
}

// Reconciliation outside an update.

TEST_F(ActivationCoordinator, ReconcilesTheRuntimeWithTheRunningRelease)
{
    using Outcome = AppUpdateRuntimeReconciliationOutcome;
    auto coordinator = this->coordinator(kReleaseB);
    auto reconcile = [&](std::optional<bool> desired) {
        return drive(coordinator->reconcileCurrentRuntime(desired, CancelToken()));
    };

    m_runtime->statuses = {notInstalledStatus()};
    // Nothing is installed, so nothing is repaired or started.
    EXPECT_EQ(reconcile(true), Outcome::notInstalled());

    PackagedServiceStatus stopped = stoppedStatus();
    stopped.launchSpecCurrent.reset(); // not reported stale
    m_runtime->statuses = {stopped};
    // An absent launch-spec flag is not taken as stale, and a stopped assistant is left stopped
    // even when running is wished.
    EXPECT_EQ(reconcile(true), Outcome::current(stopped)) << "a stopped assistant is not started";

    PackagedServiceStatus stale = runningStatus(100, kReleaseA);
    stale.runtimeIdentityCurrent = false;
    const PackagedServiceStatus restarted = runningStatus(200, kReleaseB);
    // A stale identity leads to activation. The next read still shows daemon 100 at release A, and
    // the one after shows daemon 200 at release B, which is the repaired result.
    m_runtime->statuses = {stale, runningStatus(100, kReleaseA), restarted};
    m_runtime->calls.clear();
    EXPECT_EQ(reconcile(std::nullopt), Outcome::repaired(restarted));
    EXPECT_EQ(m_runtime->calls, (QStringList{"status", "activate:running", "status", "status"}));

    // Stopped on purpose: repaired once the daemon is gone.
    PackagedServiceStatus staleStopped = stoppedStatus();
    staleStopped.launchSpecCurrent = false;
    // A stale launch spec with stopping wished activates it stopped, and the repair holds once a
    // status shows no daemon.
    m_runtime->statuses = {staleStopped, stoppedStatus()};
    m_runtime->calls.clear();
    EXPECT_EQ(reconcile(false), Outcome::repaired(stoppedStatus()));
    EXPECT_EQ(m_runtime->calls, (QStringList{"status", "activate:stopped", "status"}));

    // The same daemon, or one that never reports a pid, never shows a repaired runtime.
    PackagedServiceStatus anonymous = runningStatus(100, kReleaseB);
    anonymous.daemonRuntime->pid.reset();
    anonymous.runtimeIdentityCurrent = false;
    PackagedServiceStatus anonymousCurrent = anonymous;
    anonymousCurrent.runtimeIdentityCurrent = true;
    // First case: after the stale status the daemon is still pid 100. Second case: a daemon
    // without a pid, later marked current. Either way no new daemon can be shown, so verification
    // fails.
    for (const PackagedServiceStatus& after : {runningStatus(100, kReleaseA), anonymousCurrent}) {
        m_runtime->statuses = {after.daemonRuntime->pid ? stale : anonymous, after};
        try {
            reconcile(true);
            ADD_FAILURE() << "repaired";
        } catch (const AppUpdateCoordinatorError& error) {
            EXPECT_EQ(error.kind(), AppUpdateCoordinatorError::Kind::verificationFailed);
        }
    }

    // A failing status read reaches the caller as the runtime's own error.
    m_runtime->statuses = {ScriptedRuntime::Answer(commandFailure())};
    EXPECT_THROW(reconcile(true), VeskShellError);
    EXPECT_TRUE(m_store->calls.isEmpty()) << "a reconciliation never touches the record";
}
