#pragma once

#include "VeskShellApp/update/AppReleaseCheckState.h"
#include "VeskShellApp/update/AppReleaseMetadata.h"
#include "VeskShellApp/update/AppUpdateLifecycle.h"
#include "VeskShellApp/update/ShellAppUpdating.h"
#include "VeskShellApp/viewmodel/OnboardingFormState.h"
#include "VeskShellApp/viewmodel/ShellViewModelTypes.h"
#include "VeskShellApp/viewmodel/values/ShellSummaryRow.h"
#include "VeskShellApp/viewmodel/values/StatusTone.h"
#include "VeskShellCore/auth/VeskAuthSessionRecords.h"
#include "VeskShellCore/capability/CapabilityVocabulary.h"
#include "VeskShellCore/runtime/VeskAssistantLivenessProbe.h"
#include "VeskShellCore/runtime/records/PackagedConnectorRecords.h"
#include "VeskShellCore/runtime/records/PackagedDoctorReport.h"
#include "VeskShellCore/runtime/records/PackagedMemoryRecords.h"
#include "VeskShellCore/runtime/records/PackagedServiceStatus.h"
#include "VeskShellCore/runtime/records/PackagedSettings.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <array>
#include <optional>

namespace vesk {

// The permissions the Permissions section lists, in its order; the other kinds have no row.
inline constexpr std::array<CapabilityKind, 8> permissionKinds{
    CapabilityKind::fullDiskAccess, CapabilityKind::screenRecording,
    CapabilityKind::accessibility,  CapabilityKind::calendar,
    CapabilityKind::reminders,      CapabilityKind::contacts,
    CapabilityKind::messages,       CapabilityKind::mail};

// The window's view of the view model: what the views read, write and call. Main thread
// only. Any change of what the getters return is announced by one `changed()`, after the
// new values are in place; views re-read what they show. Asynchronous operations never fail.
class ShellViewModelInterface : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Published state.
    virtual ShellSection selectedSection() const = 0;
    virtual const std::optional<PackagedDoctorReport>& doctor() const = 0;
    virtual const std::optional<PackagedServiceStatus>& serviceStatus() const = 0;
    virtual const std::optional<PackagedConnectorCatalogReport>& connectorCatalog() const = 0;
    virtual const QMap<QString, PackagedConnectorDetailReport>& connectorDetails() const = 0;
    virtual const std::optional<PackagedMemoriesReport>& memoriesReport() const = 0;
    virtual const std::optional<PackagedSettings>& currentSettings() const = 0;
    virtual const std::optional<CapabilityStatusReport>& capabilityReport() const = 0;
    virtual const OnboardingFormState& form() const = 0;
    virtual bool isLoading() const = 0;
    virtual const std::optional<QString>& lastError() const = 0;
    virtual const std::optional<QString>& notice() const = 0;
    virtual QUuid secretFieldResetToken() const = 0;
    virtual const std::optional<VeskPendingAuthSession>& pendingAuthSession() const = 0;
    virtual bool hasPendingAuthRecovery() const = 0;
    virtual const std::optional<AuthProgressState>& authProgress() const = 0;
    virtual OnboardingFlowStep onboardingStep() const = 0;
    virtual const std::optional<SetupActivationProgressState>& setupActivationProgress() const = 0;
    virtual const AppReleaseCheckState& appReleaseState() const = 0;
    virtual const AppUpdateLifecycle& appUpdateLifecycle() const = 0;
    virtual bool isCheckingForAppUpdates() const = 0;
    virtual std::optional<AssistantActivityKind> assistantActivity() const = 0;
    virtual bool hasCompletedInitialRefresh() const = 0;
    virtual VeskAssistantLiveness assistantLiveness() const = 0;
    virtual std::optional<CapabilityKind> pendingCapabilityGrant() const = 0;

    // Plain state the window reads (not announced by itself).
    virtual int runtimeReconciliationFailureCount() const = 0;
    virtual bool serviceTransactionIsActive() const = 0;
    virtual const AppReleaseMetadata& appReleaseMetadata() const = 0;
    // The bound update driver, or null before binding or once it is gone.
    virtual ShellAppUpdating* appUpdater() const = 0;
    virtual bool foregroundAuthRefreshEnabled() const = 0;
    virtual bool telegramBindingMonitoringEnabled() const = 0;

    // Derived from the state on every read.
    virtual ShellRootRoute rootRoute() const = 0;
    virtual std::optional<AuthProgressState> blockingAuthProgress() const = 0;
    virtual std::optional<AuthProgressState> inlineAuthProgress() const = 0;
    virtual QString pendingSignInEmailLabel() const = 0;
    virtual bool isSignedIn() const = 0;
    virtual QString accountEmailLabel() const = 0;
    virtual QList<CapabilityStatus> capabilityStatuses() const = 0;
    virtual std::optional<AssistantRecoveryAction> assistantRecoveryAction() const = 0;
    virtual QString assistantStatusDetail() const = 0;
    virtual AssistantCommandState assistantCommandState() const = 0;
    virtual bool assistantLifecycleIsRunning() const = 0;
    // Install, start, stop and restart are unavailable: loading, no status yet, or an update
    // is replacing the assistant.
    virtual bool assistantLifecycleControlsDisabled() const = 0;
    virtual bool telegramStepReady() const = 0;
    virtual QList<ShellSummaryRow> onboardingSummaryRows() const = 0;
    virtual QString telegramSetupSummary() const = 0;
    virtual QString telegramGuideActionTitle() const = 0;

