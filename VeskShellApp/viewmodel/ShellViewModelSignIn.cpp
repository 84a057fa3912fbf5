// Signing in by e-mail link: the link request, the callback, and the completion that turns
// the link's grant into the runtime's credentials while carrying the assistant across.
// Neither a callback URL nor a grant is ever written to the log.

#include "VeskShellApp/viewmodel/ShellViewModel.h"
#include "VeskShellCore/auth/VeskAuthError.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/system/Bundle.h"

#include <QFile>
#include <QSysInfo>
#include <QTimeZone>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace vesk {

namespace {

const QString completionFallback = QStringLiteral("Vesk couldn't finish sign-in right now. Please try again.");

// Builds a progress state that blocks the window. The C-string title and detail are read as UTF-8,
// and each of the four constants below is made from it once.
AuthProgressState blockingProgress(const char* title, const char* detail)
{
    return {QString::fromUtf8(title), QString::fromUtf8(detail), AuthProgressPresentation::blocking};
}

const AuthProgressState finishingProgress
    = blockingProgress("Finishing sign-in", "Vesk is finishing sign-in on this Mac.");
const AuthProgressState applyingProgress
    = blockingProgress("Applying access on this Mac", "Vesk is updating access on this Mac.");
const AuthProgressState refreshingProgress
    = blockingProgress("Refreshing setup status", "Vesk is refreshing this Mac.");
const AuthProgressState startingProgress
    = blockingProgress("Starting background assistant", "Vesk is bringing the background assistant back online.");

QString signedInNotice(ServiceResumeAction action)
{
    // Each enumerator has its own sentence. A value outside the enumeration reaches Q_UNREACHABLE,
    // and the empty return after it only satisfies compilers that need a value on every path.
    switch (action) {
    case ServiceResumeAction::none: return QStringLiteral("Signed in to Vesk. Add your Telegram bot token next.");
    case ServiceResumeAction::remainedStopped:
        return QStringLiteral("Signed in to Vesk. The background assistant remains stopped.");
    case ServiceResumeAction::started: return QStringLiteral("Signed in to Vesk and started the background assistant.");
    case ServiceResumeAction::restarted:
        return QStringLiteral("Signed in to Vesk and restarted the background assistant.");
    case ServiceResumeAction::installedAndStarted:
        return QStringLiteral("Signed in to Vesk and installed the background assistant.");
    }
    Q_UNREACHABLE();
    return {};
}

// The name the machine's owner gave it (systemd's pretty host name), else the host name.
std::optional<QString> currentDeviceName()
{
    // Reads every line of the file without stopping at the first match, so the last
    // PRETTY_HOSTNAME line wins. If the file can't be opened, the name stays empty and the host
    // name is used.
    QString name;
    QFile machineInfo(QStringLiteral("/etc/machine-info"));
    if (machineInfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : machineInfo.readAll().split('\n')) {
            if (!line.startsWith("PRETTY_HOSTNAME="))
                continue;
            // Drops the 16 characters of the "PRETTY_HOSTNAME=" prefix. For example,
            // PRETTY_HOSTNAME="Studio Box" gives "Studio Box" once the matching quotes are
            // stripped. A lone quote character is left as it is, because the length must be at
            // least 2.
            name = QString::fromUtf8(line.mid(16));
            if (name.size() >= 2 && (name.startsWith(u'"') || name.startsWith(u'\'')) && name.endsWith(name.front()))
                name = name.mid(1, name.size() - 2);
        }
    }
    // A name that is blank after trimming falls back to the host name. That value then goes
    // through trimmedOrAbsent too.
    if (text::trimmed(name).isEmpty())
        name = QSysInfo::machineHostName();
    return text::trimmedOrAbsent(name);
}

// The grant of a sign-in callback "vesk://auth/callback?grant=...": the first item named
// "grant" decides. None for a callback without a usable grant.
std::optional<QString> callbackGrant(const QUrl& url)
{
    const QUrlQuery query(url);
    // Returns on the first item named "grant", so a blank first grant is not rescued by a later
    // non-blank one.
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name == u"grant")
            return text::trimmedOrAbsent(value);
    }
    return std::nullopt;
}

// The runtime is initialised without touching its settings or core tools; its reply is not
// used.
QCoro::Task<void> initializeForSignIn(std::shared_ptr<ShellRuntimeCommands> client)
{
    BootstrapInitPayload payload;
    payload.installCoreTools = false;
    payload.forceInstallCoreTools = false;
    co_await client->initialize(std::move(payload));
}

