#pragma once

#include "VeskShellApp/update/AppReleaseManifest.h"
#include "VeskShellApp/viewmodel/ShellCapabilityManaging.h"
#include "VeskShellApp/viewmodel/ShellRuntimeCommands.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"
#include "VeskShellApp/viewmodel/SignInAssistantRecovery.h"
#include "VeskShellCore/auth/VeskAuthClient.h"
#include "VeskShellCore/auth/VeskAuthRecoveryStore.h"
#include "VeskShellCore/auth/VeskAuthSessionStore.h"
#include "VeskShellCore/auth/VeskServiceTransactionGate.h"
#include "VeskShellCore/base/CancelToken.h"
#include "VeskShellCore/base/Clock.h"
#include "VeskShellCore/base/UnstructuredTask.h"
#include "VeskShellCore/runtime/VeskRuntimeDescriptor.h"
#include "VeskShellCore/update/AppUpdateActivationCoordinating.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace vesk {

// The application's one view model: everything the window shows and everything the
// application knows about the background assistant, the sign-in and the update in
// progress. Main thread only. Every operation that installs, starts, stops, restarts,
// updates or signs the assistant in or out runs through the service transaction gate it
// shares with the update driver.
//
// Times that only measure how long ago something happened here (the activation grace,
// the repair back-off, the last release check) are read from the clock's monotonic
// reading, so setting the wall clock back stretches none of them.
// The class of a failed runtime repair, for the log: by the case of VeskShellError, else
// "runtime_operation_failed".
QString classifyRuntimeReconciliationError(const std::exception_ptr& error);

