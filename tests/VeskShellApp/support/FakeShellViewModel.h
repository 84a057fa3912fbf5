/*
 * Declares a test double for the shell view model. Public `state` backs every getter and is
 * written by some setters, `calls` collects each call as a text line, and `onCall` lets a test
 * react to each line as it lands. Task-returning methods stay suspended on a shared `Held` record
 * until the test passes the call's first word to `settle`, and `heldCalls` shows which calls are
 * still waiting. A test that edits `state` directly calls `emitChanged` itself. Free helpers give
 * the log name of a form field and build a memories report of a chosen size.
 */
#pragma once

#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"

#include <QStringList>

#include <coroutine>
#include <functional>
#include <memory>

namespace vesk::testing {

// A view model whose every value the test sets, derived ones included. Every call is
// logged in order with its arguments ("setFormText accountEmail a@example.com"); the
// setters also store what they write and announce it, as the real one does. Asynchronous
// calls wait until the test settles them; destroying the fake settles the rest.
class FakeShellViewModel final : public ShellViewModelInterface {
    Q_OBJECT

public:
    // Backing values for the getters, held as plain data. Writing a field directly announces
    // nothing, so a view only reacts after `emitChanged`.
    struct State {
        // Until the test changes them, a new fake reports the overview section, the loading route,
        // the about step and unknown liveness.
        ShellSection selectedSection = ShellSection::overview;
        std::optional<PackagedDoctorReport> doctor;
        std::optional<PackagedServiceStatus> serviceStatus;
        std::optional<PackagedConnectorCatalogReport> connectorCatalog;
        QMap<QString, PackagedConnectorDetailReport> connectorDetails;
        // Read by `canCreateMemory` as well as by `memoriesReport`.
        std::optional<PackagedMemoriesReport> memoriesReport;
        std::optional<PackagedSettings> currentSettings;
        // Searched by `capabilityStatus` and `capabilityStateIsGranted`. The `capabilityStatuses`
        // and `permissionStatuses` lists below are separate and are not kept in step with it.
        std::optional<CapabilityStatusReport> capabilityReport;
        // Written one field at a time through `setFormText` and `setInstallCoreTools`.
        OnboardingFormState form;
        // Also returned by `signOutDisabled`.
        bool isLoading = false;
        std::optional<QString> lastError;
        std::optional<QString> notice;
        // Created afresh for each `State`, so two fakes report different tokens unless a test
        // assigns one.
        QUuid secretFieldResetToken = QUuid::createUuid();
        std::optional<VeskPendingAuthSession> pendingAuthSession;
        bool hasPendingAuthRecovery = false;
        std::optional<AuthProgressState> authProgress;
        OnboardingFlowStep onboardingStep = OnboardingFlowStep::about;
        std::optional<SetupActivationProgressState> setupActivationProgress;
        AppReleaseCheckState appReleaseState;
        AppUpdateLifecycle appUpdateLifecycle;
        bool isCheckingForAppUpdates = false;
        std::optional<AssistantActivityKind> assistantActivity;
        bool hasCompletedInitialRefresh = false;
        VeskAssistantLiveness assistantLiveness = VeskAssistantLiveness::unknown;
        // Written by `setPendingCapabilityGrant` and compared by `isCapabilityGrantPending`.
        std::optional<CapabilityKind> pendingCapabilityGrant;

        // Of this group, only `appUpdater` and the two monitoring flags are written by setters;
        // the rest change only when a test assigns them.
        int runtimeReconciliationFailureCount = 0;
        bool serviceTransactionIsActive = false;
        AppReleaseMetadata appReleaseMetadata;
        // Set by `bindAppUpdater`; the fake never owns or deletes it.
        ShellAppUpdating* appUpdater = nullptr;
        bool foregroundAuthRefreshEnabled = false;
        bool telegramBindingMonitoringEnabled = false;

        // From here down, values are returned exactly as stored, with no link to the fields above.
        // A test therefore sets each one it needs; for example, `isSignedIn` does not follow
        // `pendingAuthSession`.
        ShellRootRoute rootRoute = ShellRootRoute::loading;
        std::optional<AuthProgressState> blockingAuthProgress;
        std::optional<AuthProgressState> inlineAuthProgress;
        // Nonempty by default, unlike the other labels here, which start empty.
        QString pendingSignInEmailLabel = QStringLiteral("your email");
        bool isSignedIn = false;
        QString accountEmailLabel;
        QList<CapabilityStatus> capabilityStatuses;
        std::optional<AssistantRecoveryAction> assistantRecoveryAction;
        QString assistantStatusDetail;
        AssistantCommandState assistantCommandState = AssistantCommandState::unavailable;
        bool assistantLifecycleIsRunning = false;
        bool assistantLifecycleControlsDisabled = false;
        bool telegramStepReady = false;
        QList<ShellSummaryRow> onboardingSummaryRows;
        QString telegramSetupSummary;
        QString telegramGuideActionTitle;