bool isSignInCallback(const QUrl& url)
{
    return url.scheme().toLower() == u"vesk" && url.host().toLower() == u"auth"
           && url.path(QUrl::FullyDecoded) == u"/callback";
}

} // namespace

std::optional<QString> ShellViewModel::currentAppVersion() const
{
    const QVariant version
        = Bundle(m_mainBundlePath).infoDictionary().value(QStringLiteral("CFBundleShortVersionString"));
    // A version key holding anything other than a string is treated as empty rather than
    // converted.
    return text::trimmedOrAbsent(version.typeId() == QMetaType::QString ? version.toString() : QString());
}

void ShellViewModel::signInRefused(const QString& sentence)
{
    // Shows the sentence as the error and removes any notice and any progress, so a refusal never
    // leaves a spinner behind.
    setLastError(sentence);
    setNotice(std::nullopt);
    publish(m_authProgress, std::nullopt);
}

// MARK: - The link request

QCoro::Task<void> ShellViewModel::startSignIn()
{
    // Both refusals below leave the stored recovery grant and the pending session untouched,
    // because they return before the store is cleared.
    if (!m_authClient) {
        signInRefused(QStringLiteral("Sign-in isn't available in this build."));
        co_return;
    }
    const QString email = text::trimmed(m_form.accountEmail);
    if (email.isEmpty()) {
        signInRefused(QStringLiteral("Enter the invite email you use for Vesk first."));
        co_return;
    }
    try {
        // A grant kept from an earlier link is dropped before a new request is prepared, so it
        // can't be recovered against the new session. If the clear throws, nothing else has
        // changed yet.
        m_authRecoveryStore.clear();
    } catch (...) {
        presentError(std::current_exception(),
                     QStringLiteral("Vesk couldn't prepare a new sign-in request on this Mac."));
        co_return;
    }
    publish(m_hasPendingAuthRecovery, false);
    // The prepared session is published before the request is sent. A callback that arrives while
    // the request is still in flight can then find it in memory.
    const VeskPreparedAuthRequest prepared = m_authSessionStore->prepareSignIn(email);
    publish(m_pendingAuthSession, prepared.pendingSession);
    setIsLoading(true);
    publish(m_authProgress,
            AuthProgressState{QStringLiteral("Sending sign-in link"),
                              QStringLiteral("Vesk is sending your sign-in link."), AuthProgressPresentation::inlined});

    const QPointer<ShellViewModel> self(this);
    // The client, the version and the platform are copied before the await, so the request doesn't
    // depend on the view model staying alive.
    const VeskAuthClient authClient = *m_authClient;
    const std::optional<QString> appVersion = currentAppVersion();
    const QString platform = QStringLiteral("macos");
    // The exception is kept rather than handled in the catch. Presenting it needs the view model,
    // which is checked only after the await.
    std::exception_ptr failure;
    try {
        auto requesting = authClient.requestSignInLink(prepared.pendingSession.email, prepared.installationID,
                                                       prepared.codeChallenge, prepared.pendingSession.clientState,
                                                       appVersion, platform);
        co_await requesting; // any reply that decodes counts as sent
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        presentError(failure, QStringLiteral("Vesk couldn't send the sign-in link right now. Please try again."));
    } else {
        // Writes the session's email, the trimmed form, back into the field.
        publish(m_form.accountEmail, prepared.pendingSession.email);
        setLastError(std::nullopt);
        setNotice(QStringLiteral("Check ") + prepared.pendingSession.email
                  + QStringLiteral(" for your Vesk sign-in link. Open it on this Mac to finish access setup."));
    }
    // Both the success path and the failure path end here, clearing the loading flag and the
    // progress.
    setIsLoading(false);
    publish(m_authProgress, std::nullopt);
}

void ShellViewModel::clearPendingSignInRequest()
{
    // The recovery store is cleared first. If that fails, the pending session and every published
    // state stay as they were.
    try {
        m_authRecoveryStore.clear();
    } catch (...) {
        presentError(std::current_exception(), QStringLiteral("Vesk couldn't clear the pending sign-in on this Mac."));
        return;
    }
    publish(m_hasPendingAuthRecovery, false);
    m_authSessionStore->clearPendingSession();
    publish(m_pendingAuthSession, std::nullopt);
    publish(m_authProgress, std::nullopt);
    setNotice(std::nullopt);
    setLastError(std::nullopt);
}

