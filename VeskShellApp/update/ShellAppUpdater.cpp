/*
 * Turns the update framework's updater into a lifecycle state for the interface and mediates the
 * installation hand-over. The constructor fills each missing Environment hook with a default and
 * calls configure, which builds an updater only when both info-dictionary entries exist. Every
 * state change passes through apply, which reduces an event into m_lifecycle, emits
 * lifecycleChanged, and schedules a return to idle after a complete stage. User actions either
 * call the updater or answer a one-shot reply it left pending. Preparation runs through the
 * service transaction gate and the activation coordinator before the updater is told to install,
 * and post-launch outcomes become lifecycle events and log lines.
 */
#include "VeskShellApp/update/ShellAppUpdater.h"

#include "VeskShellApp/update/AppReleaseMetadata.h"
#include "VeskShellApp/update/GlintFeedUpdater.h"
#include "VeskShellCore/system/Bundle.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QApplication>
#include <QDesktopServices>
#include <QWidget>

#include <chrono>

namespace vesk {

namespace {

// How long the complete stage stays shown before returnToIdleAfterCompletion resets it.
constexpr std::chrono::milliseconds completionDisplayTime{4000};

// Raises the application and its first window, whichever it is, over other applications.
void raiseFirstWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Takes the first visible window in the order Qt lists top-level widgets; with none visible,
    // nothing is raised.
    for (QWidget* window : windows) {
        if (window->isWindow() && !window->isHidden()) {
            window->raise();
            window->activateWindow();
            return;
        }
    }
}

} // namespace

// An empty Environment member falls back to a default: the main bundle's info dictionary, a
// GlintFeedUpdater for the main bundle, the system clock, the desktop URL opener, the debug logger
// and raiseFirstWindow. configure runs last, so it sees all of them set.
ShellAppUpdater::ShellAppUpdater(VeskServiceTransactionGate serviceTransactionGate,
                                 std::shared_ptr<AppUpdateActivationCoordinating> activationCoordinator,
                                 DesiredRunningProvider assistantDesiredRunningProvider, Environment environment,
                                 QObject* parent)
    : ShellAppUpdating(parent),
      m_activationCoordinator(std::move(activationCoordinator)),
      m_serviceTransactionGate(std::move(serviceTransactionGate)),
      m_assistantDesiredRunningProvider(std::move(assistantDesiredRunningProvider)),
      m_infoDictionary(environment.infoDictionary ? std::move(*environment.infoDictionary)
                                                  : Bundle::main().infoDictionary()),
      m_makeUpdater(environment.makeUpdater
                        ? std::move(environment.makeUpdater)
                        : UpdaterFactory([](GlintUserDriver& userDriver, GlintUpdaterDelegate& delegate) {
                              return std::make_unique<GlintFeedUpdater>(GlintFeedUpdater::Options::forMainBundle(),
                                                                        userDriver, delegate);
                          })),
      m_clock(environment.clock ? std::move(environment.clock) : std::make_shared<SystemClock>()),
      m_openURL(environment.openURL ? std::move(environment.openURL)
                                    : URLOpener([](const QUrl& url) { QDesktopServices::openUrl(url); })),
      m_log(environment.log ? std::move(environment.log) : Logger(&ShellDebugLogger::log)),
      m_bringToFront(environment.bringToFront ? std::move(environment.bringToFront)
                                              : std::function<void()>(&raiseFirstWindow))
{
    configure();
}

// No activation coordinator here. Any installation preparation therefore fails with
// activation_coordinator_unavailable, and retry never takes its activation branch.
ShellAppUpdater::ShellAppUpdater()
    : ShellAppUpdater(VeskServiceTransactionGate(), nullptr, [] { return std::optional<bool>(); })
{}

ShellAppUpdater::~ShellAppUpdater()
{
    // A pending return to idle ends on the next turn instead of waiting on the clock.
    if (m_completionDismissTask)
        m_completionDismissTask->cancel();
    // The updater goes first: it may still hold the bridges.
    QObject::disconnect(m_updaterObservation);
    m_updater.reset();
}