        QString assistantStatusLabel;
        QString assistantOverviewState;
        QString assistantPresenceTooltip;
        QString sidebarVersionLabel;
        QString detailResetKey;
        QString appUpdateTitle;
        QString appUpdateDetail;
        StatusTone appUpdateTone = StatusTone::muted;
        QString appUpdateActionTitle;
        bool appUpdatePrimaryActionDisabled = false;
        bool showsAppUpdateToolbarAction = false;
        bool showsAppUpdateAttention = false;
        bool appUpdateMenuDisabled = false;
        bool canOpenAppReleaseNotes = false;
        QList<CapabilityStatus> permissionStatuses;
        bool telegramReady = false;
        QString telegramSetupState;
        bool telegramNeedsAttention = false;
        QString telegramAttentionTitle;
        QList<ShellSummaryRow> telegramCapabilitySummaryRows;
        QString telegramCapabilityDetailText;
        // Independent of `memoriesReport`: `canCreateMemory` can be true while this is empty.
        QString memoryCreateTargetSummary;
    };

    // Public so that tests read and write it directly; every getter below returns from it.
    State state;
    // Every call, in order.
    QStringList calls;
    // Runs after each call is logged, before it returns or waits.
    std::function<void(const QString& call)> onCall;

    // Starts with no calls logged, nothing held and `onCall` empty.
    FakeShellViewModel() = default;
    // Settles every call still held with `true`, so no task stays suspended after the fake is
    // gone.
    ~FakeShellViewModel() override;

    // The emitting setters call this too; tests call it after editing `state` directly.
    void emitChanged() { Q_EMIT changed(); }
    // Lets the oldest waiting call named `name` return `result`; false when none waits.
    bool settle(const QString& name, bool result = true);
    // The names of the calls still waiting, oldest first.
    QStringList heldCalls() const;

    // Getters read `state` without logging. The reference-returning ones hand out the field
    // itself, so a reference stays tied to that field and shows later writes to it.
    ShellSection selectedSection() const override { return state.selectedSection; }
    const std::optional<PackagedDoctorReport>& doctor() const override { return state.doctor; }
    const std::optional<PackagedServiceStatus>& serviceStatus() const override { return state.serviceStatus; }
    const std::optional<PackagedConnectorCatalogReport>& connectorCatalog() const override
    {
        return state.connectorCatalog;
    }
    const QMap<QString, PackagedConnectorDetailReport>& connectorDetails() const override
    {
        return state.connectorDetails;
    }
    const std::optional<PackagedMemoriesReport>& memoriesReport() const override { return state.memoriesReport; }
    const std::optional<PackagedSettings>& currentSettings() const override { return state.currentSettings; }
    const std::optional<CapabilityStatusReport>& capabilityReport() const override { return state.capabilityReport; }
    const OnboardingFormState& form() const override { return state.form; }
    bool isLoading() const override { return state.isLoading; }
    const std::optional<QString>& lastError() const override { return state.lastError; }
    const std::optional<QString>& notice() const override { return state.notice; }
    QUuid secretFieldResetToken() const override { return state.secretFieldResetToken; }
    const std::optional<VeskPendingAuthSession>& pendingAuthSession() const override
    {
        return state.pendingAuthSession;
    }
    bool hasPendingAuthRecovery() const override { return state.hasPendingAuthRecovery; }
    const std::optional<AuthProgressState>& authProgress() const override { return state.authProgress; }
    OnboardingFlowStep onboardingStep() const override { return state.onboardingStep; }
    const std::optional<SetupActivationProgressState>& setupActivationProgress() const override
    {
        return state.setupActivationProgress;
    }
    const AppReleaseCheckState& appReleaseState() const override { return state.appReleaseState; }
    const AppUpdateLifecycle& appUpdateLifecycle() const override { return state.appUpdateLifecycle; }
    bool isCheckingForAppUpdates() const override { return state.isCheckingForAppUpdates; }
    std::optional<AssistantActivityKind> assistantActivity() const override { return state.assistantActivity; }
    bool hasCompletedInitialRefresh() const override { return state.hasCompletedInitialRefresh; }
    VeskAssistantLiveness assistantLiveness() const override { return state.assistantLiveness; }
    std::optional<CapabilityKind> pendingCapabilityGrant() const override { return state.pendingCapabilityGrant; }