class ShellViewModel : public ShellViewModelInterface {
    Q_OBJECT

public:
    // A sleep that ends early, without failing, when its token is cancelled.
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds duration, CancelToken token)>;
    using TelegramBindingStatusFetcher = std::function<QCoro::Task<PackagedTelegramBindingStatus>()>;
    using AssistantLivenessFetcher = std::function<QCoro::Task<VeskAssistantLiveness>()>;
    using AuthInvalidationFetcher = std::function<QCoro::Task<bool>()>;
    using AssistantServiceStatusFetcher = std::function<QCoro::Task<PackagedServiceStatus>()>;
    // From the desired running state to the repaired status; none is a failure.
    using AssistantRuntimeReconciler
        = std::function<QCoro::Task<std::optional<PackagedServiceStatus>>(std::optional<bool> desiredRunning)>;
    using RuntimeLocator = std::function<VeskRuntimeDescriptor()>;
    using RuntimeCommandsFactory = std::function<std::shared_ptr<ShellRuntimeCommands>(const VeskRuntimeDescriptor&)>;
    using ActivationCoordinatorFactory = std::function<std::shared_ptr<AppUpdateActivationCoordinating>(
        const VeskRuntimeDescriptor& runtime, const AppUpdateReleaseIdentity& currentIdentity,
        bool runtimeIsBundledWithCurrentApp)>;
    using AuthClientFactory = std::function<VeskAuthClient()>;
    using ManifestFetcher = std::function<QCoro::Task<AppReleaseManifest>(QUrl manifestURL)>;
    using URLOpener = std::function<void(const QUrl&)>;
    using Logger = std::function<void(const QString& message)>;

    // The collaborators, each with the application's own by default: the three shared
    // objects are required, every function left empty keeps its default.
    struct Dependencies {
        Dependencies(std::shared_ptr<VeskAuthSessionStore> authSessionStore, VeskAuthRecoveryStore authRecoveryStore,
                     VeskServiceTransactionGate serviceTransactionGate);

        std::shared_ptr<VeskAuthSessionStore> authSessionStore;
        VeskAuthRecoveryStore authRecoveryStore;
        VeskServiceTransactionGate serviceTransactionGate;

        TelegramBindingStatusFetcher telegramBindingStatusFetcher;   // none: the runtime's command
        Sleep telegramBindingSleep;                                  // none: the clock's sleep
        AssistantLivenessFetcher assistantLivenessFetcher;           // none: the health file's probe
        AuthInvalidationFetcher authInvalidationFetcher;             // none: the marker's probe
        Sleep foregroundMonitoringSleep;                             // none: the clock's sleep
        AssistantServiceStatusFetcher assistantServiceStatusFetcher; // none: the runtime's command
        AssistantRuntimeReconciler assistantRuntimeReconciler;       // none: the coordinator

        std::shared_ptr<Clock> clock;                               // none: the system clock
        RuntimeLocator locateRuntime;                               // none: the runtime locator
        RuntimeCommandsFactory makeRuntimeCommands;                 // none: the runtime client
        ActivationCoordinatorFactory makeActivationCoordinator;     // none: the coordinator on the support folder
        AuthClientFactory makeAuthClient;                           // none: the sign-in client from the environment
        std::optional<QString> mainBundlePath;                      // none: the running bundle's
        std::optional<AppReleaseMetadata> appReleaseMetadata;       // none: the running build's
        ManifestFetcher fetchManifest;                              // none: one GET of the manifest
        URLOpener openURL;                                          // none: the desktop's default handler
        std::shared_ptr<ShellCapabilityManaging> capabilityManager; // none: no permission report
        Logger log;                                                 // none: the debug log
    };

    explicit ShellViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ShellViewModel() override;

    // Published state.
    ShellSection selectedSection() const override { return m_selectedSection; }
    const std::optional<PackagedDoctorReport>& doctor() const override { return m_doctor; }
    const std::optional<PackagedServiceStatus>& serviceStatus() const override { return m_serviceStatus; }
    const std::optional<PackagedConnectorCatalogReport>& connectorCatalog() const override
    {
        return m_connectorCatalog;
    }
    const QMap<QString, PackagedConnectorDetailReport>& connectorDetails() const override { return m_connectorDetails; }
    const std::optional<PackagedMemoriesReport>& memoriesReport() const override { return m_memoriesReport; }
    const std::optional<PackagedSettings>& currentSettings() const override { return m_currentSettings; }
    const std::optional<CapabilityStatusReport>& capabilityReport() const override { return m_capabilityReport; }
    const OnboardingFormState& form() const override { return m_form; }
    bool isLoading() const override { return m_isLoading; }
    const std::optional<QString>& lastError() const override { return m_lastError; }
    const std::optional<QString>& notice() const override { return m_notice; }
    QUuid secretFieldResetToken() const override { return m_secretFieldResetToken; }
    const std::optional<VeskPendingAuthSession>& pendingAuthSession() const override { return m_pendingAuthSession; }
    bool hasPendingAuthRecovery() const override { return m_hasPendingAuthRecovery; }
    const std::optional<AuthProgressState>& authProgress() const override { return m_authProgress; }
    OnboardingFlowStep onboardingStep() const override { return m_onboardingStep; }
    const std::optional<SetupActivationProgressState>& setupActivationProgress() const override
    {
        return m_setupActivationProgress;
    }
    const AppReleaseCheckState& appReleaseState() const override { return m_appReleaseState; }
    const AppUpdateLifecycle& appUpdateLifecycle() const override { return m_appUpdateLifecycle; }
    bool isCheckingForAppUpdates() const override { return m_isCheckingForAppUpdates; }
    std::optional<AssistantActivityKind> assistantActivity() const override { return m_assistantActivity; }
    bool hasCompletedInitialRefresh() const override { return m_hasCompletedInitialRefresh; }
    VeskAssistantLiveness assistantLiveness() const override { return m_assistantLiveness; }
    std::optional<CapabilityKind> pendingCapabilityGrant() const override { return m_pendingCapabilityGrant; }

    int runtimeReconciliationFailureCount() const override { return m_runtimeReconciliationFailureCount; }
    bool serviceTransactionIsActive() const override { return m_serviceTransactionIsActive; }
    const AppReleaseMetadata& appReleaseMetadata() const override { return m_appReleaseMetadata; }
    ShellAppUpdating* appUpdater() const override { return m_appUpdater; }
    bool foregroundAuthRefreshEnabled() const override { return m_foregroundAuthRefreshEnabled; }
    bool telegramBindingMonitoringEnabled() const override { return m_telegramBindingMonitoringEnabled; }

    // The runtime as found at construction: both or neither.
    bool hasRuntime() const noexcept { return m_client != nullptr; }
    const std::shared_ptr<AppUpdateActivationCoordinating>& activationCoordinator() const noexcept
    {
        return m_activationCoordinator;
    }
    bool hasAuthClient() const noexcept { return m_authClient.has_value(); }
    int pendingServiceTransactionCount() const noexcept { return m_pendingServiceTransactionCount; }

    // Derived state.
    ShellRootRoute rootRoute() const override;
    std::optional<AuthProgressState> blockingAuthProgress() const override;
    std::optional<AuthProgressState> inlineAuthProgress() const override;
    QString pendingSignInEmailLabel() const override;
    bool isSignedIn() const override;
    QString accountEmailLabel() const override;
    QList<CapabilityStatus> capabilityStatuses() const override;
    std::optional<AssistantRecoveryAction> assistantRecoveryAction() const override;
    QString assistantStatusDetail() const override;
    AssistantCommandState assistantCommandState() const override;
    bool assistantLifecycleIsRunning() const override;
    bool assistantLifecycleControlsDisabled() const override;
    bool telegramStepReady() const override;
    QList<ShellSummaryRow> onboardingSummaryRows() const override;
    QString telegramSetupSummary() const override;
    QString telegramGuideActionTitle() const override;

    QString assistantStatusLabel() const override;
    QString assistantOverviewState() const override;
    QString assistantPresenceTooltip() const override;
    QString sidebarVersionLabel() const override;
    QString detailResetKey() const override;

    QString appUpdateTitle() const override;
    QString appUpdateDetail() const override;
    StatusTone appUpdateTone() const override;
    QString appUpdateActionTitle() const override;
    bool appUpdatePrimaryActionDisabled() const override;
    bool showsAppUpdateToolbarAction() const override;
    bool showsAppUpdateAttention() const override;
    bool appUpdateMenuDisabled() const override;
    bool canOpenAppReleaseNotes() const override;

    QList<CapabilityStatus> permissionStatuses() const override;

    bool telegramReady() const override;
    QString telegramSetupState() const override;
    bool telegramNeedsAttention() const override;
    QString telegramAttentionTitle() const override;
    QList<ShellSummaryRow> telegramCapabilitySummaryRows() const override;
    QString telegramCapabilityDetailText() const override;
    // The release state in one sentence, for the update card.
    QString appUpdateSummaryFromManifest() const;
    // Whether the installed assistant's runtime must be repaired before it is used.
    bool serviceRuntimeNeedsRepair(const PackagedServiceStatus& status) const;

    void setSelectedSection(ShellSection section) override;
    void setPendingCapabilityGrant(std::optional<CapabilityKind> kind) override;
    void setFormText(OnboardingFormState::TextField field, const QString& text) override;
    void setInstallCoreTools(bool install) override;
    void setForegroundAuthRefreshEnabled(bool enabled) override;
    void setTelegramBindingMonitoringEnabled(bool enabled) override;

    void advanceOnboardingStep() override;
    void goToPreviousOnboardingStep() override;
    void normalizeNavigationSelection() override;

    QCoro::Task<void> installLaunchAgent() override;
    QCoro::Task<void> startService() override;
    QCoro::Task<void> stopService() override;
    QCoro::Task<void> restartService() override;
    void performAssistantAttentionAction() override;
    QCoro::Task<bool> refreshAssistantRuntimeAfterForeground() override;
    void reconcileTelegramBindingMonitoring() override;

    QCoro::Task<void> refreshAppReleaseState(bool force) override;
    void openAppUpdateDownload() override;
    void setAppReleaseMonitoringEnabled(bool enabled) override;
    void bindAppUpdater(ShellAppUpdating* updater) override;
    void performAppUpdatePrimaryAction() override;
    void openAppReleaseNotes() override;

    // Sign-in, sign-out and launch recovery.
    QCoro::Task<void> recoverLaunchState() override;
    QCoro::Task<void> startSignIn() override;
    void clearPendingSignInRequest() override;
    QCoro::Task<void> handleIncomingURL(QUrl url) override;
    QCoro::Task<void> resumePendingSignInIfNeeded() override;
    QCoro::Task<void> signOut() override;
    bool signOutDisabled() const override;

    // On quit, after the event loop ended: from now on no new work starts (no monitor pass,
    // refresh or waiting transaction); serves the events of the steps in flight until what
    // they changed is recorded (the desired running state, the sign-out journal, a sign-in
    // from its redeem to its stored credentials), for at most `limit`; true when nothing was
    // left unrecorded.
    bool finishRecordingBeforeQuit(std::chrono::milliseconds limit);

    // Setup, memories and the Telegram bot.
    QCoro::Task<void> activateOnboarding() override;
    QCoro::Task<void> refreshMemories() override;
    bool canCreateMemory() const override;
    QString memoryCreateTargetSummary() const override;
    QCoro::Task<bool> createMemory(QString text) override;
    QCoro::Task<bool> updateMemory(PackagedMemoryRecord memory, QString text) override;
    QCoro::Task<void> configureTelegramBotToken() override;
    void openTelegramBotGuide() override;
    void openRelevantTelegramGuide() override;
    // "@name" for a bot's user name, "this bot" when there is none.
    static QString telegramBotDisplayName(const std::optional<QString>& botUsername);
    // The bot-creation guide on the product website; none when the build names no website.
    std::optional<QUrl> telegramBotGuideURL() const;

    // Foreground monitoring and permissions.
    void setForegroundMonitoringEnabled(bool enabled) override;
    QCoro::Task<void> refreshCapabilitiesOnly() override;
    QCoro::Task<void> requestCapability(CapabilityKind kind) override;
    std::optional<CapabilityStatus> capabilityStatus(CapabilityKind kind) const override;
    bool capabilityStateIsGranted(CapabilityKind kind) const override;
    bool isCapabilityGrantPending(CapabilityKind kind) const override;
    void beginCapabilityGrantWatch(CapabilityKind kind) override;
    // True while a sign-in link is outstanding: the foreground pass then re-reads the
    // runtime's sign-in state.
    bool shouldAutoRefreshForegroundState() const { return m_pendingAuthSession.has_value(); }