void ShellAppUpdater::configure()
{
    // The updater reads both entries itself; here they only decide whether there is one.
    if (!infoText(m_infoDictionary, feedURLKey.toString()) || !infoText(m_infoDictionary, publicKeyKey.toString()))
        return;

    m_userDriver = makeUserDriver();
    m_updaterDelegate = makeUpdaterDelegate();
    m_updater = m_makeUpdater(*m_userDriver, *m_updaterDelegate);
    try {
        m_updater->start();
        m_isConfigured = true;
    } catch (...) {
        m_isConfigured = false;
    }

    if (!m_isConfigured) {
        apply(AppUpdateLifecycleEvent::failed(AppUpdateFailureStage::checking, std::nullopt, false));
        m_log(QStringLiteral("shell-updater event=app-update.failed phase=checking errorClass=updater_configuration"));
        return;
    }
    // Seeded directly, without a signal; the mirror below emits only if the value has changed by
    // the time it runs.
    m_canCheckForUpdates = m_updater->canCheckForUpdates();
    // Each notification reads the updater's value when it is handled, not the one it carried.
    const auto mirror = [this] { setCanCheckForUpdates(m_updater->canCheckForUpdates()); };
    m_updaterObservation
        = connect(m_updater.get(), &GlintUpdater::canCheckForUpdatesChanged, this, mirror, Qt::QueuedConnection);
    // Posted once, so the value is read again on the first event-loop turn even if the updater
    // never signals.
    QMetaObject::invokeMethod(this, mirror, Qt::QueuedConnection);
}

void ShellAppUpdater::setCanCheckForUpdates(bool value)
{
    // Repeated equal values emit nothing.
    if (m_canCheckForUpdates == value)
        return;
    m_canCheckForUpdates = value;
    Q_EMIT canCheckForUpdatesChanged();
}

QString ShellAppUpdater::currentReleaseChannel() const
{
    // The channel comes from the running application's own info dictionary. A feed item's identity
    // therefore pairs its version and build with the current channel.
    return AppReleaseMetadata::fromInfoDictionary(m_infoDictionary).channel;
}

AppUpdateReleaseIdentity ShellAppUpdater::releaseIdentity(const GlintAppcastItem& item) const
{
    return AppUpdateReleaseIdentity(item.displayVersionString, item.versionString, currentReleaseChannel());
}

void ShellAppUpdater::apply(const AppUpdateLifecycleEvent& event)
{
    // Every event cancels a pending return to idle. A failure arriving within the 4 seconds after
    // completion therefore stays shown, and a new complete event starts a fresh 4-second wait.
    if (m_completionDismissTask)
        m_completionDismissTask->cancel();
    m_lifecycle = AppUpdateLifecycleReducer::reduce(m_lifecycle, event);
    Q_EMIT lifecycleChanged();
    if (m_lifecycle.stage == AppUpdateLifecycleStage::complete)
        m_completionDismissTask
            = startTask(&ShellAppUpdater::returnToIdleAfterCompletion, QPointer<ShellAppUpdater>(this), m_clock);
}

QCoro::Task<void> ShellAppUpdater::returnToIdleAfterCompletion(CancelToken token, QPointer<ShellAppUpdater> self,
                                                               std::shared_ptr<Clock> clock)
{
    try {
        co_await clock->sleep(completionDisplayTime, token);
    } catch (const CancellationError&) {
        co_return;
    }
    // Three checks are needed: cancellation may not surface as an exception, the object may be
    // gone, or another event may have moved the stage off complete.
    if (token.isCancelled() || !self || self->m_lifecycle.stage != AppUpdateLifecycleStage::complete)
        co_return;
    self->apply(AppUpdateLifecycleEvent::reset());
}

void ShellAppUpdater::log(const QString& event, const std::optional<AppUpdateReleaseIdentity>& target,
                          const std::optional<QUuid>& updateID, const std::optional<QString>& errorClass) const
{
    // Example line: "shell-updater event=app-update.started targetVersion=2.1 targetBuild=210
    // channel=beta", with an updateID, lower-case and without braces, inserted before the target
    // when given.
    QStringList parts{QStringLiteral("shell-updater event=") + event};
    if (updateID)
        parts.append(QStringLiteral("updateID=") + updateID->toString(QUuid::WithoutBraces).toLower());
    if (target)
        parts.append(QStringLiteral("targetVersion=%1 targetBuild=%2 channel=%3")
                         .arg(target->version, target->build, target->channel));
    if (errorClass)
        parts.append(QStringLiteral("errorClass=") + *errorClass);
    m_log(parts.join(u' '));
}