    int runtimeReconciliationFailureCount() const override { return state.runtimeReconciliationFailureCount; }
    bool serviceTransactionIsActive() const override { return state.serviceTransactionIsActive; }
    const AppReleaseMetadata& appReleaseMetadata() const override { return state.appReleaseMetadata; }
    ShellAppUpdating* appUpdater() const override { return state.appUpdater; }
    bool foregroundAuthRefreshEnabled() const override { return state.foregroundAuthRefreshEnabled; }
    bool telegramBindingMonitoringEnabled() const override { return state.telegramBindingMonitoringEnabled; }

    ShellRootRoute rootRoute() const override { return state.rootRoute; }
    // Value-returning getters copy the field on each call.
    std::optional<AuthProgressState> blockingAuthProgress() const override { return state.blockingAuthProgress; }
    std::optional<AuthProgressState> inlineAuthProgress() const override { return state.inlineAuthProgress; }
    QString pendingSignInEmailLabel() const override { return state.pendingSignInEmailLabel; }
    bool isSignedIn() const override { return state.isSignedIn; }
    QString accountEmailLabel() const override { return state.accountEmailLabel; }
    QList<CapabilityStatus> capabilityStatuses() const override { return state.capabilityStatuses; }
    std::optional<AssistantRecoveryAction> assistantRecoveryAction() const override
    {
        return state.assistantRecoveryAction;
    }
    QString assistantStatusDetail() const override { return state.assistantStatusDetail; }
    AssistantCommandState assistantCommandState() const override { return state.assistantCommandState; }
    bool assistantLifecycleIsRunning() const override { return state.assistantLifecycleIsRunning; }
    bool assistantLifecycleControlsDisabled() const override { return state.assistantLifecycleControlsDisabled; }
    bool telegramStepReady() const override { return state.telegramStepReady; }
    QList<ShellSummaryRow> onboardingSummaryRows() const override { return state.onboardingSummaryRows; }
    QString telegramSetupSummary() const override { return state.telegramSetupSummary; }
    QString telegramGuideActionTitle() const override { return state.telegramGuideActionTitle; }

    QString assistantStatusLabel() const override { return state.assistantStatusLabel; }
    QString assistantOverviewState() const override { return state.assistantOverviewState; }
    QString assistantPresenceTooltip() const override { return state.assistantPresenceTooltip; }
    QString sidebarVersionLabel() const override { return state.sidebarVersionLabel; }
    QString detailResetKey() const override { return state.detailResetKey; }
    QString appUpdateTitle() const override { return state.appUpdateTitle; }
    QString appUpdateDetail() const override { return state.appUpdateDetail; }
    StatusTone appUpdateTone() const override { return state.appUpdateTone; }
    QString appUpdateActionTitle() const override { return state.appUpdateActionTitle; }
    bool appUpdatePrimaryActionDisabled() const override { return state.appUpdatePrimaryActionDisabled; }
    bool showsAppUpdateToolbarAction() const override { return state.showsAppUpdateToolbarAction; }
    bool showsAppUpdateAttention() const override { return state.showsAppUpdateAttention; }
    bool appUpdateMenuDisabled() const override { return state.appUpdateMenuDisabled; }
    bool canOpenAppReleaseNotes() const override { return state.canOpenAppReleaseNotes; }
    QList<CapabilityStatus> permissionStatuses() const override { return state.permissionStatuses; }
    bool telegramReady() const override { return state.telegramReady; }
    QString telegramSetupState() const override { return state.telegramSetupState; }
    bool telegramNeedsAttention() const override { return state.telegramNeedsAttention; }
    QString telegramAttentionTitle() const override { return state.telegramAttentionTitle; }
    QList<ShellSummaryRow> telegramCapabilitySummaryRows() const override
    {
        return state.telegramCapabilitySummaryRows;
    }
    QString telegramCapabilityDetailText() const override { return state.telegramCapabilityDetailText; }

    // All six setters log and store their argument; only the first four also emit `changed`.
    void setSelectedSection(ShellSection section) override;
    void setPendingCapabilityGrant(std::optional<CapabilityKind> kind) override;
    void setFormText(OnboardingFormState::TextField field, const QString& text) override;
    void setInstallCoreTools(bool install) override;
    void setForegroundAuthRefreshEnabled(bool enabled) override;
    void setTelegramBindingMonitoringEnabled(bool enabled) override;

    // Navigation actions only log; `onboardingStep` and `selectedSection` stay as the test left
    // them.
    void advanceOnboardingStep() override { log(QStringLiteral("advanceOnboardingStep")); }
    void goToPreviousOnboardingStep() override { log(QStringLiteral("goToPreviousOnboardingStep")); }
    void normalizeNavigationSelection() override { log(QStringLiteral("normalizeNavigationSelection")); }

