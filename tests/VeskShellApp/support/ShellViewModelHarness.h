#pragma once

#include "VeskShellApp/viewmodel/ShellViewModel.h"
#include "tests/VeskShellApp/support/ScriptedRuntimeCommands.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"

#include <QPromise>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace vesk::testing {

// A permission manager that answers with the report the test set; a request answers with
// `afterRequest` when the test set one.
class FakeCapabilityManager final : public ShellCapabilityManaging {
public:
    CapabilityStatusReport report;
    std::optional<CapabilityStatusReport> afterRequest;
    int statusReports = 0;
    QList<CapabilityKind> requests;
    QList<CapabilityKind> openedSettings;

    QCoro::Task<CapabilityStatusReport> statusReport() override;
    QCoro::Task<CapabilityStatusReport> request(CapabilityKind kind) override;
    void openSystemSettings(CapabilityKind kind) override { openedSettings.append(kind); }
};

// An update driver whose lifecycle the test sets.
class FakeAppUpdater final : public ShellAppUpdating {
public:
    AppUpdateLifecycle current;
    bool configured = false;
    bool canCheck = true;
    QStringList calls;

    void setLifecycle(AppUpdateLifecycle lifecycle)
    {
        current = std::move(lifecycle);
        Q_EMIT lifecycleChanged();
    }
    void setStage(AppUpdateLifecycleStage stage)
    {
        AppUpdateLifecycle lifecycle;
        lifecycle.stage = stage;
        setLifecycle(lifecycle);
    }

    AppUpdateLifecycle lifecycle() const override { return current; }
    bool isConfigured() const override { return configured; }
    bool canCheckForUpdates() const override { return canCheck; }
    void beginUpdate(const AppUpdateReleaseIdentity& target) override
    {
        calls.append(QStringLiteral("beginUpdate ") + target.version + u' ' + target.build + u' ' + target.channel);
    }
    void checkForUpdates() override { calls.append(QStringLiteral("checkForUpdates")); }
    void cancelUpdate() override { calls.append(QStringLiteral("cancelUpdate")); }
    void retry() override { calls.append(QStringLiteral("retry")); }
    void respondToPermission(bool allow) override
    {
        calls.append(QStringLiteral("respondToPermission ")
                     + (allow ? QStringLiteral("true") : QStringLiteral("false")));
    }
    void openInformationURL() override { calls.append(QStringLiteral("openInformationURL")); }
    void openReleaseNotes() override { calls.append(QStringLiteral("openReleaseNotes")); }
    void showPostLaunchRecovery(const AppUpdateActivationRecord&) override
    {
        calls.append(QStringLiteral("showPostLaunchRecovery"));
    }
    void showPostLaunchOutcome(const AppUpdateActivationOutcome&) override
    {
        calls.append(QStringLiteral("showPostLaunchOutcome"));
    }
};

// An activation coordinator with a record and a recovery outcome the test sets.
class FakeActivationCoordinator final : public AppUpdateActivationCoordinating {
public:
    std::optional<AppUpdateActivationRecord> record;
    AppUpdateActivationOutcome outcome = AppUpdateActivationOutcome::noPendingUpdate();
    QStringList calls;
    // When set, a recovery answers only once the test finishes this promise.
    std::shared_ptr<QPromise<void>> recoveryHeld;

    std::optional<AppUpdateActivationRecord> pendingRecord() override;
    std::optional<AppUpdateActivationRecord> suppressAssistantResumeAfterSignOut() override;
    QCoro::Task<AppUpdateActivationRecord> prepareForRelaunch(AppUpdateReleaseIdentity, std::optional<bool>,
                                                              ProgressHandler, CancelToken) override;
    QCoro::Task<AppUpdateActivationRecord> markGlintHandoff(QUuid) override;
    QCoro::Task<AppUpdateActivationOutcome> recoverAfterLaunch(std::optional<QUuid> expectedUpdateID) override;
    QCoro::Task<AppUpdateRuntimeReconciliationOutcome> reconcileCurrentRuntime(std::optional<bool>,
                                                                               CancelToken) override;
};

// The operations other parts of the view model build are not ours to exercise here and
// fail the test.
class TestableShellViewModel final : public ShellViewModel {
public:
    using ShellViewModel::publishAssistantLiveness;
    using ShellViewModel::refreshAuthStateSilently;
    using ShellViewModel::refreshForegroundStateIfNeededSilently;
    using ShellViewModel::restartServiceIfRunning;
    using ShellViewModel::runServiceTransaction;
    using ShellViewModel::ServiceTransactionOwned;
    using ShellViewModel::ShellViewModel;

    // The full refresh alone, in its own transaction (the launch recovery without its
    // sign-in, update and runtime-preparation steps).
    QCoro::Task<void> refreshInTransaction();
};

// Everything a view model needs, faked: a scripted runtime, virtual time, sign-in state in a
// temporary folder and a log that the test reads.
class ShellViewModelHarness {
    QTemporaryDir m_folder; // first: the stores live in it

public:
    ShellViewModelHarness();

    // The dependencies the view model will be built with; change them before build().
    ShellViewModel::Dependencies& dependencies() { return m_dependencies; }
    TestableShellViewModel& build();
    TestableShellViewModel& model() { return *m_model; }
    void destroyModel() { m_model.reset(); }

    // Runs posted events until `condition` holds.
    static bool settle(const std::function<bool()>& condition = [] { return false; });
    // Awaits `task` with the event loop running.
    void run(QCoro::Task<void> task);

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ScriptedRuntimeCommands> runtime = std::make_shared<ScriptedRuntimeCommands>();
    std::shared_ptr<FakeCapabilityManager> capabilities = std::make_shared<FakeCapabilityManager>();
    std::shared_ptr<VeskAuthSessionStore> sessionStore;
    std::optional<QString> storedGrant;
    QStringList logLines;
    QList<QUrl> openedURLs;

    // Builds the view model with `coordinator` as its activation coordinator.
    void useCoordinator(std::shared_ptr<FakeActivationCoordinator> coordinator)
    {
        m_dependencies.makeActivationCoordinator =
            [coordinator](const VeskRuntimeDescriptor&, const AppUpdateReleaseIdentity&, bool) { return coordinator; };
    }

    // Log lines that begin with `prefix`, in order.
    QStringList logLinesStartingWith(const QString& prefix) const;

private:
    ShellViewModel::Dependencies m_dependencies;
    std::unique_ptr<TestableShellViewModel> m_model;
};

// Records built from the fields the view model reads.
PackagedServiceStatus serviceStatus(bool installed = true, bool running = true);
// The sign-in service's answer to a redeem: account " Ada@Example.org ", user " user-1 ",
// token "tok-secret", provider key "or-secret".
QByteArray redeemReply();
// An update from 1.3.0 (111) to 1.4.0 (112) on "stable", the harness's running build.
AppUpdateActivationRecord updateRecord(AppUpdateActivationPhase phase, bool wasInstalled, bool wasRunning);
PackagedDoctorReport signedInDoctor(bool onboardingCompleted = true);

} // namespace vesk::testing
