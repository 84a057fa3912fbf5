#pragma once

#include "VeskShellApp/update/AppUpdateLifecycle.h"
#include "VeskShellApp/update/GlintUpdater.h"
#include "VeskShellApp/update/OneShotReply.h"
#include "VeskShellApp/update/ShellAppUpdating.h"
#include "VeskShellCore/auth/VeskServiceTransactionGate.h"
#include "VeskShellCore/base/Clock.h"
#include "VeskShellCore/base/UnstructuredTask.h"
#include "VeskShellCore/update/AppUpdateActivationCoordinating.h"

#include <QPointer>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// Drives the application's own updates: turns every report of the updater into a lifecycle
// event, lets a found update go ahead only with the user's consent, and lets the updater
// install and relaunch only once the activation coordinator has stopped the background
// assistant inside the service transaction gate. One per process, main thread only.
class ShellAppUpdater final : public ShellAppUpdating {
    Q_OBJECT

public:
    using DesiredRunningProvider = std::function<std::optional<bool>()>;
    using UpdaterFactory
        = std::function<std::unique_ptr<GlintUpdater>(GlintUserDriver& userDriver, GlintUpdaterDelegate& delegate)>;
    using URLOpener = std::function<void(const QUrl&)>;
    using Logger = std::function<void(const QString& line)>;

    // What the driver reads and reaches besides its three shared objects; each left empty
    // is the application's own.
    struct Environment {
        std::optional<QVariantMap> infoDictionary; // none: the main bundle's
        UpdaterFactory makeUpdater;                // none: our own updater for the main bundle
        std::shared_ptr<Clock> clock;              // none: the system clock
        URLOpener openURL;                         // none: the desktop's handler
        Logger log;                                // none: the shell's debug log
        std::function<void()> bringToFront;        // none: raises the application's first window
    };

    ShellAppUpdater(VeskServiceTransactionGate serviceTransactionGate,
                    std::shared_ptr<AppUpdateActivationCoordinating> activationCoordinator,
                    DesiredRunningProvider assistantDesiredRunningProvider, Environment environment = {},
                    QObject* parent = nullptr);
    // A gate of its own, no coordinator, no desired running state.
    ShellAppUpdater();
    ~ShellAppUpdater() override;

    AppUpdateLifecycle lifecycle() const override { return m_lifecycle; }
    bool isConfigured() const override { return m_isConfigured; }
    bool canCheckForUpdates() const override { return m_canCheckForUpdates; }

    void beginUpdate(const AppUpdateReleaseIdentity& target) override;
    void checkForUpdates() override;
    void cancelUpdate() override;
    void retry() override;
    void respondToPermission(bool allowAutomaticChecks) override;
    void openInformationURL() override;
    void openReleaseNotes() override;
    void showPostLaunchRecovery(const AppUpdateActivationRecord& record) override;
    void showPostLaunchOutcome(const AppUpdateActivationOutcome& outcome) override;

    // The Info entry VeskReleaseChannel, trimmed, or "stable" when it is missing or blank.
    QString currentReleaseChannel() const;

    // The Info entries that configure the updater.
    static constexpr QStringView feedURLKey = u"GlintFeedURL";
    static constexpr QStringView publicKeyKey = u"GlintPublicEDKey";

private:
    friend class VeskGlintUserDriver;
    friend class VeskGlintUpdaterDelegate;
    using ChoiceBox = std::shared_ptr<OneShotReply<GlintUserUpdateChoice>>;
    using CallbackBox = std::shared_ptr<OneShotReply<>>;
    using PermissionBox = std::shared_ptr<OneShotReply<GlintUpdatePermissionResponse>>;

    void configure();
    // The objects that fill the updater's two roles, holding this driver weakly.
    std::unique_ptr<GlintUserDriver> makeUserDriver();
    std::unique_ptr<GlintUpdaterDelegate> makeUpdaterDelegate();
    void apply(const AppUpdateLifecycleEvent& event);
    void log(const QString& event, const std::optional<AppUpdateReleaseIdentity>& target = std::nullopt,
             const std::optional<QUuid>& updateID = std::nullopt,
             const std::optional<QString>& errorClass = std::nullopt) const;
    void setCanCheckForUpdates(bool value);
    AppUpdateReleaseIdentity releaseIdentity(const GlintAppcastItem& item) const;

