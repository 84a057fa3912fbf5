// The first service transaction of a run: whatever the previous run left unfinished (a
// sign-out cut off before its last step, a sign-in whose grant waits in the keychain, an
// update whose relaunch must be verified, a runtime never prepared), settled in a fixed
// order and ended by the full refresh.

#include "VeskShellApp/viewmodel/ShellViewModel.h"

namespace vesk {

// The whole recovery runs as one service transaction, so no other transaction interleaves with its
// steps. A CancellationError thrown because the model was destroyed before its turn is swallowed.
QCoro::Task<void> ShellViewModel::recoverLaunchState()
{
    const QPointer<ShellViewModel> self(this);
    try {
        auto transaction = runServiceTransaction([self](ServiceTransactionOwned owned) -> Task<void> {
            if (!self)
                throw CancellationError();
            // The inner coroutine takes the model and the transaction value as parameters rather
            // than captures, because parameters are copied into the coroutine frame while a
            // lambda's captures die with the lambda object once it returns.
            return [](QPointer<ShellViewModel> model, ServiceTransactionOwned held) -> Task<void> {
                // Default-constructed, so when no sign-out is unfinished there is no error to
                // present afterwards.
                SignOutFailure signOut;
                // Sign-out is settled first, so a pending sign-in is resumed only after any
                // half-done sign-out has run to its end.
                if (model->signOutIsUnfinished()) {
                    signOut = co_await model->performSignOut(held);
                    if (!model)
                        co_return;
                }
                const PendingSignInResume signIn = co_await model->performResumePendingSignInIfNeeded();
                if (!model)
                    co_return;
                // A deferred sign-in completion skips update activation and runtime preparation
                // for this run, but the refresh below still happens.
                if (!signIn.deferred) {
                    co_await model->performAppUpdateActivationRecovery();
                    if (!model)
                        co_return;
                    co_await model->prepareRuntimeForLaunchIfUninstalled();
                    if (!model)
                        co_return;
                }
                // Sign-out failures and refused grants are presented only after the refresh. Each
                // is checked against the model again, because the model can be destroyed during
                // the refresh.
                co_await model->refresh(held);
                if (model && signOut.error)
                    model->presentSignOutFailure(signOut.error);
                if (model && signIn.grantRefused)
                    model->presentRefusedStoredGrant();
            }(self, owned);
        });
        co_await transaction;
    } catch (const CancellationError&) {}
}

// The same resume as at launch, in a transaction of its own; its result is dropped.
QCoro::Task<void> ShellViewModel::resumePendingSignInIfNeeded()
{
    const QPointer<ShellViewModel> self(this);
    try {
        auto transaction = runServiceTransaction([self](ServiceTransactionOwned) -> Task<void> {
            if (!self)
                throw CancellationError();
            return [](QPointer<ShellViewModel> model) -> Task<void> {
                co_await model->performResumePendingSignInIfNeeded();
            }(self);
        });
        co_await transaction;
    } catch (const CancellationError&) {}
}

QCoro::Task<ShellViewModel::PendingSignInResume> ShellViewModel::performResumePendingSignInIfNeeded()
{
    // The published pending session wins, and the store is asked only when none is published. A
    // session with a stored grant is completed, a session without one is left for the link, and
    // with no session a leftover recovery flag clears the grant.
    const std::optional<VeskPendingAuthSession> pending
        = m_pendingAuthSession ? m_pendingAuthSession : m_authSessionStore->pendingSession();
    if (pending) {
        std::optional<QString> grant;
        try {
            // A failure to read the grant is shown to the user and returns a result with nothing
            // deferred or refused.
            grant = m_authRecoveryStore.pendingGrant();
        } catch (...) {
            presentError(std::current_exception(), QStringLiteral("Vesk couldn't resume sign-in on this Mac."));
            co_return {};
        }
        if (!grant)
            co_return {}; // the user finishes it from the link
        const QPointer<ShellViewModel> self(this);
        PendingSignInResume resume;
        // The completion reports a refused grant through the pointer and returns whether it was
        // deferred.
        auto completing = performSignInCompletion(*grant, *pending, &resume.grantRefused);
        resume.deferred = co_await completing;
        // The link was opened in an earlier run, which cannot have told the user anything.
        if (self && resume.grantRefused)
            presentRefusedStoredGrant();
        co_return resume;
    }
    if (!m_hasPendingAuthRecovery)
        co_return {};
    // A grant that no pending sign-in can use.
    try {
        // The flag is published false only after the clear succeeded. A failed clear is logged and
        // leaves the flag set, so a later call tries again.
        m_authRecoveryStore.clear();
        publish(m_hasPendingAuthRecovery, false);
        log(QStringLiteral("shell-view-model event=auth-recovery orphan_cleanup_ok"));
    } catch (...) {
        log(QStringLiteral("shell-view-model event=auth-recovery orphan_cleanup_failed error=")
            + describe(std::current_exception()));
    }
    co_return {};
}

void ShellViewModel::presentRefusedStoredGrant()
{
    signInRefused(QStringLiteral(
        "That sign-in link was already used or has expired. Request a new link and try again."));
}

QCoro::Task<void> ShellViewModel::performAppUpdateActivationRecovery()
{
    // Without an activation coordinator there is nothing to recover, and nothing is shown or
    // logged.
    const std::shared_ptr<AppUpdateActivationCoordinating> coordinator = m_activationCoordinator;
    if (!coordinator)
        co_return;
    const QPointer<ShellViewModel> self(this);
    std::optional<AppUpdateActivationRecord> record;
    try {
        record = coordinator->pendingRecord();
    } catch (...) {
        // Counts as none; the recovery below looks again.
    }
    // When an updater is bound, it is shown the pending record before recovery runs and the
    // outcome after it.
    if (record && m_appUpdater)
        m_appUpdater->showPostLaunchRecovery(*record);
    auto recovering = coordinator->recoverAfterLaunch(std::nullopt);
    const AppUpdateActivationOutcome outcome = co_await recovering;
    if (!self)
        co_return;
    if (m_appUpdater)
        m_appUpdater->showPostLaunchOutcome(outcome);
    // Each outcome kind maps to one log line; noPendingUpdate logs nothing.
    switch (outcome.kind()) {
    case AppUpdateActivationOutcome::Kind::completed:
        log(QStringLiteral("shell-view-model event=app-update.assistant-activated"));
        break;
    case AppUpdateActivationOutcome::Kind::restoredSource:
        log(QStringLiteral("shell-view-model event=app-update.failed phase=install errorClass=install_not_activated"));
        break;
    case AppUpdateActivationOutcome::Kind::waitingForExpectedBundle:
        log(QStringLiteral(
            "shell-view-model event=app-update.failed phase=activation errorClass=bundle_identity_mismatch"));
        break;
    case AppUpdateActivationOutcome::Kind::failed:
        // An absent error class leaves the line ending with an empty value.
        log(QStringLiteral("shell-view-model event=app-update.failed phase=activation errorClass=")
            + outcome.errorClass().value_or(QString()));
        break;
    case AppUpdateActivationOutcome::Kind::noPendingUpdate: break;
    }
}

QCoro::Task<void> ShellViewModel::prepareRuntimeForLaunchIfUninstalled()
{
    const std::shared_ptr<ShellRuntimeCommands> client = m_client;
    if (!client)
        co_return;
    // Every line after an await uses only this copied logger and the copied client, so nothing
    // after a suspension reaches into the model. Failures here are logged, never presented.
    const Logger log = m_log;
    const auto failed = [&log](const std::exception_ptr& error) {
        log(QStringLiteral("shell-view-model event=launch-runtime-preparation failed error=") + describe(error));
    };
    std::optional<PackagedServiceStatus> status;
    try {
        auto reading = client->serviceStatus();
        status = co_await reading;
    } catch (...) {
        failed(std::current_exception());
        co_return;
    }
    // Counts as uninstalled only when every flag is off and no daemon process is alive. Example:
    // installed, loaded and running all false, but with a daemon runtime whose processAlive is
    // true, is delegated.
    const bool uninstalled = !status->installed && !status->loaded && !status->running
                             && !(status->daemonRuntime && status->daemonRuntime->processAlive);
    if (!uninstalled) {
        // The refresh's runtime reconciliation brings an installed assistant to this build.
        log(QStringLiteral("shell-view-model event=launch-runtime-preparation delegated-to-activation"));
        co_return;
    }
    log(QStringLiteral("shell-view-model event=launch-runtime-preparation start mode=uninstalled"));
    try {
        auto preparing = client->prepareRuntimeForLaunch();
        co_await preparing;
    } catch (...) {
        failed(std::current_exception());
        co_return;
    }
    log(QStringLiteral("shell-view-model event=launch-runtime-preparation ok"));
}

} // namespace vesk
