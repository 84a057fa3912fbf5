/*
 * Implements the scripted updater's start and an activation coordinator that plays the update
 * hand-off from memory. The coordinator keeps one record in `stored`. prepareForRelaunch creates
 * that record in the assistantStopped phase, and markGlintHandoff moves it to glintHandoff only
 * when the update ID it is given matches. pendingRecord and suppressAssistantResumeAfterSignOut
 * return the record unchanged. Each entry point appends its name to `calls`, so a test can assert
 * the order in which the code under test drove it.
 */
#include "tests/VeskShellApp/support/ScriptedGlintUpdater.h"

#include "VeskShellCore/base/Error.h"

#include <QTimeZone>

namespace vesk::testing {

// Throws only when the updater was constructed with startFails set.
void ScriptedGlintUpdater::start()
{
    if (m_startFails)
        throw Error(QStringLiteral("The updater could not start."));
}

// Every record gets the same fixed update ID and timestamps and a source of 1.0 (100) on the
// target's channel. As a result, the ID a test reads from one record is the ID markGlintHandoff
// later checks.
AppUpdateActivationRecord activationRecordFor(const AppUpdateReleaseIdentity& target, AppUpdateActivationPhase phase,
                                              bool assistantWasInstalled, bool assistantWasRunning)
{
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    return AppUpdateActivationRecord(
        1, QUuid::fromString(QStringLiteral("{6f1c1f4e-2d6b-4f7e-9a3c-0b8d5e2a7c11}")),
        AppUpdateReleaseIdentity(QStringLiteral("1.0"), QStringLiteral("100"), target.channel), target,
        assistantWasInstalled, assistantWasRunning, std::nullopt, phase, at, at, 0, std::nullopt);
}

std::optional<AppUpdateActivationRecord> ScriptedActivationCoordinator::pendingRecord()
{
    calls.append(QStringLiteral("pendingRecord"));
    if (pendingRecordFails)
        throw Error(QStringLiteral("The activation record could not be read."));
    return stored;
}

std::optional<AppUpdateActivationRecord> ScriptedActivationCoordinator::suppressAssistantResumeAfterSignOut()
{
    calls.append(QStringLiteral("suppressAssistantResumeAfterSignOut"));
    return stored;
}

QCoro::Task<AppUpdateActivationRecord>
ScriptedActivationCoordinator::prepareForRelaunch(AppUpdateReleaseIdentity target, std::optional<bool> desiredRunning,
                                                  ProgressHandler progress, CancelToken token)
{
    calls.append(QStringLiteral("prepareForRelaunch ") + target.build);
    lastDesiredRunning = desiredRunning;
    // Progress is reported before any wait, so with a preparationTime a test can see preparing
    // (and stoppingAssistant) while the task is still pending on the clock.
    progress(AppUpdatePreparationProgress::preparing);
    if (stopsAssistant)
        progress(AppUpdatePreparationProgress::stoppingAssistant);
    // With a zero time nothing is awaited and the task completes without suspending. `clock` is
    // read only when preparationTime is positive, so it must be set in that case.
    if (preparationTime.count() > 0)
        co_await clock->sleep(preparationTime, token);
    if (prepareFails)
        throw Error(QStringLiteral("The assistant could not be stopped."));
    // The failure is thrown after the wait but before storing, so a failed preparation leaves any
    // earlier record in place.
    stored = activationRecordFor(target, AppUpdateActivationPhase::assistantStopped);
    co_return *stored;
}

QCoro::Task<AppUpdateActivationRecord> ScriptedActivationCoordinator::markGlintHandoff(QUuid updateID)
{
    calls.append(QStringLiteral("markGlintHandoff"));
    // Throws when no record exists yet (before any prepareForRelaunch) or when the given ID
    // belongs to a different record.
    if (markFails || !stored || stored->updateID != updateID)
        throw Error(QStringLiteral("The hand-over could not be recorded."));
    stored->phase = AppUpdateActivationPhase::glintHandoff;
    co_return *stored;
}

QCoro::Task<AppUpdateActivationOutcome> ScriptedActivationCoordinator::recoverAfterLaunch(std::optional<QUuid>)
{
    calls.append(QStringLiteral("recoverAfterLaunch"));
    co_return recoveryOutcome;
}

QCoro::Task<AppUpdateRuntimeReconciliationOutcome>
ScriptedActivationCoordinator::reconcileCurrentRuntime(std::optional<bool>, CancelToken)
{
    calls.append(QStringLiteral("reconcileCurrentRuntime"));
    co_return AppUpdateRuntimeReconciliationOutcome::notInstalled();
}

} // namespace vesk::testing