void ShellAppUpdater::checkForUpdates()
{
    // Drops any target remembered by beginUpdate, so this check carries no earlier consent.
    m_pendingConsent.reset();
    apply(AppUpdateLifecycleEvent::checking(false));
    if (m_updater)
        m_updater->checkForUpdates();
}

void ShellAppUpdater::beginUpdate(const AppUpdateReleaseIdentity& target)
{
    if (!m_isConfigured)
        return;
    // The target is kept twice: as pending consent, cleared by finishPreparation, cancelUpdate and
    // checkForUpdates, and as the active target used by retry and cancellation.
    m_pendingConsent = target;
    m_activeTarget = target;
    apply(AppUpdateLifecycleEvent::checking(false));
    log(QStringLiteral("app-update.started"), target);
    m_updater->checkForUpdates();
}

void ShellAppUpdater::cancelUpdate()
{
    // Acts only while an unanswered cancellation is held; a second call returns here.
    if (!m_cancellation || !m_cancellation->reply)
        return;
    // Out of the field before it runs: the updater may report back from inside the call.
    std::exchange(m_cancellation, nullptr)->send();
    m_pendingConsent.reset();
    apply(AppUpdateLifecycleEvent::cancelled(m_activeTarget));
    log(QStringLiteral("app-update.cancelled"), m_activeTarget);
}

void ShellAppUpdater::respondToPermission(bool allowAutomaticChecks)
{
    // No system profile is ever sent.
    const GlintUpdatePermissionResponse response{allowAutomaticChecks, false};
    // Without a pending permission question nothing happens, and the lifecycle is left as it is.
    if (!m_permissionReply || !m_permissionReply->reply)
        return;
    std::exchange(m_permissionReply, nullptr)->send(response);
    apply(AppUpdateLifecycleEvent::reset());
}

void ShellAppUpdater::retry()
{
    const QPointer<ShellAppUpdater> self(this);
    // Order of precedence: an activation failure with a coordinator reruns recovery. Otherwise a
    // still-unanswered postponed install handler with a known target reruns preparation with no
    // updater reply. Otherwise the update restarts for the lifecycle or active target, or a plain
    // check runs.
    if (m_lifecycle.failureStage == AppUpdateFailureStage::activation && m_activationCoordinator) {
        startTask(&ShellAppUpdater::retryActivation, self);
        return;
    }
    if (m_postponedInstallHandler && m_postponedInstallHandler->reply && m_activeTarget) {
        // An empty ChoiceBox makes finishPreparation skip the updater reply, since only the
        // postponed handler is waiting.
        startTask(&ShellAppUpdater::prepareForInstallation, self, *m_activeTarget, ChoiceBox(),
                  m_postponedInstallHandler);
        return;
    }
    if (const auto target = m_lifecycle.target ? m_lifecycle.target : m_activeTarget)
        beginUpdate(*target);
    else
        checkForUpdates();
}

void ShellAppUpdater::openInformationURL()
{
    if (m_lifecycle.informationURL)
        m_openURL(*m_lifecycle.informationURL);
}

void ShellAppUpdater::openReleaseNotes()
{
    if (m_lifecycle.releaseNotesURL)
        m_openURL(*m_lifecycle.releaseNotesURL);
}

// Installation preparation and the post-launch presentation.

QCoro::Task<void> ShellAppUpdater::prepareForInstallation(CancelToken, QPointer<ShellAppUpdater> self,
                                                          AppUpdateReleaseIdentity target, ChoiceBox glintReply,
                                                          CallbackBox postponedHandler)
{
    if (!self)
        co_return;
    // The gate is copied and the operation captures by value, so nothing in the run refers back to
    // the object except the QPointer.
    VeskServiceTransactionGate gate = self->m_serviceTransactionGate;
    const auto operation = [self, target, glintReply, postponedHandler] {
        return performPreparationForInstallation(self, target, glintReply, postponedHandler);
    };
    auto held = gate.run(operation);
    co_await held;
}

