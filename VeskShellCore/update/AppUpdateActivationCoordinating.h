#pragma once

// What the view model and the update driver ask of the activation coordinator, so either can
// be tested against a fake. Every call is made on the main thread; the asynchronous ones
// interleave with each other only while one of them waits for a runtime command, a sleep or
// another task.

#include "VeskShellCore/base/CancelToken.h"
#include "VeskShellCore/runtime/records/AppUpdateActivationRecord.h"
#include "VeskShellCore/update/AppUpdateActivationOutcome.h"

#include <QCoro/QCoroTask>
#include <QUuid>

#include <functional>
#include <optional>

namespace vesk {

class AppUpdateActivationCoordinating {
public:
    using ProgressHandler = std::function<void(AppUpdatePreparationProgress)>;

    virtual ~AppUpdateActivationCoordinating() = default;

    // The stored record, or none; the store's errors (unreadable file, unsupported schema,
    // invalid record) are thrown unchanged.
    virtual std::optional<AppUpdateActivationRecord> pendingRecord() = 0;

    // After a sign-out, an update still in flight must not start the assistant again: clears
    // the stored record's `assistantWasRunning`. Returns the record as it now stands, or none
    // when nothing is stored; store errors are thrown unchanged.
    virtual std::optional<AppUpdateActivationRecord> suppressAssistantResumeAfterSignOut() = 0;

    // Writes a record for `target`, stops a running assistant and waits until it has
    // stopped; returns the record in phase "assistant_stopped". `progress` is called
    // synchronously, in order, before this returns: `preparing` once, then
    // `stoppingAssistant` once when there is an assistant to stop. The waits end early with
    // CancellationError when `token` is cancelled; the record then says
    // "runtime_operation_failed". Throws AppUpdateActivationStoreError::invalidRecord for a
    // target on another channel, AppUpdateCoordinatorError::stopTimedOut, and the errors of
    // the runtime commands and the store.
    virtual QCoro::Task<AppUpdateActivationRecord> prepareForRelaunch(AppUpdateReleaseIdentity target,
                                                                      std::optional<bool> desiredRunning,
                                                                      ProgressHandler progress, CancelToken token)
        = 0;

    // Marks the stored record of `updateID` as handed to the update framework. Throws
    // AppUpdateCoordinatorError::missingActivationRecord when no record of that id is
    // stored, and store errors; a failed save first puts the assistant back as it was.
    virtual QCoro::Task<AppUpdateActivationRecord> markGlintHandoff(QUuid updateID) = 0;

    // Brings the assistant back after a relaunch as the stored record says. Never throws. At
    // most one recovery runs: a second caller joins it, and with an `expectedUpdateID` an
    // outcome that already settled that update is answered from memory. Cancelling the
    // caller's own wait does not stop the recovery.
    virtual QCoro::Task<AppUpdateActivationOutcome> recoverAfterLaunch(std::optional<QUuid> expectedUpdateID) = 0;

    // Makes an installed assistant match the running release, outside any update. Throws
    // the runtime commands' errors, AppUpdateCoordinatorError::verificationFailed when the
    // repaired runtime never shows as current, and CancellationError when `token` is
    // cancelled during a wait. Never touches the record.
    virtual QCoro::Task<AppUpdateRuntimeReconciliationOutcome>
    reconcileCurrentRuntime(std::optional<bool> desiredRunning, CancelToken token) = 0;
};

} // namespace vesk
