/*
 * Builds the shell view model from its dependencies, filling each empty one with the application's
 * default, and holds its simpler parts: the setters the views call, the state derived from the
 * readiness report and the form, errors and self-dismissing notices, onboarding navigation, the
 * service-transaction counters and the wait for unrecorded steps on quit. Every published change
 * goes through publish, which assigns and then emits changed, so the views re-read after each
 * write. The clock is set before anything that captures it: the default sleep and the activation
 * coordinator's options. A runtime that cannot be resolved leaves both the client and the
 * coordinator empty and puts a sanitized sentence into lastError, without failing the
 * construction.
 */
#include "VeskShellApp/viewmodel/ShellViewModel.h"

#include "VeskShellApp/update/AppReleaseManifestFetch.h"
#include "VeskShellApp/viewmodel/VeskShellClientCommands.h"
#include "VeskShellCore/auth/VeskAuthInvalidationProbe.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/runtime/VeskAssistantLivenessProbe.h"
#include "VeskShellCore/runtime/VeskProductSurfaceText.h"
#include "VeskShellCore/runtime/VeskRuntimeLocator.h"
#include "VeskShellCore/system/AccountHome.h"
#include "VeskShellCore/system/Bundle.h"
#include "VeskShellCore/system/ShellDebugLogger.h"
#include "VeskShellCore/update/AppUpdateActivationCoordinator.h"
#include "VeskShellCore/update/AppUpdateActivationRecordStore.h"
#include "VeskShellCore/update/AppUpdateActivationService.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

using namespace std::chrono_literals;

namespace vesk {

namespace {

// How long a notice stays before dismissNoticeLater clears it, unless another notice has replaced
// it by then.
constexpr auto noticeLifetime = 4s;

} // namespace

ShellViewModel::Dependencies::Dependencies(std::shared_ptr<VeskAuthSessionStore> authSessionStore,
                                           VeskAuthRecoveryStore authRecoveryStore,
                                           VeskServiceTransactionGate serviceTransactionGate)
    : authSessionStore(std::move(authSessionStore)),
      authRecoveryStore(std::move(authRecoveryStore)),
      serviceTransactionGate(std::move(serviceTransactionGate))
{}

QString ShellViewModel::describe(const std::exception_ptr& error)
{
    // Rethrows only to read the message: a std::exception gives its what() text decoded as UTF-8,
    // and anything else gives the generic sentence.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("The operation couldn't be completed.");
    }
}