    // The assistant's status texts: the sidebar footer, the Home row, the presence dot's
    // tooltip, and the running build's name.
    virtual QString assistantStatusLabel() const = 0;
    virtual QString assistantOverviewState() const = 0;
    virtual QString assistantPresenceTooltip() const = 0;
    virtual QString sidebarVersionLabel() const = 0;
    // Changes exactly when what the selected section's detail column shows changes; the
    // column resets itself then.
    virtual QString detailResetKey() const = 0;

    // The update card, its button, the toolbar button and the release-notes command.
    virtual QString appUpdateTitle() const = 0;
    virtual QString appUpdateDetail() const = 0;
    virtual StatusTone appUpdateTone() const = 0;
    virtual QString appUpdateActionTitle() const = 0;
    virtual bool appUpdatePrimaryActionDisabled() const = 0;
    virtual bool showsAppUpdateToolbarAction() const = 0;
    virtual bool showsAppUpdateAttention() const = 0;
    // With the driver's own flags, whether "Check for Updates…" is disabled.
    virtual bool appUpdateMenuDisabled() const = 0;
    virtual bool canOpenAppReleaseNotes() const = 0;

    // The statuses of permissionKinds that the report lists, in that order.
    virtual QList<CapabilityStatus> permissionStatuses() const = 0;

    // The Telegram section, the Home attention item and their texts.
    virtual bool telegramReady() const = 0;
    virtual QString telegramSetupState() const = 0;
    virtual bool telegramNeedsAttention() const = 0;
    virtual QString telegramAttentionTitle() const = 0;
    virtual QList<ShellSummaryRow> telegramCapabilitySummaryRows() const = 0;
    virtual QString telegramCapabilityDetailText() const = 0;

    // What the views write.
    virtual void setSelectedSection(ShellSection section) = 0;
    virtual void setPendingCapabilityGrant(std::optional<CapabilityKind> kind) = 0;
    virtual void setFormText(OnboardingFormState::TextField field, const QString& text) = 0;
    virtual void setInstallCoreTools(bool install) = 0;
    virtual void setForegroundAuthRefreshEnabled(bool enabled) = 0;
    virtual void setTelegramBindingMonitoringEnabled(bool enabled) = 0;

    // Navigation.
    virtual void advanceOnboardingStep() = 0;
    virtual void goToPreviousOnboardingStep() = 0;
    virtual void normalizeNavigationSelection() = 0;

    // The assistant's lifecycle; each does nothing without a runtime.
    virtual QCoro::Task<void> installLaunchAgent() = 0;
    virtual QCoro::Task<void> startService() = 0;
    virtual QCoro::Task<void> stopService() = 0;
    virtual QCoro::Task<void> restartService() = 0;
    // Starts the repair the assistant card offers and returns at once.
    virtual void performAssistantAttentionAction() = 0;
    // Reads the service status and repairs the runtime when it needs it; false when it
    // did not run or failed.
    virtual QCoro::Task<bool> refreshAssistantRuntimeAfterForeground() = 0;
    virtual void reconcileTelegramBindingMonitoring() = 0;

    // Releases.
    virtual QCoro::Task<void> refreshAppReleaseState(bool force) = 0;
    virtual void openAppUpdateDownload() = 0;
    virtual void setAppReleaseMonitoringEnabled(bool enabled) = 0;
    virtual void bindAppUpdater(ShellAppUpdating* updater) = 0;
    // What the update card's button says it does.
    virtual void performAppUpdatePrimaryAction() = 0;
    virtual void openAppReleaseNotes() = 0;

    // Sign-in and sign-out. The launch recovery takes the service transaction itself: call
    // it directly, never from inside another transaction.
    virtual QCoro::Task<void> recoverLaunchState() = 0;
    virtual QCoro::Task<void> startSignIn() = 0;
    virtual QCoro::Task<void> resumePendingSignInIfNeeded() = 0;
    virtual void clearPendingSignInRequest() = 0;
    // Every URL the system hands the application; only a sign-in callback is acted on.
    virtual QCoro::Task<void> handleIncomingURL(QUrl url) = 0;
    virtual QCoro::Task<void> signOut() = 0;
    virtual bool signOutDisabled() const = 0;

    // Setup, memories and the Telegram bot.
    virtual QCoro::Task<void> activateOnboarding() = 0;
    virtual QCoro::Task<void> refreshMemories() = 0;
    virtual bool canCreateMemory() const = 0;
    virtual QString memoryCreateTargetSummary() const = 0;
    // True when the memory was saved.
    virtual QCoro::Task<bool> createMemory(QString text) = 0;
    virtual QCoro::Task<bool> updateMemory(PackagedMemoryRecord memory, QString text) = 0;
    virtual QCoro::Task<void> configureTelegramBotToken() = 0;
    virtual void openTelegramBotGuide() = 0;
    virtual void openRelevantTelegramGuide() = 0;

    // Foreground monitoring and permissions.
    virtual void setForegroundMonitoringEnabled(bool enabled) = 0;
    virtual QCoro::Task<void> refreshCapabilitiesOnly() = 0;
    virtual QCoro::Task<void> requestCapability(CapabilityKind kind) = 0;
    virtual std::optional<CapabilityStatus> capabilityStatus(CapabilityKind kind) const = 0;
    virtual bool capabilityStateIsGranted(CapabilityKind kind) const = 0;
    virtual bool isCapabilityGrantPending(CapabilityKind kind) const = 0;
    // Watches for the user's approval of `kind` elsewhere, replacing any running watch.
    virtual void beginCapabilityGrantWatch(CapabilityKind kind) = 0;

Q_SIGNALS:
    void changed();
};

} // namespace vesk