// MARK: - The callback

QCoro::Task<void> ShellViewModel::handleIncomingURL(QUrl url)
{
    const QPointer<ShellViewModel> self(this);
    try {
        // The lambda holds only a QPointer and a copy of the URL. If the view model is gone when
        // the transaction finally runs it, a CancellationError ends the work, and only that error
        // is swallowed below.
        auto transaction = runServiceTransaction([self, url](ServiceTransactionOwned) -> Task<void> {
            if (!self)
                throw CancellationError();
            return self->performIncomingURL(url);
        });
        co_await transaction;
    } catch (const CancellationError&) {
        // The view model went away while the link waited for its turn.
    }
}

QCoro::Task<void> ShellViewModel::performIncomingURL(QUrl url)
{
    // URLs that are not sign-in callbacks are ignored without any message.
    if (!isSignInCallback(url))
        co_return;
    const std::optional<QString> grant = callbackGrant(url);
    if (!grant) {
        signInRefused(
            QStringLiteral("That sign-in link couldn't be completed on this Mac. Request a new link and try again."));
        co_return;
    }
    // The in-memory session is preferred. The store's copy covers a callback that arrives after a
    // relaunch, when nothing has been published yet.
    const std::optional<VeskPendingAuthSession> pending
        = m_pendingAuthSession ? m_pendingAuthSession : m_authSessionStore->pendingSession();
    if (!pending) {
        signInRefused(
            QStringLiteral("That sign-in request has expired on this Mac. Request a new link and try again."));
        co_return;
    }
    co_await performSignInCompletion(*grant, *pending);
}

// MARK: - The completion

