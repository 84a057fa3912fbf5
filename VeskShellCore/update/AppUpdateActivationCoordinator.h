#pragma once

#include "VeskShellCore/base/CancelToken.h"
#include "VeskShellCore/base/UnstructuredTask.h"
#include "VeskShellCore/runtime/records/AppUpdateActivationRecord.h"
#include "VeskShellCore/runtime/records/PackagedServiceStatus.h"
#include "VeskShellCore/update/AppUpdateActivationCoordinating.h"
#include "VeskShellCore/update/AppUpdateActivationCoordinatorOptions.h"
#include "VeskShellCore/update/AppUpdateActivationOutcome.h"
#include "VeskShellCore/update/AppUpdateActivationRecordStore.h"
#include "VeskShellCore/update/AppUpdateActivationService.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

namespace vesk {

// Carries the background assistant across an application update: stops it and writes the
// activation record before the relaunch, and afterwards brings it back as the record says,
// or puts it back as it was when the update did not take. The only writer of the record.
//
// One per application process, on the main thread, owned through std::shared_ptr by the
// view model, the update driver and a running recovery (which keeps it alive to its end).
// The main thread is its serial executor: its operations interleave only where one of them
// waits for a runtime command, a sleep or another task.
class AppUpdateActivationCoordinator final : public AppUpdateActivationCoordinating,
                                             public std::enable_shared_from_this<AppUpdateActivationCoordinator> {
public:
    // `runtimeIsBundledWithCurrentApp` false: no activation can ever be verified, as the
    // runtime in use is not the one this release ships.
    AppUpdateActivationCoordinator(AppUpdateReleaseIdentity currentIdentity, bool runtimeIsBundledWithCurrentApp,
                                   std::shared_ptr<AppUpdateActivationRecordStoring> store,
                                   AppUpdateActivationService service, AppUpdateActivationCoordinatorOptions options);

    const AppUpdateReleaseIdentity& currentIdentity() const noexcept { return m_currentIdentity; }
    bool runtimeIsBundledWithCurrentApp() const noexcept { return m_runtimeIsBundledWithCurrentApp; }

    std::optional<AppUpdateActivationRecord> pendingRecord() override;
    std::optional<AppUpdateActivationRecord> suppressAssistantResumeAfterSignOut() override;
    QCoro::Task<AppUpdateActivationRecord> prepareForRelaunch(AppUpdateReleaseIdentity target,
                                                              std::optional<bool> desiredRunning,
                                                              ProgressHandler progress, CancelToken token) override;
    QCoro::Task<AppUpdateActivationRecord> markGlintHandoff(QUuid updateID) override;
    QCoro::Task<AppUpdateActivationOutcome> recoverAfterLaunch(std::optional<QUuid> expectedUpdateID) override;
    QCoro::Task<AppUpdateRuntimeReconciliationOutcome> reconcileCurrentRuntime(std::optional<bool> desiredRunning,
                                                                               CancelToken token) override;

private:
    // Which identity of a record an activation must show.
    enum class ExpectedRecordIdentity {
        source,
        target,
    };

    static QCoro::Task<AppUpdateActivationOutcome> runRecovery(CancelToken token,
                                                               std::shared_ptr<AppUpdateActivationCoordinator> self);
    QCoro::Task<AppUpdateActivationOutcome> performRecoveryAfterLaunch(CancelToken token);
    QCoro::Task<AppUpdateActivationOutcome> recoverTarget(AppUpdateActivationRecord record, CancelToken token);
    QCoro::Task<AppUpdateActivationOutcome> restoreSource(AppUpdateActivationRecord record, CancelToken token);
    QCoro::Task<bool> waitForVerifiedState(AppUpdateActivationRecord record, ExpectedRecordIdentity expected,
                                           CancelToken token);
    QCoro::Task<std::optional<PackagedServiceStatus>>
    waitForCurrentRuntime(bool shouldRun, std::optional<qint64> previousPID, CancelToken token);
    QCoro::Task<PackagedServiceStatus> waitUntilStopped(std::optional<qint64> previousPID, CancelToken token);
    bool activationComplete(const AppUpdateActivationRecord& record, const PackagedServiceStatus& status,
                            const AppUpdateReleaseIdentity& expectedIdentity) const;
    bool hasStopped(const PackagedServiceStatus& status, std::optional<qint64> previousPID) const;
    // Marks the record failed with the class and saves it, ignoring a failure.
    void markFailed(AppUpdateActivationRecord& record, const QString& errorClass);
    // Saves, ignoring a failure: for clean-up whose failure the caller does not hear of.
    void saveQuietly(const AppUpdateActivationRecord& record);
    static QString classify(const std::exception_ptr& error);
    AppUpdateActivationRecord diagnosticRecord(const QString& errorClass) const;

    const AppUpdateReleaseIdentity m_currentIdentity;
    const bool m_runtimeIsBundledWithCurrentApp;
    const std::shared_ptr<AppUpdateActivationRecordStoring> m_store;
    const AppUpdateActivationService m_service;
    const AppUpdateActivationCoordinatorOptions m_options;
    std::optional<TaskHandle<AppUpdateActivationOutcome>> m_activeRecoveryTask;
    std::optional<AppUpdateActivationOutcome> m_lastSettledRecoveryOutcome;
};

} // namespace vesk
