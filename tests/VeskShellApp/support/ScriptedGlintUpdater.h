#pragma once

#include "VeskShellApp/update/GlintUpdater.h"
#include "VeskShellCore/base/Clock.h"
#include "VeskShellCore/update/AppUpdateActivationCoordinating.h"

#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk::testing {

// The updater as a test plays it: the test calls the two roles' callbacks itself, in
// whatever order a case needs, and reads what the driver asked of the updater.
class ScriptedGlintUpdater final : public GlintUpdater {
public:
    ScriptedGlintUpdater(GlintUserDriver& userDriver, GlintUpdaterDelegate& delegate, bool startFails)
        : userDriver(userDriver), delegate(delegate), m_startFails(startFails)
    {}

    GlintUserDriver& userDriver;
    GlintUpdaterDelegate& delegate;
    bool canCheck = true;
    int checks = 0;

    void start() override;
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++checks; }

    void setCanCheck(bool value)
    {
        canCheck = value;
        Q_EMIT canCheckForUpdatesChanged();
    }

private:
    bool m_startFails;
};

// An activation coordinator that keeps one record in memory and does as the test set.
class ScriptedActivationCoordinator final : public AppUpdateActivationCoordinating {
public:
    std::optional<AppUpdateActivationRecord> stored;
    bool pendingRecordFails = false;
    bool prepareFails = false;
    bool markFails = false;
    // Whether preparing reports stopping a running assistant.
    bool stopsAssistant = true;
    // After its reports, a preparation sleeps this long on `clock` before it returns.
    std::chrono::milliseconds preparationTime{0};
    std::shared_ptr<Clock> clock;
    AppUpdateActivationOutcome recoveryOutcome = AppUpdateActivationOutcome::noPendingUpdate();

    QStringList calls;
    std::optional<std::optional<bool>> lastDesiredRunning;

    std::optional<AppUpdateActivationRecord> pendingRecord() override;
    std::optional<AppUpdateActivationRecord> suppressAssistantResumeAfterSignOut() override;
    QCoro::Task<AppUpdateActivationRecord> prepareForRelaunch(AppUpdateReleaseIdentity target,
                                                              std::optional<bool> desiredRunning,
                                                              ProgressHandler progress, CancelToken token) override;
    QCoro::Task<AppUpdateActivationRecord> markGlintHandoff(QUuid updateID) override;
    QCoro::Task<AppUpdateActivationOutcome> recoverAfterLaunch(std::optional<QUuid> expectedUpdateID) override;
    QCoro::Task<AppUpdateRuntimeReconciliationOutcome> reconcileCurrentRuntime(std::optional<bool> desiredRunning,
                                                                               CancelToken token) override;
};

// A record of an update from 1.0 (100) to `target`.
AppUpdateActivationRecord activationRecordFor(const AppUpdateReleaseIdentity& target, AppUpdateActivationPhase phase,
                                              bool assistantWasInstalled = true, bool assistantWasRunning = true);

} // namespace vesk::testing