QCoro::Task<bool> ShellViewModel::performSignInCompletion(QString grant, VeskPendingAuthSession pendingSession,
                                                         bool* grantRefused)
{
    // Returns true only when completion is deferred to the relaunch after an update. Every other
    // outcome, success included, returns false. grantRefused is set only when the service answered
    // 400 or 403.
    const std::shared_ptr<ShellRuntimeCommands> client = m_client;
    if (!m_authClient || !client) {
        signInRefused(QStringLiteral("Vesk can't finish sign-in on this Mac right now."));
        co_return false;
    }
    const QPointer<ShellViewModel> self(this);
    const VeskAuthClient authClient = *m_authClient;
    // Switches to onboarding and clears the earlier messages before any awaited step, so progress
    // is shown in a known section.
    publish(m_selectedSection, ShellSection::onboarding);
    setLastError(std::nullopt);
    setNotice(std::nullopt);
    setIsLoading(true);
    publish(m_authProgress, finishingProgress);
    // Marked as pending recovery from the start. A failure below recomputes the flag from the
    // store, and success clears it.
    publish(m_hasPendingAuthRecovery, true);
    // The service may use the grant at any moment from here on: a quit meanwhile waits until
    // what it returned is applied and recorded, or the next launch would post the grant again.
    const UnrecordedStep unrecorded(*this);

    SignInCompletionProgress progress;
    std::exception_ptr failure;
    std::optional<RecoverableAuthGrantCommit<SignInResult>> commit;
    try {
        // completeSignIn runs under withRecoverableAuthGrant with m_authRecoveryStore. On success
        // the commit carries the result and whether the recovery grant was cleared.
        auto completing = withRecoverableAuthGrant(grant, m_authRecoveryStore, [&] {
            return completeSignIn(grant, pendingSession, client, authClient, &progress);
        });
        commit.emplace(co_await completing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;

    if (commit) {
        // On success the pending session and the recovery flag are cleared. commit->value.first is
        // the redeem response, whose email refills the form, and value.second picks the notice.
        publish(m_hasPendingAuthRecovery, false);
        publish(m_pendingAuthSession, std::nullopt);
        // The sign-in still counts as complete when the stored grant couldn't be cleared. This is
        // only logged.
        if (!commit->recoveryGrantCleared)
            log(QStringLiteral("shell-view-model event=auth-recovery cleanup_deferred"));
        publish(m_form.accountEmail, commit->value.first.accountEmail);
        normalizeNavigationSelection();
        setNotice(signedInNotice(commit->value.second));
        setIsLoading(false);
        publish(m_authProgress, std::nullopt);
        co_return false;
    }

    bool deferred = false;
    try {
        // The failure is rethrown only to classify it. Only the updateRelaunchPending kind defers;
        // the other recovery kinds fall through to the ordinary failure path.
        std::rethrow_exception(failure);
    } catch (const SignInAssistantRecoveryError& deferral) {
        deferred = deferral.kind() == SignInAssistantRecoveryError::Kind::updateRelaunchPending;
    } catch (...) {}
    if (deferred) {
        // The grant and the pending sign-in stay for the relaunched application.
        publish(m_hasPendingAuthRecovery, true);
        setLastError(std::nullopt);
        setNotice(QStringLiteral("Vesk will finish sign-in after the update reopens the app."));
        setIsLoading(false);
        publish(m_authProgress, std::nullopt);
        co_return true;
    }

    bool grantStored = false;
    try {
        // The recovery flag follows what the store actually still holds after the failure, not the
        // optimistic true set at the start.
        grantStored = m_authRecoveryStore.pendingGrant().has_value();
    } catch (...) {
        // Counted as no grant, as at start-up.
        log(QStringLiteral("shell-view-model event=auth-recovery grant_read_failed error=")
            + describe(std::current_exception()));
    }
    publish(m_hasPendingAuthRecovery, grantStored);
    try {
        // Only a server answer of 400 or 403 discards the grant and the pending session. Network
        // errors and other statuses keep both, so the same link can be retried.
        std::rethrow_exception(failure);
    } catch (const VeskAuthError& refusal) {
        const auto* server = refusal.as<VeskAuthError::Server>();
        if (server && (server->statusCode == 400 || server->statusCode == 403)) {
            // The service refused the grant: neither it nor its pending sign-in can ever
            // complete.
            log(QStringLiteral("shell-view-model event=auth-completion grant_refused status=%1 error=")
                    .arg(server->statusCode)
                + describe(failure));
            if (grantRefused)
                *grantRefused = true;
            try {
                m_authRecoveryStore.clear();
            } catch (...) {
                log(QStringLiteral("shell-view-model event=auth-recovery grant_clear_failed error=")
                    + describe(std::current_exception()));
            }
            publish(m_hasPendingAuthRecovery, false);
            m_authSessionStore->clearPendingSession();
            publish(m_pendingAuthSession, std::nullopt);
        }
    } catch (...) {}
    // The assistant is restored before the error is shown. The view model is checked again because
    // the restore awaits.
    co_await restoreAssistantAfterFailedSignIn(client, progress);
    if (!self)
        co_return false;
    presentError(failure, completionFallback);
    setIsLoading(false);
    publish(m_authProgress, std::nullopt);
    co_return false;
}

QCoro::Task<ShellViewModel::SignInResult> ShellViewModel::completeSignIn(QString grant,
                                                                         VeskPendingAuthSession pendingSession,
                                                                         std::shared_ptr<ShellRuntimeCommands> client,
                                                                         VeskAuthClient authClient,
                                                                         SignInCompletionProgress* progress)
{
    const QPointer<ShellViewModel> self(this);
    // stillHere follows each await below. A view model that disappears mid-way ends the completion
    // with a CancellationError instead of touching freed state.
    const auto stillHere = [&self] {
        if (!self)
            throw CancellationError();
    };
    const std::optional<AppUpdateActivationRecord> pendingUpdate
        = m_activationCoordinator ? m_activationCoordinator->pendingRecord() : std::nullopt;
    const AppUpdateReleaseIdentity currentIdentity(m_appReleaseMetadata.shortVersion, m_appReleaseMetadata.buildVersion,
                                                   m_appReleaseMetadata.channel);
    // Checked before anything is stopped or redeemed. A pending update that needs a relaunch
    // throws the deferral that performSignInCompletion turns into a true result, so the grant is
    // still unused.
    if (appUpdateRequiresRelaunchBeforeSignIn(pendingUpdate, currentIdentity))
        throw SignInAssistantRecoveryError(SignInAssistantRecoveryError::Kind::updateRelaunchPending);

    std::optional<AssistantResumeIntent> requested;
    // The intent comes from the pending session if it has one, otherwise from the stored desired
    // state, otherwise nothing is requested and the plan decides alone.
    if (pendingSession.assistantResumeIntent) {
        requested = AssistantResumeIntent{pendingSession.assistantResumeIntent->wasInstalled,
                                          pendingSession.assistantResumeIntent->wasRunning};
    } else if (const auto desired = m_authSessionStore->assistantDesiredState()) {
        requested = AssistantResumeIntent{desired->wasInstalled, desired->wasRunning};
    }
    SignInServiceStatusFetch fetch = m_assistantServiceStatusFetcher;
    // An injected status fetcher takes the place of the runtime's own status call.
    if (!fetch)
        fetch = [client] { return client->serviceStatus(); };
    auto planning = prepareSignInAssistantRecovery(m_serviceStatus, pendingUpdate, requested, fetch);
    const SignInAssistantRecoveryPlan plan = co_await planning;
    stillHere();
    progress->plan = plan;
    if (plan.observedServiceStatus)
        publish(m_serviceStatus, plan.observedServiceStatus);
    // An assistant that was running is recorded as installed even if the plan says otherwise.
    // wasInstalled false with wasRunning true is stored as (true, true).
    m_authSessionStore->persistAssistantDesiredState(VeskAuthAssistantResumeIntent(
        plan.resumeIntent.wasInstalled || plan.resumeIntent.wasRunning, plan.resumeIntent.wasRunning));
    publish(m_authProgress, applyingProgress);

    // The stop callback re-checks the view model before stopping. The initialize callback only
    // needs the client, so it never touches the view model.
    auto preparing = prepareSignInProductState(
        plan,
        [self, client, progress]() -> Task<PackagedServiceStatus> {
            if (!self)
                throw CancellationError();
            return self->stopAssistantForSignIn(client, progress);
        },
        [client] { return initializeForSignIn(client); });
    const PackagedServiceStatus prepared = co_await preparing;
    stillHere();
    publish(m_serviceStatus, prepared);
    publish(m_authProgress, finishingProgress);

    const QString installationID = m_authSessionStore->installationID();
    const std::optional<QString> appVersion = currentAppVersion();
    const std::optional<QString> deviceName = currentDeviceName();
    // The stored installation ID is used here, with the verifier and client state from the pending
    // session that asked for the link.
    auto redeeming = authClient.redeem(grant, installationID, pendingSession.codeVerifier, pendingSession.clientState,
                                       appVersion, deviceName);
    const VeskAuthRedeemResponse redeemed = co_await redeeming;
    stillHere();
    publish(m_authProgress, applyingProgress);

    // Set before the secrets are written. A throw from setSecrets onward then counts as applied,
    // and the restore after failure leaves the assistant stopped.
    progress->credentialsApplied = true;
    QMap<QString, QString> secrets;
    secrets.insert(QStringLiteral("VESK_AUTH_TOKEN"), redeemed.authToken);
    secrets.insert(QStringLiteral("OPENROUTER_API_KEY"), redeemed.openRouterAPIKey);
    co_await client->setSecrets(secrets);
    stillHere();

    PackagedSettings settings;
    // A fixed settings payload is merged: the account fields from the redeem response, the system
    // time zone, and the auth service's base URL and app version. Blank strings are passed as
    // absent.
    settings.schemaVersion = 1;
    AppSettings app;
    app.accountEmail = text::trimmedOrAbsent(redeemed.accountEmail);
    app.accountUserID = text::trimmedOrAbsent(redeemed.userID);
    app.defaultTimezone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    settings.app = app;
    settings.adminWeb = AdminWebSettings{true, QStringLiteral("127.0.0.1"), 4317};
    settings.models = ModelSettings{QStringLiteral("openrouter/openai/gpt-5.6-luna"),
                                    QStringLiteral("openrouter/openai/gpt-5.4-nano"),
                                    QStringLiteral("openrouter/google/gemini-2.5-flash-image")};
    settings.providers = ProviderSettings{QStringLiteral("openrouter")};
    settings.auth = AuthSettings{text::trimmedOrAbsent(authClient.baseURL().toString()),
                                 text::trimmedOrAbsent(appVersion.value_or(QString()))};
    co_await client->mergeSettings(settings);
    stillHere();

    publish(m_authProgress, refreshingProgress);
    // The shown state is refreshed before the assistant is brought back, so the restore works from
    // the new credentials' status.
    co_await refreshAfterMutation(false, std::nullopt);
    stillHere();

    // The starting progress is shown only when the plan will bring a running assistant back.
    if (plan.resumeIntent.wasRunning)
        publish(m_authProgress, startingProgress);
    auto restoring = restoreAssistantAfterSignIn(
        plan,
        [self, client]() -> Task<void> {
            if (!self)
                throw CancellationError();
            return self->restartAssistantForSignIn(client);
        },
        [self](AppUpdateActivationRecord record) -> Task<AppUpdateActivationOutcome> {
            // When the view model is gone, update recovery fails as a missing coordinator rather
            // than a cancellation.
            if (!self)
                throw SignInAssistantRecoveryError(SignInAssistantRecoveryError::Kind::missingUpdateCoordinator);
            return self->recoverPendingUpdateForSignIn(std::move(record));
        });
    const ServiceResumeAction action = co_await restoring;
    stillHere();
    // The sign-out journal and the pending session are cleared only after every step has
    // succeeded. Any earlier throw leaves them for a retry.
    m_authSessionStore->clearSignOutTransaction();
    m_authSessionStore->clearPendingSession();
    co_return SignInResult{redeemed, action};
}

QCoro::Task<PackagedServiceStatus> ShellViewModel::stopAssistantForSignIn(std::shared_ptr<ShellRuntimeCommands> client,
                                                                          SignInCompletionProgress* progress)
{
    auto stopping = runAssistantCommand(AssistantActivityKind::stopping, [client] { return client->stopService(); });
    PackagedServiceStatus stopped = co_await stopping;
    // After an intended stop, the activation grace moves into the past, so the stopped status is
    // not treated as a startup still in progress.
    m_runtimeActivationGraceUntil = distantPast;
    // Recorded only once the stop has returned. A stop that throws leaves the flag false, and
    // nothing will be restarted.
    progress->stoppedAssistant = true;
    co_return stopped;
}

QCoro::Task<void> ShellViewModel::restartAssistantForSignIn(std::shared_ptr<ShellRuntimeCommands> client)
{
    auto restarting
        = runAssistantCommand(AssistantActivityKind::restarting, [client] { return client->restartService(); });
    co_await restarting;
    // The grace window starts after the restart returns, covering the runtime's startup from that
    // moment.
    m_runtimeActivationGraceUntil = monotonicNow() + activationGrace;
}

QCoro::Task<AppUpdateActivationOutcome> ShellViewModel::recoverPendingUpdateForSignIn(AppUpdateActivationRecord record)
{
    // The coordinator is copied into a shared_ptr, which keeps it alive across the await even if
    // the view model drops it.
    const std::shared_ptr<AppUpdateActivationCoordinating> coordinator = m_activationCoordinator;
    if (!coordinator)
        throw SignInAssistantRecoveryError(SignInAssistantRecoveryError::Kind::missingUpdateCoordinator);
    const QPointer<ShellViewModel> self(this);
    auto recovering = coordinator->recoverAfterLaunch(record.updateID);
    const AppUpdateActivationOutcome outcome = co_await recovering;
    // The outcome is returned to the caller even when the view model is gone and nothing can show
    // it.
    if (self && self->m_appUpdater)
        self->m_appUpdater->showPostLaunchOutcome(outcome);
    co_return outcome;
}

// Any link or web page can open a callback while a sign-in is pending, and a completion stops
// an active assistant before the service has seen the grant. When the credentials never
// reached the runtime, the assistant goes back to running as planned instead of staying
// stopped by a link that led nowhere.
QCoro::Task<void> ShellViewModel::restoreAssistantAfterFailedSignIn(std::shared_ptr<ShellRuntimeCommands> client,
                                                                    SignInCompletionProgress progress)
{
    // A restart happens only when this completion stopped the assistant, the credentials were
    // never written, a plan exists, and that plan wanted the assistant running.
    if (!progress.stoppedAssistant || progress.credentialsApplied || !progress.plan
        || !progress.plan->resumeIntent.wasRunning)
        co_return;
    // The logger is copied before the await, so logging afterwards doesn't go through the view
    // model.
    const Logger log = m_log;
    try {
        co_await restartAssistantForSignIn(client);
        log(QStringLiteral("shell-view-model event=auth-completion assistant_restored"));
    } catch (...) {
        log(QStringLiteral("shell-view-model event=auth-completion assistant_restore_failed error=")
            + describe(std::current_exception()));
    }
}

} // namespace vesk