    // The updater's callbacks.
    void handlePermissionRequest(PermissionBox reply);
    void handleUserInitiatedCheck(CallbackBox cancellation);
    void handleUpdateFound(const GlintAppcastItem& item, GlintUpdateState state, ChoiceBox reply);
    void handleDownloadStarted(CallbackBox cancellation);
    void handleReadyToInstall(ChoiceBox reply);
    void handleDismissal();
    void handleUpdaterError(const GlintError& error, const GlintCallback& acknowledgement);
    bool postponeRelaunch(const AppUpdateReleaseIdentity& target, CallbackBox installHandler);
    void handleExpectedDownloadLength(quint64 length);
    void handleDownloadData(quint64 length);
    void handleExtractionStarted();
    void handleInstalling();
    void handleInstalledAndRelaunched(bool relaunched, const GlintCallback& acknowledgement);
    void handleUpdateNotFound(const GlintCallback& acknowledgement);
    bool hasDurableConsent(const AppUpdateReleaseIdentity& release) const;

    // Installation preparation and the recoveries, each on the main thread.
    static QCoro::Task<void> decideOnFoundUpdate(CancelToken token, QPointer<ShellAppUpdater> self,
                                                 AppUpdateReleaseIdentity target, GlintAppcastItem item,
                                                 GlintUpdateState state, ChoiceBox reply);
    static QCoro::Task<void> prepareForInstallation(CancelToken token, QPointer<ShellAppUpdater> self,
                                                    AppUpdateReleaseIdentity target, ChoiceBox glintReply,
                                                    CallbackBox postponedHandler);
    static QCoro::Task<void> performPreparationForInstallation(QPointer<ShellAppUpdater> self,
                                                               AppUpdateReleaseIdentity target, ChoiceBox glintReply,
                                                               CallbackBox postponedHandler);
    static QCoro::Task<void> retryActivation(CancelToken token, QPointer<ShellAppUpdater> self);
    static QCoro::Task<void> recoverAfterUpdaterError(CancelToken token, QPointer<ShellAppUpdater> self);
    static QCoro::Task<AppUpdateActivationOutcome>
    recoverInsideGate(VeskServiceTransactionGate gate, std::shared_ptr<AppUpdateActivationCoordinating> coordinator);
    static QCoro::Task<void> returnToIdleAfterCompletion(CancelToken token, QPointer<ShellAppUpdater> self,
                                                         std::shared_ptr<Clock> clock);
    void applyPreparationProgress(AppUpdatePreparationProgress progress, const AppUpdateReleaseIdentity& target);
    void finishPreparation(const AppUpdateReleaseIdentity& target, bool prepared, const ChoiceBox& glintReply,
                           const CallbackBox& postponedHandler);

    bool m_canCheckForUpdates = false;
    bool m_isConfigured = false;
    AppUpdateLifecycle m_lifecycle;
    // The bridges outlive the updater, which calls them until it is gone.
    std::unique_ptr<GlintUserDriver> m_userDriver;
    std::unique_ptr<GlintUpdaterDelegate> m_updaterDelegate;
    std::unique_ptr<GlintUpdater> m_updater;
    QMetaObject::Connection m_updaterObservation;
    const std::shared_ptr<AppUpdateActivationCoordinating> m_activationCoordinator;
    VeskServiceTransactionGate m_serviceTransactionGate;
    const DesiredRunningProvider m_assistantDesiredRunningProvider;
    std::optional<AppUpdateReleaseIdentity> m_pendingConsent;
    std::optional<AppUpdateReleaseIdentity> m_activeTarget;
    CallbackBox m_cancellation;
    PermissionBox m_permissionReply;
    CallbackBox m_postponedInstallHandler;
    std::optional<quint64> m_expectedDownloadBytes;
    quint64 m_receivedDownloadBytes = 0;
    std::optional<TaskHandle<void>> m_completionDismissTask;

    QVariantMap m_infoDictionary;
    UpdaterFactory m_makeUpdater;
    std::shared_ptr<Clock> m_clock;
    URLOpener m_openURL;
    Logger m_log;
    std::function<void()> m_bringToFront;
};

} // namespace vesk
