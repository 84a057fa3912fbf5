#pragma once

#include "VeskShellApp/viewmodel/ShellViewModel.h"
#include "tests/VeskShellApp/support/ScriptedRuntimeCommands.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace vesk::testing {

// A permission manager that answers with the report the test set.
class FakeCapabilityManager final : public ShellCapabilityManaging {
public:
    CapabilityStatusReport report;
    int statusReports = 0;

    QCoro::Task<CapabilityStatusReport> statusReport() override;
};

// An update driver whose lifecycle the test sets.
class FakeAppUpdater final : public ShellAppUpdating {
public:
    AppUpdateLifecycle current;
    bool configured = false;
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
    bool canCheckForUpdates() const override { return true; }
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

// The operations other parts of the view model build are not ours to exercise here: the
// launch recovery is only the refresh in its transaction, and the rest fail the test.
class TestableShellViewModel final : public ShellViewModel {
public:
    using ShellViewModel::publishAssistantLiveness;
    using ShellViewModel::restartServiceIfRunning;
    using ShellViewModel::runServiceTransaction;
    using ShellViewModel::ServiceTransactionOwned;
    using ShellViewModel::ShellViewModel;

    QCoro::Task<void> recoverLaunchState() override;
    QCoro::Task<void> startSignIn() override;
    QCoro::Task<void> resumePendingSignInIfNeeded() override;
    void clearPendingSignInRequest() override;
    QCoro::Task<void> activateOnboarding() override;
    QString telegramSetupSummary() const override;
    QString telegramGuideActionTitle() const override;
    void openRelevantTelegramGuide() override;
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

    // Log lines that begin with `prefix`, in order.
    QStringList logLinesStartingWith(const QString& prefix) const;

private:
    ShellViewModel::Dependencies m_dependencies;
    std::unique_ptr<TestableShellViewModel> m_model;
};

// Records built from the fields the view model reads.
PackagedServiceStatus serviceStatus(bool installed = true, bool running = true);
PackagedDoctorReport signedInDoctor(bool onboardingCompleted = true);

} // namespace vesk::testing