Q_SIGNALS:
    // The last runtime command whose outcome had to be recorded has been recorded.
    void stepsRecorded();

protected:
    template <class T>
    using Task = QCoro::Task<T>;

    // Proof that the caller holds the service transaction: only a transaction makes one,
    // and code inside it hands it on instead of waiting for the gate it already holds.
    class ServiceTransactionOwned {
        friend class ShellViewModel;
        ServiceTransactionOwned() = default;
    };

    // Waits for the gate, runs `operation(owned)` and passes on its result or error; the
    // counters say meanwhile that a transaction is pending.
    template <class Operation>
    auto runServiceTransaction(Operation operation) -> std::invoke_result_t<Operation&, ServiceTransactionOwned>
    {
        using Result = typename std::invoke_result_t<Operation&, ServiceTransactionOwned>::value_type;
        return runServiceTransactionHeld<Result>(std::move(operation));
    }

    // The full refresh: everything the window shows, read from the runtime in one pass. Only
    // the launch recovery runs it, inside its own transaction.
    Task<void> refresh(std::optional<ServiceTransactionOwned> owned);

    // Restarts a running assistant (after a new bot token); true when it did. Fails with
    // the restart's error.
    Task<bool> restartServiceIfRunning(std::shared_ptr<ShellRuntimeCommands> client);

    const std::shared_ptr<ShellRuntimeCommands>& runtimeCommands() const noexcept { return m_client; }

    // What the health file says of the assistant.
    void publishAssistantLiveness(VeskAssistantLiveness liveness) { publish(m_assistantLiveness, liveness); }

    // One pass of the foreground monitor.
    Task<void> refreshForegroundStateIfNeededSilently();
    // Re-reads the runtime's sign-in state; false when it did not run (no runtime, or an
    // operation is loading) or a read failed.
    Task<bool> refreshAuthStateSilently();