    // Task-returning actions log, then stay suspended until `settle` is called with their name;
    // they change no state.
    QCoro::Task<void> installLaunchAgent() override;
    QCoro::Task<void> startService() override;
    QCoro::Task<void> stopService() override;
    QCoro::Task<void> restartService() override;
    // Synchronous actions like this one only log their name, with no arguments.
    void performAssistantAttentionAction() override { log(QStringLiteral("performAssistantAttentionAction")); }
    // Yields the `result` given to `settle`.
    QCoro::Task<bool> refreshAssistantRuntimeAfterForeground() override;
    void reconcileTelegramBindingMonitoring() override { log(QStringLiteral("reconcileTelegramBindingMonitoring")); }

    QCoro::Task<void> refreshAppReleaseState(bool force) override;
    void openAppUpdateDownload() override { log(QStringLiteral("openAppUpdateDownload")); }
    void setAppReleaseMonitoringEnabled(bool enabled) override;
    void bindAppUpdater(ShellAppUpdating* updater) override;
    void performAppUpdatePrimaryAction() override { log(QStringLiteral("performAppUpdatePrimaryAction")); }
    void openAppReleaseNotes() override { log(QStringLiteral("openAppReleaseNotes")); }

    QCoro::Task<void> recoverLaunchState() override;
    QCoro::Task<void> startSignIn() override;
    QCoro::Task<void> resumePendingSignInIfNeeded() override;
    void clearPendingSignInRequest() override { log(QStringLiteral("clearPendingSignInRequest")); }
    QCoro::Task<void> activateOnboarding() override;
    void openRelevantTelegramGuide() override { log(QStringLiteral("openRelevantTelegramGuide")); }
    QCoro::Task<void> handleIncomingURL(QUrl url) override;
    QCoro::Task<void> signOut() override;
    // Disabled exactly while `state.isLoading` is true.
    bool signOutDisabled() const override { return state.isLoading; }
    QCoro::Task<void> refreshMemories() override;
    // True only when a memories report is present and its create target is set;
    // `numberedMemoriesReport` always sets one.
    bool canCreateMemory() const override { return state.memoriesReport && state.memoriesReport->createTarget; }
    QString memoryCreateTargetSummary() const override { return state.memoryCreateTargetSummary; }
    QCoro::Task<bool> createMemory(QString text) override;
    QCoro::Task<bool> updateMemory(PackagedMemoryRecord memory, QString text) override;
    QCoro::Task<void> configureTelegramBotToken() override;
    void openTelegramBotGuide() override { log(QStringLiteral("openTelegramBotGuide")); }
    void setForegroundMonitoringEnabled(bool enabled) override;
    QCoro::Task<void> refreshCapabilitiesOnly() override;
    QCoro::Task<void> requestCapability(CapabilityKind kind) override;
    std::optional<CapabilityStatus> capabilityStatus(CapabilityKind kind) const override;
    bool capabilityStateIsGranted(CapabilityKind kind) const override;
    // False when no grant is pending, since an empty optional never equals a kind.
    bool isCapabilityGrantPending(CapabilityKind kind) const override { return state.pendingCapabilityGrant == kind; }
    void beginCapabilityGrantWatch(CapabilityKind kind) override;

private:
    // Shared by the held list and the awaiting coroutine. `settle` writes it, then resumes
    // `waiter` if one was stored.
    struct Held {
        // Already true before the coroutine reaches `co_await` when the test settles from
        // `onCall`.
        bool settled = false;
        bool result = true;
        // Empty until the coroutine suspends.
        std::coroutine_handle<> waiter;
    };
    // Awaiter for a held call. It continues at once if the call is already settled; otherwise it
    // stores the handle and suspends until `settle` resumes it.
    struct HeldAwaiter {
        std::shared_ptr<Held> held;
        bool await_ready() const noexcept { return held->settled; }
        // A void return always suspends; the handle is kept so that `settle` can resume it.
        void await_suspend(std::coroutine_handle<> waiter) noexcept { held->waiter = waiter; }
        // Boolean tasks return this value; void tasks ignore it.
        bool await_resume() const noexcept { return held->result; }
    };

    // Appends to `calls`, then runs `onCall` if one is set.
    void log(const QString& call);
    // Logs the call and holds it until settled.
    HeldAwaiter hold(const QString& call);

    // Waiting calls in the order they were held, each keyed by the call's first word. `settle`
    // removes one entry at a time, and the destructor drains the list.
    QList<std::pair<QString, std::shared_ptr<Held>>> m_held;
};

// The name a log line gives a form field ("accountEmail").
QString formFieldName(OnboardingFormState::TextField field);

// A report of `count` memories, from id 1, each "Memory N: prefers short answers in the
// morning.", with a place to create new ones: a long list as the list's tests fill it.
PackagedMemoriesReport numberedMemoriesReport(int count);

} // namespace vesk::testing
