/*
 * Moves the background assistant across an app update by way of a persisted activation record.
 * prepareForRelaunch reads the service status, writes a record naming the current and target
 * releases and whether the assistant was installed, should run and under which pid, then stops it
 * and marks the record stopped; markGlintHandoff advances that same record by its ID. After the
 * next launch, recoverAfterLaunch loads the record and, depending on whether this process is the
 * target or the source release, reactivates and polls until the status proves the expected release
 * runs. On success it deletes the record; otherwise it leaves it marked failed.
 * reconcileCurrentRuntime repairs an installed assistant outside any update, and every wait is a
 * status poll bounded by the option limits.
 */
#include "VeskShellCore/update/AppUpdateActivationCoordinator.h"

#include "VeskShellCore/runtime/VeskAssistantRunningIntent.h"
#include "VeskShellCore/update/AppUpdateCoordinatorError.h"

namespace vesk {

namespace {

// Written into every new record, the diagnostic one included.
constexpr qint64 kSchemaVersion = 1;
// Class for any exception that is neither a coordinator error nor a store error.
const QString kRuntimeOperationFailed = QStringLiteral("runtime_operation_failed");

// The assistant counts as active if the service is loaded or running, or if the daemon reports a
// live process; prepareForRelaunch stops it only when this holds.
bool isActive(const PackagedServiceStatus& status)
{
    return status.loaded || status.running || (status.daemonRuntime && status.daemonRuntime->processAlive);
}

// The daemon's own pid when it reports one, else the service's.
std::optional<qint64> knownPID(const PackagedServiceStatus& status)
{
    if (status.daemonRuntime && status.daemonRuntime->pid)
        return status.daemonRuntime->pid;
    return status.pid;
}

std::optional<qint64> daemonPID(const PackagedServiceStatus& status)
{
    // Unlike knownPID, this never falls back to the service pid, so restart checks compare daemon
    // pids only.
    return status.daemonRuntime ? status.daemonRuntime->pid : std::nullopt;
}

// Version, build and channel must all match, so the same version on another build counts as a
// different release.
bool sameRelease(const AppUpdateReleaseIdentity& a, const AppUpdateReleaseIdentity& b)
{
    return a.version == b.version && a.build == b.build && a.channel == b.channel;
}

} // namespace

AppUpdateActivationCoordinator::AppUpdateActivationCoordinator(AppUpdateReleaseIdentity currentIdentity,
                                                               bool runtimeIsBundledWithCurrentApp,
                                                               std::shared_ptr<AppUpdateActivationRecordStoring> store,
                                                               AppUpdateActivationService service,
                                                               AppUpdateActivationCoordinatorOptions options)
    : m_currentIdentity(std::move(currentIdentity)),
      m_runtimeIsBundledWithCurrentApp(runtimeIsBundledWithCurrentApp),
      m_store(store ? std::move(store) : std::make_shared<AppUpdateActivationRecordStore>()),
      m_service(std::move(service)),
      m_options(std::move(options))
{}

std::optional<AppUpdateActivationRecord> AppUpdateActivationCoordinator::pendingRecord()
{
    // Read from the store on each call with no caching; a store exception reaches the caller.
    return m_store->load();
}

std::optional<AppUpdateActivationRecord> AppUpdateActivationCoordinator::suppressAssistantResumeAfterSignOut()
{
    std::optional<AppUpdateActivationRecord> record = m_store->load();
    // With no record, or one that already would not resume the assistant, the record is returned
    // without saving.
    if (!record || !record->assistantWasRunning)
        return record;
    record->assistantWasRunning = false;
    record->updatedAt = m_options.now();
    m_store->save(*record);
    // A later recoverAfterLaunch for this update must not answer from an outcome computed before
    // this change.
    m_lastSettledRecoveryOutcome.reset();
    return record;
}

QCoro::Task<AppUpdateActivationRecord>
AppUpdateActivationCoordinator::prepareForRelaunch(AppUpdateReleaseIdentity target, std::optional<bool> desiredRunning,
                                                   ProgressHandler progress, CancelToken token)
{
    // The strong reference keeps the coordinator alive across every suspension in this coroutine.
    const auto self = shared_from_this();
    // An update never changes channel: the record keeps one channel for both releases.
    if (target.channel != m_currentIdentity.channel)
        throw AppUpdateActivationStoreError::invalidRecord();
    // A new preparation makes any cached recovery outcome stale.
    m_lastSettledRecoveryOutcome.reset();
    if (progress)
        progress(AppUpdatePreparationProgress::preparing);

    auto reading = m_service.status();
    const PackagedServiceStatus status = co_await reading;
    // Status is read once: wasActive decides whether to stop, and shouldRun decides what the new
    // record asks recovery to restore.
    const bool wasActive = isActive(status);
    const bool shouldRun = VeskAssistantRunningIntent::resolve(status, desiredRunning);
    const QDateTime now = m_options.now();

    const std::optional<AppUpdateActivationRecord> stored = m_store->load();
    AppUpdateActivationRecord working;
    // A retry of a failed update keeps the first attempt's account of the assistant, so it
    // is still restored as it was before any attempt.
    if (stored && sameRelease(stored->sourceIdentity(), m_currentIdentity)
        && sameRelease(stored->targetIdentity(), target)
        && stored->phase == AppUpdateActivationPhase::activationFailed) {
        working = *stored;
    } else {
        // A fresh attempt gets a new random update ID, phase preparingRelaunch, zero recovery
        // attempts and no error. This save sits outside the try, so if it throws, nothing has been
        // stopped and the error reaches the caller unchanged.
        working = AppUpdateActivationRecord(kSchemaVersion, QUuid::createUuid(), m_currentIdentity, target,
                                            status.installed, shouldRun, knownPID(status),
                                            AppUpdateActivationPhase::preparingRelaunch, now, now, 0, std::nullopt);
        m_store->save(working);
    }

    std::exception_ptr failure;
    try {
        // An assistant that is already idle is not stopped, but the record still moves to
        // assistantStopped.
        if (wasActive) {
            if (progress)
                progress(AppUpdatePreparationProgress::stoppingAssistant);
            auto stopping = m_service.stop();
            co_await stopping;
            // Waits on the pid seen before the stop, the daemon's first, and throws stopTimedOut
            // after stopPollLimit polls; 120 polls 250 ms apart sleep 119 times, about 29.75 s.
            auto stopped = waitUntilStopped(knownPID(status), token);
            co_await stopped;
        }
        working.phase = AppUpdateActivationPhase::assistantStopped;
        working.updatedAt = m_options.now();
        working.lastErrorClass.reset();
        // A failure to save this phase also takes the restore path below.
        m_store->save(working);
        co_return working;
    } catch (const std::exception&) {
        failure = std::current_exception();
    }

    const QString errorClass = classify(failure);
    // Saved as activationFailed, so a retry between the same two releases reuses this record.
    markFailed(working, errorClass);
    if (wasActive) {
        // Put the assistant back as it was; the caller hears only of the original failure.
        try {
            auto activating = m_service.activate(working.assistantWasRunning);
            co_await activating;
            // Verification is against the source release, which is this process. If verified, the
            // record is deleted and the failed update leaves nothing for the next launch; if not,
            // the failed record stays.
            auto verifying = waitForVerifiedState(working, ExpectedRecordIdentity::source, token);
            if (co_await verifying) {
                try {
                    m_store->deleteRecord(working.updateID);
                } catch (const std::exception&) {}
            }
        } catch (const std::exception&) {}
    }
    std::rethrow_exception(failure);
}

QCoro::Task<AppUpdateActivationRecord> AppUpdateActivationCoordinator::markGlintHandoff(QUuid updateID)
{
    const auto self = shared_from_this();
    const std::optional<AppUpdateActivationRecord> stored = m_store->load();
    // Only the record from prepareForRelaunch for this exact update may be handed off.
    if (!stored || stored->updateID != updateID)
        throw AppUpdateCoordinatorError(AppUpdateCoordinatorError::Kind::missingActivationRecord);
    AppUpdateActivationRecord record = *stored;
    record.phase = AppUpdateActivationPhase::glintHandoff;
    record.updatedAt = m_options.now();
    record.lastErrorClass.reset();

    std::exception_ptr failure;
    try {
        // This save is the whole handoff; it sits inside the try so that its failure triggers the
        // restore below.
        m_store->save(record);
        co_return record;
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    // The framework will not be told to install, so the assistant must not stay stopped.
    auto restoring = restoreSource(record, CancelToken());
    co_await restoring;
    std::rethrow_exception(failure);
}

QCoro::Task<AppUpdateActivationOutcome>
AppUpdateActivationCoordinator::recoverAfterLaunch(std::optional<QUuid> expectedUpdateID)
{
    const auto self = shared_from_this();
    // Everything up to storing the new handle runs without suspending, so two callers can
    // never both start a recovery.
    if (m_activeRecoveryTask) {
        // Copied to a local so the await still has a handle after the starting caller resets the
        // member.
        const TaskHandle<AppUpdateActivationOutcome> running = *m_activeRecoveryTask;
        auto joined = running.value();
        co_return co_await joined;
    }
    // Only an outcome for the same update ID is answered from the cache; a call with no expected
    // ID always joins or starts a recovery.
    if (expectedUpdateID && m_lastSettledRecoveryOutcome
        && m_lastSettledRecoveryOutcome->updateID() == expectedUpdateID) {
        // Copied first: QCoro moves from what co_return is given.
        AppUpdateActivationOutcome settled = *m_lastSettledRecoveryOutcome;
        co_return settled;
    }

    // A task of its own, so that a caller that stops waiting leaves it to settle.
    const TaskHandle<AppUpdateActivationOutcome> started = startTask(&runRecovery, self);
    m_activeRecoveryTask = started;
    auto ended = started.value();
    const AppUpdateActivationOutcome outcome = co_await ended;
    // Cleared only when the task ends, so calls made during the run join it instead of starting
    // another.
    m_activeRecoveryTask.reset();
    // Outcomes that do not settle the update are not cached, so the next call tries again.
    if (outcome.settlesUpdate())
        m_lastSettledRecoveryOutcome = outcome;
    co_return outcome;
}

QCoro::Task<AppUpdateActivationOutcome>
AppUpdateActivationCoordinator::runRecovery(CancelToken token, std::shared_ptr<AppUpdateActivationCoordinator> self)
{
    // Static so that the coroutine frame owns self rather than borrowing this.
    auto recovery = self->performRecoveryAfterLaunch(std::move(token));
    co_return co_await recovery;
}

QCoro::Task<AppUpdateActivationOutcome> AppUpdateActivationCoordinator::performRecoveryAfterLaunch(CancelToken token)
{
    std::optional<AppUpdateActivationRecord> stored;
    try {
        stored = m_store->load();
    } catch (const std::exception&) {
        // The unreadable file stays for whoever can tell what it is.
        const QString errorClass = classify(std::current_exception());
        // The outcome carries a record built by diagnosticRecord; the stored one is neither
        // deleted nor overwritten.
        co_return AppUpdateActivationOutcome::failed(diagnosticRecord(errorClass), errorClass);
    }
    if (!stored)
        co_return AppUpdateActivationOutcome::noPendingUpdate();

    // The target first: a record whose source and target are both this release recovers.
    if (sameRelease(stored->targetIdentity(), m_currentIdentity)) {
        auto recovering = recoverTarget(*stored, token);
        co_return co_await recovering;
    }
    if (sameRelease(stored->sourceIdentity(), m_currentIdentity)) {
        auto restoring = restoreSource(*stored, token);
        co_return co_await restoring;
    }
    // Neither release runs: keep the record for a later launch of the expected one.
    AppUpdateActivationRecord record = *stored;
    // For example, a record for an update between two other releases is marked failed with
    // bundle_identity_mismatch and saved, not deleted.
    markFailed(record, QStringLiteral("bundle_identity_mismatch"));
    co_return AppUpdateActivationOutcome::waitingForExpectedBundle(record);
}

QCoro::Task<AppUpdateActivationOutcome> AppUpdateActivationCoordinator::recoverTarget(AppUpdateActivationRecord record,
                                                                                      CancelToken token)
{
    // Marks recovery as in progress before the first attempt; the quiet save means a store that
    // cannot write does not stop recovery.
    record.phase = AppUpdateActivationPhase::recoveringAfterRelaunch;
    record.updatedAt = m_options.now();
    record.lastErrorClass.reset();
    saveQuietly(record);

    // One attempt per delay. Delays of 0, 1, 2, 4 and 8 s give five attempts, and the first does
    // not sleep because a zero delay is skipped.
    const std::vector<std::chrono::milliseconds> delays = m_options.retryDelays;
    // The options constructor never leaves this list empty, but a field assigned afterwards can.
    if (delays.empty())
        co_return AppUpdateActivationOutcome::failed(record, QStringLiteral("activation_failed"));

    QString errorClass;
    for (std::size_t attempt = 0; attempt < delays.size(); ++attempt) {
        if (attempt > 0) {
            // markFailed set activationFailed after the previous attempt, so the phase goes back
            // to recovering for this one.
            record.phase = AppUpdateActivationPhase::recoveringAfterRelaunch;
            saveQuietly(record);
        }
        std::exception_ptr failure;
        try {
            if (delays[attempt] > std::chrono::milliseconds::zero()) {
                auto pause = m_options.sleep(delays[attempt], token);
                co_await pause;
            }
            // Counted and saved before activating, with a save that can throw, so a store failure
            // fails this attempt.
            record.recoveryAttempts += 1;
            record.updatedAt = m_options.now();
            m_store->save(record);
            // For an assistant that was not installed there is no activation; verification then
            // only requires it to be uninstalled.
            if (record.assistantWasInstalled) {
                auto activating = m_service.activate(record.assistantWasRunning);
                co_await activating;
            }
            auto verifying = waitForVerifiedState(record, ExpectedRecordIdentity::target, token);
            if (!co_await verifying)
                throw AppUpdateCoordinatorError(AppUpdateCoordinatorError::Kind::verificationFailed);
            // Reported before deletion, so a failing report fails the attempt and keeps the
            // record.
            auto reporting = m_service.recordOutcome(record);
            co_await reporting;
            m_store->deleteRecord(record.updateID);
            co_return AppUpdateActivationOutcome::completed(record);
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        // Each failed attempt overwrites the class, so the returned failure carries the last
        // attempt's class.
        errorClass = classify(failure);
        markFailed(record, errorClass);
    }
    co_return AppUpdateActivationOutcome::failed(record, errorClass);
}

QCoro::Task<AppUpdateActivationOutcome> AppUpdateActivationCoordinator::restoreSource(AppUpdateActivationRecord record,
                                                                                      CancelToken token)
{
    std::exception_ptr failure;
    try {
        if (record.assistantWasInstalled) {
            // The same activation as recoverTarget, but with a single attempt and no report to the
            // service.
            auto activating = m_service.activate(record.assistantWasRunning);
            co_await activating;
        }
        auto verifying = waitForVerifiedState(record, ExpectedRecordIdentity::source, token);
        if (!co_await verifying)
            throw AppUpdateCoordinatorError(AppUpdateCoordinatorError::Kind::verificationFailed);
        // A deletion failure lands in the catch and yields a failed outcome with the record marked
        // failed.
        m_store->deleteRecord(record.updateID);
        co_return AppUpdateActivationOutcome::restoredSource(record);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    const QString errorClass = classify(failure);
    markFailed(record, errorClass);
    co_return AppUpdateActivationOutcome::failed(record, errorClass);
}

QCoro::Task<AppUpdateRuntimeReconciliationOutcome>
AppUpdateActivationCoordinator::reconcileCurrentRuntime(std::optional<bool> desiredRunning, CancelToken token)
{
    const auto self = shared_from_this();
    auto reading = m_service.status();
    const PackagedServiceStatus status = co_await reading;
    // With nothing installed there is nothing to repair, and no other check runs.
    if (!status.installed)
        co_return AppUpdateRuntimeReconciliationOutcome::notInstalled();

    // A stopped assistant that is otherwise in order is left stopped whatever is desired.
    const bool current = status.plistValid && status.launchSpecCurrent.value_or(true)
                         && status.doctor.requiredPlatformToolsReady()
                         && (!status.running || status.runtimeIdentityCurrent.value_or(true));
    if (current)
        co_return AppUpdateRuntimeReconciliationOutcome::current(status);

    const bool shouldRun = VeskAssistantRunningIntent::resolve(status, desiredRunning);
    auto activating = m_service.activate(shouldRun);
    co_await activating;
    // Passes the daemon pid seen before activating, so a running result must come from a different
    // process.
    auto waiting = waitForCurrentRuntime(shouldRun, daemonPID(status), token);
    const std::optional<PackagedServiceStatus> repaired = co_await waiting;
    // Running out of activationPollLimit polls throws rather than returning an outcome.
    if (!repaired)
        throw AppUpdateCoordinatorError(AppUpdateCoordinatorError::Kind::verificationFailed);
    co_return AppUpdateRuntimeReconciliationOutcome::repaired(*repaired);
}

QCoro::Task<bool> AppUpdateActivationCoordinator::waitForVerifiedState(AppUpdateActivationRecord record,
                                                                       ExpectedRecordIdentity expected,
                                                                       CancelToken token)
{
    const AppUpdateReleaseIdentity expectedIdentity
        = expected == ExpectedRecordIdentity::target ? record.targetIdentity() : record.sourceIdentity();
    // If this release is not the expected one, or the runtime is not bundled with it, no status
    // could pass, so the method fails without polling.
    if (!sameRelease(expectedIdentity, m_currentIdentity) || !m_runtimeIsBundledWithCurrentApp)
        co_return false;
    // Sleeps between polls but not after the last: 20 polls 250 ms apart sleep 19 times, about
    // 4.75 s.
    for (qint64 poll = 1; poll <= m_options.activationPollLimit; ++poll) {
        auto reading = m_service.status();
        const PackagedServiceStatus status = co_await reading;
        if (activationComplete(record, status, expectedIdentity))
            co_return true;
        if (poll < m_options.activationPollLimit) {
            auto pause = m_options.sleep(m_options.pollInterval, token);
            co_await pause;
        }
    }
    co_return false;
}

QCoro::Task<std::optional<PackagedServiceStatus>>
AppUpdateActivationCoordinator::waitForCurrentRuntime(bool shouldRun, std::optional<qint64> previousPID,
                                                      CancelToken token)
{
    for (qint64 poll = 1; poll <= m_options.activationPollLimit; ++poll) {
        auto reading = m_service.status();
        const PackagedServiceStatus status = co_await reading;
        // Unlike the current test of a reconciliation, the wait needs a launch-agent
        // definition known to be current and, to run, a daemon that was restarted.
        bool current = status.installed && status.plistValid && status.launchSpecCurrent.value_or(false);
        if (shouldRun) {
            const std::optional<qint64> pid = daemonPID(status);
            // With previous pid 42, a reported 57 is new, 42 is not, and no reported pid counts as
            // new because the old daemon is gone. With no previous pid, only a reported pid
            // counts.
            const bool newProcess = pid ? pid != previousPID : previousPID.has_value();
            current = current && status.running && status.enabled.value_or(true) && status.loaded
                      && status.runtimeIdentityCurrent.value_or(false) && newProcess;
        } else {
            // To count as stopped, no daemon process may be alive either.
            current = current && !status.running && !(status.daemonRuntime && status.daemonRuntime->processAlive);
        }
        if (current)
            co_return status;
        if (poll < m_options.activationPollLimit) {
            auto pause = m_options.sleep(m_options.pollInterval, token);
            co_await pause;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<PackagedServiceStatus> AppUpdateActivationCoordinator::waitUntilStopped(std::optional<qint64> previousPID,
                                                                                    CancelToken token)
{
    for (qint64 poll = 1; poll <= m_options.stopPollLimit; ++poll) {
        auto reading = m_service.status();
        const PackagedServiceStatus status = co_await reading;
        if (hasStopped(status, previousPID))
            co_return status;
        if (poll < m_options.stopPollLimit) {
            auto pause = m_options.sleep(m_options.pollInterval, token);
            co_await pause;
        }
    }
    // Reached only when every poll found the assistant still running.
    throw AppUpdateCoordinatorError(AppUpdateCoordinatorError::Kind::stopTimedOut);
}

bool AppUpdateActivationCoordinator::hasStopped(const PackagedServiceStatus& status,
                                                std::optional<qint64> previousPID) const
{
    // The old pid is tested directly first, so a process that is still alive blocks the stop
    // whatever the status says.
    if (previousPID && m_options.processIsAlive(*previousPID))
        return false;
    if (status.loaded || status.running)
        return false;
    // A live daemon reporting the old pid means not stopped. With previous 42 and a live daemon at
    // 57 the test passes. With no previous pid, a live daemon that reports no pid also blocks.
    return !(status.daemonRuntime && status.daemonRuntime->pid == previousPID && status.daemonRuntime->processAlive);
}

bool AppUpdateActivationCoordinator::activationComplete(const AppUpdateActivationRecord& record,
                                                        const PackagedServiceStatus& status,
                                                        const AppUpdateReleaseIdentity& expectedIdentity) const
{
    if (!sameRelease(expectedIdentity, m_currentIdentity))
        return false;
    // If the assistant was absent before the update, activation is complete once it is uninstalled
    // again.
    if (!record.assistantWasInstalled)
        return !status.installed;
    if (!status.installed || !status.plistValid || !status.launchSpecCurrent.value_or(false))
        return false;
    if (!record.assistantWasRunning)
        return !status.running && !(status.daemonRuntime && status.daemonRuntime->processAlive);

    if (!status.enabled.value_or(true) || !status.loaded || !status.running
        || !status.runtimeIdentityCurrent.value_or(false))
        return false;
    if (!status.daemonRuntime || !status.daemonRuntime->pid)
        return false;
    // The same pid as before the update means the old process was never replaced.
    if (record.assistantPIDBeforeUpdate && *status.daemonRuntime->pid == *record.assistantPIDBeforeUpdate)
        return false;
    // The daemon must say it is this release; an identity it leaves out never matches.
    const std::optional<PackagedRuntimeReleaseIdentity>& identity = status.daemonRuntime->identity;
    return identity && identity->appVersion == expectedIdentity.version
           && identity->appBuildVersion == expectedIdentity.build
           && identity->releaseChannel == expectedIdentity.channel;
}

void AppUpdateActivationCoordinator::markFailed(AppUpdateActivationRecord& record, const QString& errorClass)
{
    record.phase = AppUpdateActivationPhase::activationFailed;
    record.updatedAt = m_options.now();
    record.lastErrorClass = errorClass;
    // Quiet, since every caller already has an error of its own to report.
    saveQuietly(record);
}

void AppUpdateActivationCoordinator::saveQuietly(const AppUpdateActivationRecord& record)
{
    try {
        m_store->save(record);
    } catch (const std::exception&) {}
}

QString AppUpdateActivationCoordinator::classify(const std::exception_ptr& error)
{
    try {
        // Rethrows only so that the handlers below can select by type.
        std::rethrow_exception(error);
    } catch (const AppUpdateCoordinatorError& coordinatorError) {
        return coordinatorError.errorClass();
    } catch (const AppUpdateActivationStoreError& storeError) {
        return storeError.errorClass();
    } catch (...) {
        return kRuntimeOperationFailed;
    }
}

AppUpdateActivationRecord AppUpdateActivationCoordinator::diagnosticRecord(const QString& errorClass) const
{
    const QDateTime now = m_options.now();
    // Source and target are both this release, with nothing installed or running, no pid and zero
    // attempts; it is returned, never saved.
    return AppUpdateActivationRecord(kSchemaVersion, QUuid::createUuid(), m_currentIdentity, m_currentIdentity, false,
                                     false, std::nullopt, AppUpdateActivationPhase::activationFailed, now, now, 0,
                                     errorClass);
}

} // namespace vesk