private:
    using Instant = std::chrono::milliseconds; // a monotonic reading
    static constexpr Instant distantPast = Instant::min();
    // After an install, start or restart, a stale runtime identity is not yet a fault.
    static constexpr std::chrono::seconds activationGrace{45};

    // One change of a published field, announced to the views.
    template <class T, class U>
    void publish(T& field, U&& value)
    {
        field = std::forward<U>(value);
        Q_EMIT changed();
    }
    // Every assignment, even of absent or the same text, re-arms the dismissal.
    void setNotice(std::optional<QString> notice);
    void setLastError(std::optional<QString> error);
    void setIsLoading(bool loading);
    Instant monotonicNow() const { return m_clock->monotonicNow(); }
    // The error's sentence, as shown to the user and written into log lines.
    static QString describe(const std::exception_ptr& error);
    // "true", "false"; optionals as "nil", "Optional(true)", "Optional(false)".
    static QString describe(bool value);
    static QString describe(std::optional<bool> value);

    // Held from the start of a runtime command until its outcome is written down, so that a
    // quit in between waits for it (finishRecordingBeforeQuit).
    class UnrecordedStep {
    public:
        explicit UnrecordedStep(ShellViewModel& model);
        ~UnrecordedStep();
        UnrecordedStep(const UnrecordedStep&) = delete;
        UnrecordedStep& operator=(const UnrecordedStep&) = delete;

    private:
        QPointer<ShellViewModel> m_model;
    };
    static Task<void> quietSleep(std::shared_ptr<Clock> clock, std::chrono::milliseconds duration, CancelToken token);
    void log(const QString& message) const { m_log(message); }
    void cancelBackgroundTasks();

    // Errors, notices and navigation.
    void presentError(const std::exception_ptr& error, const QString& fallback);
    void scheduleNoticeDismissal();
    static Task<void> dismissNoticeLater(CancelToken token, QPointer<ShellViewModel> self, QString notice);
    void reconcileAuthState(const std::optional<PackagedDoctorReport>& previousDoctor,
                            const PackagedDoctorReport& nextDoctor);
    void normalizeOnboardingStep();

    // Service transactions.
    template <class Result, class Operation>
    Task<Result> runServiceTransactionHeld(Operation operation);
    void enterServiceTransaction();
    void leaveServiceTransaction();

    // The refresh cycle.
    template <class T>
    Task<T> loggedRefreshCall(QString name, std::function<Task<T>()> operation);
    Task<void> refreshConnectorDetails(PackagedConnectorCatalogReport catalog);
    void refreshFailed(const std::exception_ptr& error);
    Task<CapabilityStatusReport> currentCapabilityReport();
    // The service status and the settings, read concurrently; either failing fails both,
    // once the other read has ended too.
    static Task<std::pair<PackagedServiceStatus, PackagedSettings>>
    readStatusAndSettings(std::shared_ptr<ShellRuntimeCommands> client);
    // Publishes a changed copy of the readiness report, in the held status too.
    void publishDoctorChange(const PackagedDoctorReport& doctor);
    // Publishes a fresh status (and settings, when read) and settles what follows from it.
    void applyRuntimeState(const std::optional<PackagedDoctorReport>& previousDoctor,
                           const PackagedServiceStatus& status, const std::optional<PackagedSettings>& settings);
    Task<void> publishCapabilityReport();

    // Runtime reconciliation.
    Task<PackagedServiceStatus> reconcileServiceRuntimeIfNeeded(PackagedServiceStatus status, bool force,
                                                                std::optional<ServiceTransactionOwned> owned);
    Task<PackagedServiceStatus> reconcileServiceRuntimeOwned(PackagedServiceStatus status,
                                                             ServiceTransactionOwned owned);
    Task<std::optional<PackagedServiceStatus>> attemptRuntimeReconciliation(std::optional<bool> desiredRunning,
                                                                            std::optional<QString>* errorClass);
    void scheduleRuntimeReconciliationRetry(std::chrono::seconds wait);
    static Task<void> retryRuntimeReconciliation(CancelToken token, QPointer<ShellViewModel> self,
                                                 std::chrono::seconds wait);
    void resetRuntimeReconciliationBackOff();
    bool assistantLockedByUpdate() const;
    bool isWithinActivationGrace() const { return monotonicNow() < m_runtimeActivationGraceUntil; }

    // Mutations.
    using Mutation = std::function<Task<void>()>;
    Task<void> performMutation(QString successMessage, AssistantActivityKind activity,
                               std::optional<VeskAuthAssistantResumeIntent> desiredStateAfterSuccess,
                               Mutation operation);
    Task<void> performMutationNow(QString successMessage, AssistantActivityKind activity,
                                  std::optional<VeskAuthAssistantResumeIntent> desiredStateAfterSuccess,
                                  Mutation operation, ServiceTransactionOwned owned);
    Task<void> refreshAfterMutation(bool reconcileAssistantRuntime, std::optional<ServiceTransactionOwned> owned);
    Task<bool> restartServiceIfRunningNow(std::shared_ptr<ShellRuntimeCommands> client);
    // Runs one command on the assistant with its activity shown, cleared again whether the
    // command worked or not; fails with the command's error.
    using AssistantCommand = std::function<Task<PackagedServiceStatus>()>;
    Task<PackagedServiceStatus> runAssistantCommand(AssistantActivityKind activity, AssistantCommand command);
    static Task<void> runAttentionAction(CancelToken token, QPointer<ShellViewModel> self,
                                         AssistantRecoveryAction action);

    // Releases.
    Task<void> refreshAppReleaseStateIfNeeded();
    bool isAppReleaseCheckDue() const;
    std::chrono::seconds appReleaseMonitoringWait() const;
    static Task<void> runAppReleaseMonitoring(CancelToken token, QPointer<ShellViewModel> self);
    void applyAppUpdaterLifecycle();

    // Sign-in. The completion's progress is kept outside its body, so that a failure knows
    // what the body had already done to the assistant.
    struct SignInCompletionProgress {
        std::optional<SignInAssistantRecoveryPlan> plan;
        bool stoppedAssistant = false;
        bool credentialsApplied = false;
    };
    using SignInResult = std::pair<VeskAuthRedeemResponse, ServiceResumeAction>;
    Task<void> performIncomingURL(QUrl url);
    // `grantRefused`, when given, is set when the service refused the grant for good.
    Task<bool> performSignInCompletion(QString grant, VeskPendingAuthSession pendingSession,
                                       bool* grantRefused = nullptr);
    Task<SignInResult> completeSignIn(QString grant, VeskPendingAuthSession pendingSession,
                                      std::shared_ptr<ShellRuntimeCommands> client, VeskAuthClient authClient,
                                      SignInCompletionProgress* progress);
    Task<PackagedServiceStatus> stopAssistantForSignIn(std::shared_ptr<ShellRuntimeCommands> client,
                                                       SignInCompletionProgress* progress);
    Task<void> restartAssistantForSignIn(std::shared_ptr<ShellRuntimeCommands> client);
    Task<AppUpdateActivationOutcome> recoverPendingUpdateForSignIn(AppUpdateActivationRecord record);
    Task<void> restoreAssistantAfterFailedSignIn(std::shared_ptr<ShellRuntimeCommands> client,
                                                 SignInCompletionProgress progress);
    void signInRefused(const QString& sentence);
    std::optional<QString> currentAppVersion() const;

    // Sign-out. Gives the failure it showed, if any: a launch that finishes a sign-out shows it
    // again after its refresh, which clears the error it found no fault of its own for.
    struct SignOutFailure {
        std::exception_ptr error;
    };
    Task<SignOutFailure> performSignOut(ServiceTransactionOwned owned);
    void presentSignOutFailure(const std::exception_ptr& failure);
    // A sign-out whose journal shows it begun and never finished: the user asked to be signed
    // out, and the runtime may hold half the credentials.
    bool signOutIsUnfinished() const;
    Task<void> signOutNow(std::shared_ptr<ShellRuntimeCommands> client, bool* stoppedAssistant);
    void applyLocalSignedOutState();

    // Setup, memories and the Telegram bot.
    Task<ServiceResumeAction> runOnboardingActivation(std::shared_ptr<ShellRuntimeCommands> client);
    Task<void> persistSecrets(std::shared_ptr<ShellRuntimeCommands> client);
    Task<ServiceResumeAction> ensureAssistantRunningForOnboarding(std::shared_ptr<ShellRuntimeCommands> client);
    void setSetupActivationProgress(int completedUnits);
    Task<bool> saveMemory(bool creating, std::optional<PackagedMemoryRecord> memory, QString text);
    Task<std::pair<QString, TelegramBotTokenValidationResult>>
    validateTelegramBotTokenInput(QString text, std::shared_ptr<ShellRuntimeCommands> client);

    // Foreground monitoring and the grant watch.
    static Task<void> runForegroundMonitoring(CancelToken token, QPointer<ShellViewModel> self);
    Task<void> refreshAssistantLivenessSilently();
    Task<bool> refreshAuthInvalidationStateSilently();
    Task<bool> refreshAuthStateNow();
    static Task<void> runCapabilityGrantWatch(CancelToken token, QPointer<ShellViewModel> self, CapabilityKind kind);
    Task<void> refreshCapabilitiesAfterReturn();

    // Launch recovery. Resuming a sign-in from its stored grant: whether the completion was
    // held back for an update's relaunch, and whether the service refused the grant, which
    // the user must hear of even after the refresh that follows clears the error.
    struct PendingSignInResume {
        bool deferred = false;
        bool grantRefused = false;
    };
    Task<PendingSignInResume> performResumePendingSignInIfNeeded();
    void presentRefusedStoredGrant();
    Task<void> performAppUpdateActivationRecovery();
    Task<void> prepareRuntimeForLaunchIfUninstalled();

    // The Telegram binding watch.
    bool telegramBindingIsAwaited() const;
    void stopTelegramBindingWatch();
    static Task<void> runTelegramBindingWatchTask(CancelToken token, QPointer<ShellViewModel> self, QUuid generation);
    Task<void> runTelegramBindingWatch(QUuid generation, CancelToken token);
    Task<void> refreshTelegramBindingStateSilently(QUuid generation);

    // Published fields.
    ShellSection m_selectedSection = ShellSection::overview;
    std::optional<PackagedDoctorReport> m_doctor;
    std::optional<PackagedServiceStatus> m_serviceStatus;
    std::optional<PackagedConnectorCatalogReport> m_connectorCatalog;
    QMap<QString, PackagedConnectorDetailReport> m_connectorDetails;
    std::optional<PackagedMemoriesReport> m_memoriesReport;
    std::optional<PackagedSettings> m_currentSettings;
    std::optional<CapabilityStatusReport> m_capabilityReport;
    OnboardingFormState m_form;
    bool m_isLoading = false;
    std::optional<QString> m_lastError;
    std::optional<QString> m_notice;
    QUuid m_secretFieldResetToken = QUuid::createUuid();
    std::optional<VeskPendingAuthSession> m_pendingAuthSession;
    bool m_hasPendingAuthRecovery = false;
    std::optional<AuthProgressState> m_authProgress;
    OnboardingFlowStep m_onboardingStep = OnboardingFlowStep::about;
    std::optional<SetupActivationProgressState> m_setupActivationProgress;
    AppReleaseCheckState m_appReleaseState = AppReleaseCheckState::idle();
    AppUpdateLifecycle m_appUpdateLifecycle = AppUpdateLifecycle::idle;
    bool m_isCheckingForAppUpdates = false;
    std::optional<AssistantActivityKind> m_assistantActivity;
    bool m_hasCompletedInitialRefresh = false;
    VeskAssistantLiveness m_assistantLiveness = VeskAssistantLiveness::unknown;
    std::optional<CapabilityKind> m_pendingCapabilityGrant;

    // Plain fields.
    std::shared_ptr<ShellRuntimeCommands> m_client;
    std::optional<VeskAuthClient> m_authClient;
    std::shared_ptr<VeskAuthSessionStore> m_authSessionStore;
    VeskAuthRecoveryStore m_authRecoveryStore;
    VeskServiceTransactionGate m_serviceTransactionGate;
    bool m_serviceTransactionIsActive = false;
    int m_pendingServiceTransactionCount = 0;
    int m_unrecordedSteps = 0;
    bool m_quitRequested = false;
    std::optional<TaskHandle<void>> m_capabilityPollingTask;
    std::optional<TaskHandle<void>> m_foregroundMonitoringTask;
    bool m_foregroundAuthRefreshEnabled = false;
    AssistantLivenessFetcher m_assistantLivenessFetcher;
    AuthInvalidationFetcher m_authInvalidationFetcher;
    Sleep m_foregroundMonitoringSleep;
    AssistantServiceStatusFetcher m_assistantServiceStatusFetcher;
    AssistantRuntimeReconciler m_assistantRuntimeReconciler;
    std::optional<TaskHandle<void>> m_telegramBindingWatchTask;
    bool m_telegramBindingMonitoringEnabled = false;
    QUuid m_telegramBindingWatchGeneration = QUuid::createUuid();
    TelegramBindingStatusFetcher m_telegramBindingStatusFetcher;
    Sleep m_telegramBindingSleep;
    std::optional<TaskHandle<void>> m_appReleaseMonitoringTask;
    std::optional<Instant> m_lastAppReleaseCheckAt;
    std::optional<TaskHandle<void>> m_noticeDismissTask;
    std::optional<TaskHandle<void>> m_runtimeReconciliationRetryTask;
    int m_runtimeReconciliationFailureCount = 0;
    Instant m_nextRuntimeReconciliationAt = distantPast;
    Instant m_runtimeActivationGraceUntil = distantPast;
    bool m_authInvalidationObserved = false;
    bool m_assistantStatusRefreshPending = false;
    AppReleaseMetadata m_appReleaseMetadata;
    QPointer<ShellAppUpdating> m_appUpdater;
    QMetaObject::Connection m_appUpdaterLifecycleObservation;
    std::shared_ptr<AppUpdateActivationCoordinating> m_activationCoordinator;

    // Our own collaborators.
    std::shared_ptr<Clock> m_clock;
    Sleep m_sleep; // the notice timer's, the retry's and the release loop's
    ManifestFetcher m_fetchManifest;
    URLOpener m_openURL;
    std::shared_ptr<ShellCapabilityManaging> m_capabilityManager;
    Logger m_log;
    QString m_mainBundlePath;
};

template <class Result, class Operation>
QCoro::Task<Result> ShellViewModel::runServiceTransactionHeld(Operation operation)
{
    const QPointer<ShellViewModel> self(this);
    enterServiceTransaction();
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<Result>, std::monostate, Result>> result;
    try {
        auto held = m_serviceTransactionGate.run([self, operation = std::move(operation)]() mutable {
            // A transaction whose turn comes while the application quits never starts.
            if (!self || self->m_quitRequested)
                throw CancellationError();
            return operation(ServiceTransactionOwned());
        });
        if constexpr (std::is_void_v<Result>) {
            co_await held;
            result.emplace();
        } else {
            result.emplace(co_await held);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        leaveServiceTransaction();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*result);
}

} // namespace vesk