QCoro::Task<void> ShellAppUpdater::performPreparationForInstallation(QPointer<ShellAppUpdater> self,
                                                                     AppUpdateReleaseIdentity target,
                                                                     ChoiceBox glintReply, CallbackBox postponedHandler)
{
    if (!self)
        co_return;
    // Held in a local shared_ptr so the coordinator outlives the awaits below even if the object
    // is destroyed.
    const std::shared_ptr<AppUpdateActivationCoordinating> coordinator = self->m_activationCoordinator;
    if (!coordinator) {
        // The updater's question still gets an answer, skip, so it is not left waiting.
        if (glintReply)
            glintReply->send(GlintUserUpdateChoice::skip);
        self->apply(AppUpdateLifecycleEvent::failed(AppUpdateFailureStage::preparing, target, true));
        self->log(QStringLiteral("app-update.failed"), target, std::nullopt,
                  QStringLiteral("activation_coordinator_unavailable"));
        co_return;
    }

    self->apply(AppUpdateLifecycleEvent::preparing(target));
    self->log(QStringLiteral("app-update.preparing"), target);

    std::optional<AppUpdateActivationRecord> record;
    try {
        record = coordinator->pendingRecord();
    } catch (...) {
        // An unreadable record counts as none: a fresh preparation replaces it.
        record.reset();
    }
    // A record of this release whose assistant is already out of the way only needs the
    // hand-over marked again.
    const bool alreadyPrepared = record && record->targetIdentity() == target
                                 && (record->phase == AppUpdateActivationPhase::assistantStopped
                                     || record->phase == AppUpdateActivationPhase::glintHandoff);
    bool prepared = true;
    try {
        if (!alreadyPrepared) {
            const std::optional<bool> desiredRunning = self->m_assistantDesiredRunningProvider();
            // Applied at once, not posted: the coordinator reports synchronously, and a
            // posted report would land after the installing stage that follows.
            const AppUpdateActivationCoordinating::ProgressHandler progress
                = [self, target](AppUpdatePreparationProgress report) {
                      if (self)
                          self->applyPreparationProgress(report, target);
                  };
            auto preparation = coordinator->prepareForRelaunch(target, desiredRunning, progress, CancelToken());
            record = co_await preparation;
        }
        // Either branch leaves record set: alreadyPrepared requires it, and otherwise it holds the
        // preparation's result.
        auto handoff = coordinator->markGlintHandoff(record->updateID);
        co_await handoff;
    } catch (...) {
        // The reason stays out of the lifecycle and the log: the error class says enough.
        prepared = false;
    }
    // If the object went away during the awaits, neither reply is sent.
    if (!self)
        co_return;
    self->finishPreparation(target, prepared, glintReply, postponedHandler);
}

void ShellAppUpdater::applyPreparationProgress(AppUpdatePreparationProgress progress,
                                               const AppUpdateReleaseIdentity& target)
{
    // Any report other than preparing is taken as the assistant being stopped, and only that one
    // is logged.
    if (progress == AppUpdatePreparationProgress::preparing) {
        apply(AppUpdateLifecycleEvent::preparing(target));
        return;
    }
    apply(AppUpdateLifecycleEvent::stoppingAssistant(target));
    log(QStringLiteral("app-update.assistant-stop-started"), target);
}

void ShellAppUpdater::finishPreparation(const AppUpdateReleaseIdentity& target, bool prepared,
                                        const ChoiceBox& glintReply, const CallbackBox& postponedHandler)
{
    m_pendingConsent.reset();
    if (prepared) {
        // Installing is applied before the install reply, so anything the updater reports from
        // inside that reply lands after this stage.
        apply(AppUpdateLifecycleEvent::installing(target));
        if (glintReply)
            glintReply->send(GlintUserUpdateChoice::install);
        if (postponedHandler) {
            postponedHandler->send();
            m_postponedInstallHandler.reset();
        }
        return;
    }
    // A postponed handler stays where it is, for retry to release once a preparation holds.
    if (glintReply)
        glintReply->send(GlintUserUpdateChoice::skip);
    apply(AppUpdateLifecycleEvent::failed(AppUpdateFailureStage::preparing, target, true));
    log(QStringLiteral("app-update.failed"), target, std::nullopt, QStringLiteral("assistant_preparation_failed"));
}

