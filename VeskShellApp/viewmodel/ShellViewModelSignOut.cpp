// Signing out on this Mac: the assistant stopped, the credentials taken from the runtime and
// the keychain, journalled so that a retry keeps the intent recorded the first time.

#include "VeskShellApp/viewmodel/AssistantResumeIntent.h"
#include "VeskShellApp/viewmodel/ShellViewModel.h"

namespace vesk {

namespace {

class SignOutAssistantCustodyError : public Error {
public:
    SignOutAssistantCustodyError()
        : Error(QStringLiteral("Vesk couldn't stop the background assistant, so sign-out was not completed."))
    {}
};

const QString signOutFallback = QStringLiteral("Vesk couldn't sign out on this Mac. Please try again.");

} // namespace

bool ShellViewModel::signOutIsUnfinished() const
{
    const std::optional<VeskAuthSignOutTransaction> journal = m_authSessionStore->signOutTransaction();
    return journal && journal->phase != VeskAuthSignOutPhase::signedOut;
}

bool ShellViewModel::signOutDisabled() const
{
    return m_isLoading || !isSignedIn() || assistantLockedByUpdate();
}

QCoro::Task<void> ShellViewModel::signOut()
{
    const QPointer<ShellViewModel> self(this);
    try {
        auto transaction = runServiceTransaction([self](ServiceTransactionOwned owned) -> Task<SignOutFailure> {
            if (!self)
                throw CancellationError();
            return self->performSignOut(owned);
        });
        co_await transaction;
    } catch (...) {
        // performSignOut reports its own failures; the transaction itself has none to show.
    }
}

QCoro::Task<ShellViewModel::SignOutFailure> ShellViewModel::performSignOut(ServiceTransactionOwned)
{
    const std::shared_ptr<ShellRuntimeCommands> client = m_client;
    if (!client || assistantLockedByUpdate())
        co_return {};
    const QPointer<ShellViewModel> self(this);
    setIsLoading(true);

    bool stoppedAssistant = false;
    std::exception_ptr failure;
    {
        // Each step's outcome goes into the journal; a quit meanwhile waits for it.
        const UnrecordedStep unrecorded(*this);
        try {
            co_await signOutNow(client, &stoppedAssistant);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return {failure};
    if (failure) {
        log(QStringLiteral("shell-view-model event=signOut failed error=") + describe(failure));
        presentSignOutFailure(failure);
        setIsLoading(false);
        co_return {failure};
    }

    applyLocalSignedOutState();
    const Logger log = m_log;
    try {
        co_await refreshAfterMutation(false, std::nullopt);
    } catch (...) {
        log(QStringLiteral("shell-view-model event=signOut refresh_failed error=")
            + describe(std::current_exception()));
    }
    if (!self)
        co_return {};
    setLastError(std::nullopt);
    setNotice(stoppedAssistant ? QStringLiteral("Signed out on this Mac and stopped the background assistant.")
                               : QStringLiteral("Signed out on this Mac."));
    setIsLoading(false);
    co_return {};
}

void ShellViewModel::presentSignOutFailure(const std::exception_ptr& failure)
{
    presentError(failure, signOutFallback);
}

// Steps that fail to the error path; the local state is reset by the caller only when all
// of them succeeded.
QCoro::Task<void> ShellViewModel::signOutNow(std::shared_ptr<ShellRuntimeCommands> client, bool* stoppedAssistant)
{
    const QPointer<ShellViewModel> self(this);
    const auto stillHere = [&self] {
        if (!self)
            throw CancellationError();
    };
    PackagedServiceStatus starting;
    if (m_assistantServiceStatusFetcher) {
        auto reading = m_assistantServiceStatusFetcher();
        starting = co_await reading;
    } else {
        auto reading = client->serviceStatus();
        starting = co_await reading;
    }
    stillHere();
    const std::shared_ptr<AppUpdateActivationCoordinating> coordinator = m_activationCoordinator;
    const std::optional<AppUpdateActivationRecord> pendingUpdate
        = coordinator ? coordinator->pendingRecord() : std::nullopt;
    const VeskAuthAssistantResumeIntent intent = resolveSignOutResumeIntent(
        starting, m_authSessionStore->signOutTransaction(), pendingUpdate, m_authSessionStore->assistantDesiredState());
    m_authSessionStore->persistSignOutTransaction({intent, VeskAuthSignOutPhase::stopping});

    std::optional<PackagedServiceStatus> stopped;
    if (assistantIsActive(starting)) {
        auto stopping
            = runAssistantCommand(AssistantActivityKind::stopping, [client] { return client->stopService(); });
        stopped = co_await stopping;
        m_runtimeActivationGraceUntil = distantPast;
        if (assistantIsActive(*stopped, false))
            throw SignOutAssistantCustodyError();
    }
    m_authSessionStore->persistSignOutTransaction({intent, VeskAuthSignOutPhase::assistantStopped});
    // The wish follows the stop, as a stop from the menu records it: every launch repairs the
    // runtime toward the wish, and a signed-out assistant has no credentials to run with. The
    // next sign-in takes the journal's intent and brings it back.
    m_authSessionStore->persistAssistantDesiredState(VeskAuthAssistantResumeIntent(intent.wasInstalled, false));
    if (coordinator)
        coordinator->suppressAssistantResumeAfterSignOut();
    m_authRecoveryStore.clear();
    for (const char* secret : {"OPENROUTER_API_KEY", "VESK_SEARCH_API_KEY", "VESK_AUTH_TOKEN"}) {
        co_await client->deleteSecret(QString::fromUtf8(secret));
        stillHere();
    }
    m_authSessionStore->persistSignOutTransaction({intent, VeskAuthSignOutPhase::signedOut});
    if (stopped)
        publish(m_serviceStatus, stopped);
    *stoppedAssistant = stopped.has_value();
}

void ShellViewModel::applyLocalSignedOutState()
{
    publish(m_hasPendingAuthRecovery, false);
    m_authSessionStore->clearPendingSession();
    publish(m_pendingAuthSession, std::nullopt);
    publish(m_authProgress, std::nullopt);
    publish(m_assistantActivity, std::nullopt);
    publish(m_pendingCapabilityGrant, std::nullopt);
    if (m_doctor) {
        // The account e-mail stays: the next sign-in offers it again.
        PackagedDoctorReport signedOut = *m_doctor;
        signedOut.provider.apiKeyPresent = false;
        signedOut.provider.apiKeySource = QStringLiteral("missing");
        signedOut.auth.tokenPresent = false;
        signedOut.auth.tokenSource = QStringLiteral("missing");
        publishDoctorChange(signedOut);
    }
    normalizeNavigationSelection();
    reconcileTelegramBindingMonitoring();
    setLastError(std::nullopt);
}

} // namespace vesk