QString ShellViewModel::describe(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString ShellViewModel::describe(std::optional<bool> value)
{
    if (!value)
        return QStringLiteral("nil");
    // Example: std::optional<bool>(true) gives "Optional(true)", built from the plain bool form.
    return QStringLiteral("Optional(") + describe(*value) + u')';
}

QCoro::Task<void> ShellViewModel::quietSleep(std::shared_ptr<Clock> clock, std::chrono::milliseconds duration,
                                             CancelToken token)
{
    // Only CancellationError is swallowed, so a cancelled sleep returns normally and the caller
    // must check its token itself; any other error from the clock still propagates.
    try {
        co_await clock->sleep(duration, token);
    } catch (const CancellationError&) {}
}

ShellViewModel::ShellViewModel(Dependencies dependencies, QObject* parent)
    : ShellViewModelInterface(parent),
      m_authSessionStore(std::move(dependencies.authSessionStore)),
      m_authRecoveryStore(std::move(dependencies.authRecoveryStore)),
      m_serviceTransactionGate(std::move(dependencies.serviceTransactionGate))
{
    m_clock = dependencies.clock ? std::move(dependencies.clock) : std::make_shared<SystemClock>();
    // The lambda copies the clock's shared pointer, so the sleep keeps the clock alive on its own
    // and never reads m_clock again.
    m_sleep = [clock = m_clock](std::chrono::milliseconds duration, CancelToken token) {
        return quietSleep(clock, duration, std::move(token));
    };
    m_log = dependencies.log ? std::move(dependencies.log) : Logger(&ShellDebugLogger::log);
    m_appReleaseMetadata
        = dependencies.appReleaseMetadata ? std::move(*dependencies.appReleaseMetadata) : AppReleaseMetadata::current();
    m_fetchManifest = dependencies.fetchManifest
                          ? std::move(dependencies.fetchManifest)
                          : ManifestFetcher([](QUrl url) { return fetchAppReleaseManifest(std::move(url)); });
    m_openURL = dependencies.openURL ? std::move(dependencies.openURL)
                                     : URLOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
    m_capabilityManager = std::move(dependencies.capabilityManager);
    m_mainBundlePath = dependencies.mainBundlePath ? *dependencies.mainBundlePath : Bundle::main().bundlePath();

    // The probes read the fixed support folder, whatever the environment says.
    if (dependencies.assistantLivenessFetcher) {
        m_assistantLivenessFetcher = std::move(dependencies.assistantLivenessFetcher);
    } else {
        m_assistantLivenessFetcher = [probe = VeskAssistantLivenessProbe()] { return probe.currentState(); };
    }
    if (dependencies.authInvalidationFetcher) {
        m_authInvalidationFetcher = std::move(dependencies.authInvalidationFetcher);
    } else {
        m_authInvalidationFetcher = [probe = VeskAuthInvalidationProbe()] { return probe.isInvalidated(); };
    }
    m_telegramBindingStatusFetcher = std::move(dependencies.telegramBindingStatusFetcher);
    // Both monitor sleeps fall back to the same general sleep, so a test can replace only the one
    // it drives.
    m_telegramBindingSleep = dependencies.telegramBindingSleep ? std::move(dependencies.telegramBindingSleep) : m_sleep;
    m_foregroundMonitoringSleep
        = dependencies.foregroundMonitoringSleep ? std::move(dependencies.foregroundMonitoringSleep) : m_sleep;
    m_assistantServiceStatusFetcher = std::move(dependencies.assistantServiceStatusFetcher);
    m_assistantRuntimeReconciler = std::move(dependencies.assistantRuntimeReconciler);

    // Read once here; a failure reading the recovery store counts as no pending recovery instead
    // of stopping the construction.
    m_pendingAuthSession = m_authSessionStore->pendingSession();
    try {
        m_hasPendingAuthRecovery = m_authRecoveryStore.pendingGrant().has_value();
    } catch (const std::exception&) {
        m_hasPendingAuthRecovery = false;
    }

    try {
        // A failing sign-in client leaves m_authClient empty, so hasAuthClient is false. Should
        // the runtime below also fail, its sentence replaces this one in lastError.
        m_authClient = dependencies.makeAuthClient ? dependencies.makeAuthClient() : VeskAuthClient();
    } catch (const std::exception& failure) {
        m_lastError = VeskProductSurfaceText::sanitizeUserFacingText(
            QString::fromUtf8(failure.what()), QStringLiteral("Vesk couldn't open sign-in on this Mac."));
    }

    try {
        // All-or-nothing: a throw anywhere in this block resets both the client and the
        // coordinator, which is why hasRuntime speaks for both.
        const VeskRuntimeDescriptor runtime
            = dependencies.locateRuntime ? dependencies.locateRuntime() : VeskRuntimeLocator().resolve();
        m_client = dependencies.makeRuntimeCommands
                       ? dependencies.makeRuntimeCommands(runtime)
                       : std::make_shared<VeskShellClientCommands>(VeskShellClient(runtime));
        const AppUpdateReleaseIdentity currentIdentity(m_appReleaseMetadata.shortVersion,
                                                       m_appReleaseMetadata.buildVersion, m_appReleaseMetadata.channel);
        // Only the copy inside the running application's own bundle was shipped with it.
        const bool runtimeIsBundledWithCurrentApp = runtime.source == VeskRuntimeDescriptor::Source::bundledResource
                                                    && QFileInfo(m_mainBundlePath).suffix() == u"app";
        if (dependencies.makeActivationCoordinator) {
            m_activationCoordinator
                = dependencies.makeActivationCoordinator(runtime, currentIdentity, runtimeIsBundledWithCurrentApp);
        } else {
            // The default coordinator gets the default record store and a second VeskShellClient
            // on the same runtime; its options carry the shared clock, so its waits use the same
            // time source as the view model's.
            m_activationCoordinator = std::make_shared<AppUpdateActivationCoordinator>(
                currentIdentity, runtimeIsBundledWithCurrentApp, std::make_shared<AppUpdateActivationRecordStore>(),
                AppUpdateActivationService(VeskShellClient(runtime)),
                AppUpdateActivationCoordinatorOptions(120, 20, 250ms, {0s, 1s, 2s, 4s, 8s}, m_clock));
        }
    } catch (const std::exception& failure) {
        m_client.reset();
        m_activationCoordinator.reset();
        // The window can only say that the setup is missing; the log says which file is wrong
        // and why, so that the user can mend it. Paths in the home folder are written from "~",
        // which the log's redaction leaves readable.
        QString reason = QString::fromUtf8(failure.what());
        // Example: with the home "/Users/a", "/Users/a/Library/x" becomes "~/Library/x", while
        // "/Users/ab/x" stays, because the lookahead wants a slash or the end right after the home
        // path. An empty or root home is skipped, since it would match every path.
        const QString home = accountHomeFolder();
        if (!home.isEmpty() && home != u"/")
            reason.replace(QRegularExpression(QRegularExpression::escape(home) + QStringLiteral("(?=/|$)")),
                           QStringLiteral("~"));
        log(QStringLiteral("shell-view-model event=runtime-unavailable reason=") + reason);
        // The user sees the sanitized original message, not the rewritten log reason; sanitizing
        // may swap it for the fallback sentence.
        m_lastError = VeskProductSurfaceText::sanitizeUserFacingText(
            QString::fromUtf8(failure.what()), QStringLiteral("Vesk couldn't open the local setup on this Mac."));
    }
}

ShellViewModel::~ShellViewModel()
{
    // Cancels every background loop's token first, then drops the observation of the updater's
    // lifecycle.
    cancelBackgroundTasks();
    QObject::disconnect(m_appUpdaterLifecycleObservation);
}

void ShellViewModel::cancelBackgroundTasks()
{
    // Only cancels: each loop sees its token after its sleep and stops, and the handles themselves
    // stay set.
    for (auto* task : {&m_capabilityPollingTask, &m_foregroundMonitoringTask, &m_telegramBindingWatchTask,
                       &m_appReleaseMonitoringTask, &m_runtimeReconciliationRetryTask, &m_noticeDismissTask}) {
        if (*task)
            (*task)->cancel();
    }
}

// MARK: - What the views write

void ShellViewModel::setSelectedSection(ShellSection section)
{
    // publish emits changed even when the value is unchanged, so every write, a repeat included,
    // makes the views re-read.
    publish(m_selectedSection, section);
}

void ShellViewModel::setPendingCapabilityGrant(std::optional<CapabilityKind> kind)
{
    publish(m_pendingCapabilityGrant, kind);
}

void ShellViewModel::setFormText(OnboardingFormState::TextField field, const QString& text)
{
    // Writes through the reference that text() returns, so the field the enum names is changed in
    // place.
    publish(m_form.text(field), text);
}

void ShellViewModel::setInstallCoreTools(bool install)
{
    publish(m_form.installCoreTools, install);
}

void ShellViewModel::setForegroundAuthRefreshEnabled(bool enabled)
{
    // These two flags are plain fields: setting them emits no changed signal.
    m_foregroundAuthRefreshEnabled = enabled;
}

void ShellViewModel::setTelegramBindingMonitoringEnabled(bool enabled)
{
    m_telegramBindingMonitoringEnabled = enabled;
}

void ShellViewModel::setIsLoading(bool loading)
{
    publish(m_isLoading, loading);
}

void ShellViewModel::setLastError(std::optional<QString> error)
{
    publish(m_lastError, std::move(error));
}

void ShellViewModel::setNotice(std::optional<QString> notice)
{
    publish(m_notice, std::move(notice));
    // Setting no notice cancels the pending dismissal and starts none.
    scheduleNoticeDismissal();
}

// MARK: - Derived state

ShellRootRoute ShellViewModel::rootRoute() const
{
    // The order decides the route. Without a report the route is loading until the first refresh
    // completes, then needsAttention. A pending session with a pending recovery grant wins even
    // over a signed-in report: token present, link pending and grant pending give
    // magicLinkPending, while the same without the grant give dashboard or onboarding by
    // onboarding.completed.
    if (!m_doctor)
        return m_hasCompletedInitialRefresh ? ShellRootRoute::needsAttention : ShellRootRoute::loading;
    if (m_pendingAuthSession && m_hasPendingAuthRecovery)
        return ShellRootRoute::magicLinkPending;
    if (isSignedIn())
        return m_doctor->onboarding.completed ? ShellRootRoute::dashboard : ShellRootRoute::onboarding;
    return m_pendingAuthSession ? ShellRootRoute::magicLinkPending : ShellRootRoute::signedOut;
}

std::optional<AuthProgressState> ShellViewModel::blockingAuthProgress() const
{
    // The same progress appears in exactly one of the two places, chosen by its presentation.
    if (m_authProgress && m_authProgress->presentation == AuthProgressPresentation::blocking)
        return m_authProgress;
    return std::nullopt;
}

std::optional<AuthProgressState> ShellViewModel::inlineAuthProgress() const
{
    if (m_authProgress && m_authProgress->presentation == AuthProgressPresentation::inlined)
        return m_authProgress;
    return std::nullopt;
}

QString ShellViewModel::pendingSignInEmailLabel() const
{
    if (m_pendingAuthSession)
        return m_pendingAuthSession->email;
    const QString typed = text::trimmed(m_form.accountEmail);
    return typed.isEmpty() ? QStringLiteral("your email") : typed;
}

bool ShellViewModel::isSignedIn() const
{
    return m_doctor && m_doctor->auth.tokenPresent;
}

QString ShellViewModel::accountEmailLabel() const
{
    // An e-mail in the stored settings wins over the typed one even when it trims to empty; then
    // the label reads "Waiting for sign-in" whatever was typed.
    const bool settingsName = m_currentSettings && m_currentSettings->app && m_currentSettings->app->accountEmail;
    const QString address = text::trimmed(settingsName ? *m_currentSettings->app->accountEmail : m_form.accountEmail);
    return address.isEmpty() ? QStringLiteral("Waiting for sign-in") : address;
}

QList<CapabilityStatus> ShellViewModel::capabilityStatuses() const
{
    // An empty capability report falls back to the readiness report's native list, so it doesn't
    // blank a list the report still has.
    if (m_capabilityReport && !m_capabilityReport->capabilities.isEmpty())
        return m_capabilityReport->capabilities;
    if (m_doctor)
        return m_doctor->native.capabilities;
    return {};
}

bool ShellViewModel::telegramStepReady() const
{
    // A typed token makes the step ready before it is saved; otherwise only a token the runtime
    // reports present does.
    return text::trimmedOrAbsent(m_form.telegramBotToken).has_value()
           || (m_doctor && m_doctor->telegram.botTokenPresent);
}

QList<ShellSummaryRow> ShellViewModel::onboardingSummaryRows() const
{
    const bool ownerBound = m_doctor && m_doctor->telegram.ownerBound;
    return {
        {QStringLiteral("Bot token"), telegramStepReady() ? QStringLiteral("Ready") : QStringLiteral("Missing")},
        {QStringLiteral("First Telegram message"),
         ownerBound ? QStringLiteral("Received") : QStringLiteral("Needed after start")},
        {QStringLiteral("Profile"), QStringLiteral("Vesk will ask naturally in chat")},
        {QStringLiteral("Groups and topics"), QStringLiteral("Optional later")},
    };
}

// MARK: - Errors and notices

void ShellViewModel::presentError(const std::exception_ptr& error, const QString& fallback)
{
    const QString raw = describe(error);
    const QString shown = VeskProductSurfaceText::sanitizeUserFacingText(raw, fallback);
    // Both texts are logged only when sanitizing changed the message; the notice is then cleared,
    // so an error and a stale success message never show together.
    if (shown != raw)
        log(QStringLiteral("shell-view-model event=user-facing-error-sanitized raw=") + raw + QStringLiteral(" shown=")
            + shown);
    setLastError(shown);
    setNotice(std::nullopt);
}

void ShellViewModel::scheduleNoticeDismissal()
{
    // The earlier timer is cancelled first, so only the latest notice's timer can clear it.
    if (m_noticeDismissTask) {
        m_noticeDismissTask->cancel();
        m_noticeDismissTask.reset();
    }
    if (!m_notice)
        return;
    // The task gets the notice text by value and a QPointer instead of this, so it can tell
    // whether the model still exists and whether the notice is still the one it was started for.
    m_noticeDismissTask = startTask(&ShellViewModel::dismissNoticeLater, QPointer<ShellViewModel>(this), *m_notice);
}

QCoro::Task<void> ShellViewModel::dismissNoticeLater(CancelToken token, QPointer<ShellViewModel> self, QString notice)
{
    if (!self)
        co_return;
    // On cancellation the sleep returns early, and the token check below then stops the task.
    co_await self->m_sleep(noticeLifetime, token);
    if (!self || token.isCancelled())
        co_return;
    // Clears only when the same text is still shown; a different notice keeps its own timer.
    if (self->m_notice == notice)
        self->setNotice(std::nullopt);
}

// MARK: - Sign-in state and navigation

void ShellViewModel::reconcileAuthState(const std::optional<PackagedDoctorReport>& previousDoctor,
                                        const PackagedDoctorReport& nextDoctor)
{
    if (!nextDoctor.auth.tokenPresent) {
        // The user is told only when the previous report had a token, so a launch that was never
        // signed in shows no notice; the pending session is left untouched either way.
        if (previousDoctor && previousDoctor->auth.tokenPresent)
            setNotice(QStringLiteral("Vesk access on this Mac ended. Sign in again to restore this Mac."));
        return;
    }
    // A token with a pending link and no recovery grant means the link was used, so the stored and
    // published pending session are both cleared; with a grant pending the session is kept.
    if (m_pendingAuthSession && !m_hasPendingAuthRecovery) {
        m_authSessionStore->clearPendingSession();
        publish(m_pendingAuthSession, std::nullopt);
    }
}

void ShellViewModel::normalizeNavigationSelection()
{
    // Every route except dashboard forces the section; dashboard only moves the user off the
    // onboarding section.
    switch (rootRoute()) {
    case ShellRootRoute::loading:
    case ShellRootRoute::needsAttention:
    case ShellRootRoute::signedOut:
    case ShellRootRoute::magicLinkPending:
        publish(m_selectedSection, ShellSection::overview);
        publish(m_onboardingStep, OnboardingFlowStep::about);
        return;
    case ShellRootRoute::onboarding:
        publish(m_selectedSection, ShellSection::onboarding);
        normalizeOnboardingStep();
        return;
    case ShellRootRoute::dashboard:
        if (m_selectedSection == ShellSection::onboarding)
            publish(m_selectedSection, ShellSection::overview);
        return;
    }
}

void ShellViewModel::normalizeOnboardingStep()
{
    // Without a bot token the step is pinned to telegram; once ready it jumps straight to
    // activate, skipping the steps between.
    if (!telegramStepReady())
        publish(m_onboardingStep, OnboardingFlowStep::telegram);
    else if (m_onboardingStep != OnboardingFlowStep::activate)
        publish(m_onboardingStep, OnboardingFlowStep::activate);
}

void ShellViewModel::advanceOnboardingStep()
{
    // A step missing from onboardingFlowSteps stays; at the last step the same step is published
    // again.
    const auto position = std::find(onboardingFlowSteps.begin(), onboardingFlowSteps.end(), m_onboardingStep);
    if (position == onboardingFlowSteps.end())
        return;
    const auto next = std::next(position);
    publish(m_onboardingStep, next == onboardingFlowSteps.end() ? *position : *next);
}

void ShellViewModel::goToPreviousOnboardingStep()
{
    const auto position = std::find(onboardingFlowSteps.begin(), onboardingFlowSteps.end(), m_onboardingStep);
    // At the first step, or a step not in the list, nothing changes.
    if (position == onboardingFlowSteps.end() || position == onboardingFlowSteps.begin())
        return;
    publish(m_onboardingStep, *std::prev(position));
}

// MARK: - Service transactions

void ShellViewModel::enterServiceTransaction()
{
    // A count, not a flag: with two overlapping transactions, leaving the first leaves 1 and keeps
    // the controls disabled; only the last leave clears it.
    ++m_pendingServiceTransactionCount;
    m_serviceTransactionIsActive = true;
    Q_EMIT changed(); // the assistant's controls follow it
}

void ShellViewModel::leaveServiceTransaction()
{
    --m_pendingServiceTransactionCount;
    m_serviceTransactionIsActive = m_pendingServiceTransactionCount > 0;
    Q_EMIT changed();
}

// MARK: - Quitting

ShellViewModel::UnrecordedStep::UnrecordedStep(ShellViewModel& model) : m_model(&model)
{
    // Steps may overlap; each adds one, and the last to end signals.
    ++model.m_unrecordedSteps;
}

ShellViewModel::UnrecordedStep::~UnrecordedStep()
{
    // Through the QPointer a step that outlives its model ends quietly; stepsRecorded is emitted
    // only when the count returns to 0.
    if (m_model && --m_model->m_unrecordedSteps == 0)
        Q_EMIT m_model->stepsRecorded();
}

bool ShellViewModel::finishRecordingBeforeQuit(std::chrono::milliseconds limit)
{
    // The loop below serves every event: the monitors' next passes, the gate's next waiter
    // and the refresh after a step would all start work the quit would then wait for.
    m_quitRequested = true;
    // The flag is set first, so a transaction whose turn comes during the wait below throws
    // CancellationError instead of starting.
    cancelBackgroundTasks();
    if (m_unrecordedSteps == 0)
        return true;
    // The command runs on a thread of its own; its reply reaches the waiting coroutine through
    // this thread's events, which the ended main loop no longer serves.
    QEventLoop serving;
    // Either the last step's signal or the time limit ends the loop; the connection and the timer
    // belong to serving and go with it. Example: a 2 s limit with one step recorded after 300 ms
    // returns true at 300 ms.
    connect(this, &ShellViewModel::stepsRecorded, &serving, &QEventLoop::quit);
    QTimer::singleShot(limit, &serving, &QEventLoop::quit);
    serving.exec();
    // Checked again because the timer, not the signal, may have ended the loop.
    if (m_unrecordedSteps == 0)
        return true;
    log(QStringLiteral("shell-view-model event=quit unrecorded_steps=%1").arg(m_unrecordedSteps));
    return false;
}

} // namespace vesk