QCoro::Task<AppUpdateActivationOutcome>
ShellAppUpdater::recoverInsideGate(VeskServiceTransactionGate gate,
                                   std::shared_ptr<AppUpdateActivationCoordinating> coordinator)
{
    // The recovery runs through the same gate as preparation, and its outcome is passed through
    // unchanged.
    const auto operation = [coordinator] { return coordinator->recoverAfterLaunch(std::nullopt); };
    auto held = gate.run(operation);
    co_return co_await held;
}

QCoro::Task<void> ShellAppUpdater::retryActivation(CancelToken, QPointer<ShellAppUpdater> self)
{
    if (!self)
        co_return;
    // Shows the assistant starting while recovery runs, when the target is known.
    if (self->m_activeTarget)
        self->apply(AppUpdateLifecycleEvent::startingAssistant(*self->m_activeTarget));
    auto recovery = recoverInsideGate(self->m_serviceTransactionGate, self->m_activationCoordinator);
    const AppUpdateActivationOutcome outcome = co_await recovery;
    if (self)
        self->showPostLaunchOutcome(outcome);
}

QCoro::Task<void> ShellAppUpdater::recoverAfterUpdaterError(CancelToken, QPointer<ShellAppUpdater> self)
{
    if (!self)
        co_return;
    auto recovery = recoverInsideGate(self->m_serviceTransactionGate, self->m_activationCoordinator);
    const AppUpdateActivationOutcome outcome = co_await recovery;
    // Nothing pending: the failure that the error showed stays.
    if (self && outcome.kind() != AppUpdateActivationOutcome::Kind::noPendingUpdate)
        self->showPostLaunchOutcome(outcome);
}

void ShellAppUpdater::showPostLaunchRecovery(const AppUpdateActivationRecord& record)
{
    const AppUpdateReleaseIdentity target = record.targetIdentity();
    m_activeTarget = target;
    // The assistant is shown starting only if it was both installed and running before the update;
    // otherwise the stage is finishing.
    if (record.assistantWasInstalled && record.assistantWasRunning)
        apply(AppUpdateLifecycleEvent::startingAssistant(target));
    else
        apply(AppUpdateLifecycleEvent::finishing(target));
}

void ShellAppUpdater::showPostLaunchOutcome(const AppUpdateActivationOutcome& outcome)
{
    // An outcome without a record is ignored whatever its kind.
    if (outcome.kind() == AppUpdateActivationOutcome::Kind::noPendingUpdate || !outcome.record())
        return;
    const AppUpdateReleaseIdentity target = outcome.record()->targetIdentity();
    const QUuid updateID = outcome.record()->updateID;
    m_activeTarget = target;
    // Captures by reference; used only within this call.
    const auto fail = [&](AppUpdateFailureStage stage, const QString& errorClass) {
        apply(AppUpdateLifecycleEvent::failed(stage, target, true));
        log(QStringLiteral("app-update.failed"), target, updateID, errorClass);
    };
    switch (outcome.kind()) {
    case AppUpdateActivationOutcome::Kind::completed:
        apply(AppUpdateLifecycleEvent::completed(target));
        log(QStringLiteral("app-update.completed"), target, updateID);
        return;
    case AppUpdateActivationOutcome::Kind::restoredSource:
        fail(AppUpdateFailureStage::installing, QStringLiteral("install_not_activated"));
        return;
    case AppUpdateActivationOutcome::Kind::waitingForExpectedBundle:
        // A failure at the activation stage makes a later retry rerun recovery instead of starting
        // the update over.
        fail(AppUpdateFailureStage::activation, QStringLiteral("bundle_identity_mismatch"));
        return;
    case AppUpdateActivationOutcome::Kind::failed:
        // With no error class reported, the log line ends with an empty "errorClass=".
        fail(AppUpdateFailureStage::activation, outcome.errorClass().value_or(QString()));
        return;
    case AppUpdateActivationOutcome::Kind::noPendingUpdate: return;
    }
}

} // namespace vesk
