// The assistant's lifecycle commands, what the window says about the assistant, and the
// repair its card offers.

#include "VeskShellApp/viewmodel/ShellViewModel.h"
#include "VeskShellCore/base/Text.h"

using namespace std::chrono_literals;

namespace vesk {

namespace {

// Passed to presentError as the fallback text when a lifecycle command fails, or when the refresh
// after it fails.
const QString mutationFallback = QStringLiteral("Vesk couldn't finish that right now. Please try again.");

// The command's own reply is not used: the refresh after it brings the status up to date.
QCoro::Task<void> dropStatus(QCoro::Task<PackagedServiceStatus> command)
{
    // Awaiting passes any exception from the command on to the catch in performMutationNow.
    co_await command;
}

} // namespace

// Each of the four commands does nothing without a client. Otherwise it queues a mutation with its
// notice, its activity and the desired state to persist on success. Stop persists
// VeskAuthAssistantResumeIntent(true, false); the others persist (true, true).
QCoro::Task<void> ShellViewModel::installLaunchAgent()
{
    const std::shared_ptr<ShellRuntimeCommands> client = m_client;
    if (!client)
        co_return;
    auto mutation = performMutation(QStringLiteral("Installed the background assistant."),
                                    AssistantActivityKind::installing, VeskAuthAssistantResumeIntent(true, true),
                                    [client] { return dropStatus(client->installLaunchAgent()); });
    co_await mutation;
}

QCoro::Task<void> ShellViewModel::startService()
{
    const std::shared_ptr<ShellRuntimeCommands> client = m_client;
    if (!client)
        co_return;
    auto mutation = performMutation(QStringLiteral("Started the background assistant."),
                                    AssistantActivityKind::starting, VeskAuthAssistantResumeIntent(true, true),
                                    [client] { return dropStatus(client->startService()); });
    co_await mutation;
}

QCoro::Task<void> ShellViewModel::stopService()
{
    const std::shared_ptr<ShellRuntimeCommands> client = m_client;
    if (!client)
        co_return;
    auto mutation = performMutation(QStringLiteral("Stopped the background assistant."),
                                    AssistantActivityKind::stopping, VeskAuthAssistantResumeIntent(true, false),
                                    [client] { return dropStatus(client->stopService()); });
    co_await mutation;
}

QCoro::Task<void> ShellViewModel::restartService()
{
    const std::shared_ptr<ShellRuntimeCommands> client = m_client;
    if (!client)
        co_return;
    auto mutation = performMutation(QStringLiteral("Restarted the background assistant."),
                                    AssistantActivityKind::restarting, VeskAuthAssistantResumeIntent(true, true),
                                    [client] { return dropStatus(client->restartService()); });
    co_await mutation;
}

// Queues the command behind any running service transaction. If the model is gone when its turn
// comes, the CancellationError thrown in the lambda is caught below and nothing runs.
QCoro::Task<void> ShellViewModel::performMutation(QString successMessage, AssistantActivityKind activity,
                                                  std::optional<VeskAuthAssistantResumeIntent> desiredStateAfterSuccess,
                                                  Mutation operation)
{
    const QPointer<ShellViewModel> self(this);
    try {
        auto transaction = runServiceTransaction([self, successMessage, activity, desiredStateAfterSuccess,
                                                  operation](ServiceTransactionOwned owned) -> Task<void> {
            if (!self)
                throw CancellationError();
            return self->performMutationNow(successMessage, activity, desiredStateAfterSuccess, operation, owned);
        });
        co_await transaction;
    } catch (const CancellationError&) {
        // The view model went away while the command waited for its turn.
    }
}

QCoro::Task<void>
ShellViewModel::performMutationNow(QString successMessage, AssistantActivityKind activity,
                                   std::optional<VeskAuthAssistantResumeIntent> desiredStateAfterSuccess,
                                   Mutation operation, ServiceTransactionOwned owned)
{
    // The update driver owns the assistant while an update installs.
    if (assistantLockedByUpdate())
        co_return;
    const QPointer<ShellViewModel> self(this);
    // Loading and the activity are set before the command, so the views show progress and the
    // lifecycle controls stay disabled for its duration.
    setIsLoading(true);
    publish(m_assistantActivity, activity);

    // Once the runtime confirmed the command, the desired state says so even when the
    // application is quitting meanwhile.
    std::optional<UnrecordedStep> unrecorded(std::in_place, *this);
    std::exception_ptr failure;
    try {
        auto running = operation();
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // On failure nothing is persisted. The UnrecordedStep is dropped, the activity cleared and the
    // error shown, and only then does loading end.
    if (failure) {
        unrecorded.reset();
        publish(m_assistantActivity, std::nullopt);
        presentError(failure, mutationFallback);
        setIsLoading(false);
        co_return;
    }

    // Install, start and restart open the activation grace window. Stop and remove set it to
    // distantPast, which closes any open window at once.
    const bool opensGrace = activity == AssistantActivityKind::installing || activity == AssistantActivityKind::starting
                            || activity == AssistantActivityKind::restarting;
    m_runtimeActivationGraceUntil = opensGrace ? monotonicNow() + activationGrace : distantPast;
    publish(m_assistantActivity, std::nullopt);
    // The sign-out record is cleared and the desired state persisted before the UnrecordedStep is
    // dropped, so a successful command is recorded before the refresh starts.
    m_authSessionStore->clearSignOutTransaction();
    if (desiredStateAfterSuccess)
        m_authSessionStore->persistAssistantDesiredState(*desiredStateAfterSuccess);
    unrecorded.reset();

    // A failing refresh does not undo what was persisted above; it only replaces the success
    // notice with the fallback error.
    try {
        co_await refreshAfterMutation(true, owned);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        presentError(failure, mutationFallback);
    else
        setNotice(successMessage);
    // Loading ends on both paths, as long as the model still exists.
    setIsLoading(false);
}

// Runs the conditional restart as its own service transaction. Unlike performMutation, it does not
// catch CancellationError, so that exception reaches the caller.
QCoro::Task<bool> ShellViewModel::restartServiceIfRunning(std::shared_ptr<ShellRuntimeCommands> client)
{
    const QPointer<ShellViewModel> self(this);
    auto transaction = runServiceTransaction([self, client](ServiceTransactionOwned) -> Task<bool> {
        if (!self)
            throw CancellationError();
        return self->restartServiceIfRunningNow(client);
    });
    co_return co_await transaction;
}

QCoro::Task<bool> ShellViewModel::restartServiceIfRunningNow(std::shared_ptr<ShellRuntimeCommands> client)
{
    // Returns false without touching the assistant when an update holds it, when no status is
    // known, or when the last status says it is not running.
    if (assistantLockedByUpdate() || !m_serviceStatus || !m_serviceStatus->running)
        co_return false;
    auto restarting
        = runAssistantCommand(AssistantActivityKind::restarting, [client] { return client->restartService(); });
    // A failing restart propagates from here and skips the grace window and the persisted state
    // below.
    co_await restarting;
    m_runtimeActivationGraceUntil = monotonicNow() + activationGrace;
    m_authSessionStore->persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, true));
    m_authSessionStore->clearSignOutTransaction();
    co_return true;
}

QCoro::Task<PackagedServiceStatus> ShellViewModel::runAssistantCommand(AssistantActivityKind activity,
                                                                       AssistantCommand command)
{
    // The activity is cleared on success and failure alike before the outcome reaches the caller.
    // If the model is destroyed during the command, either outcome becomes a CancellationError.
    const QPointer<ShellViewModel> self(this);
    publish(m_assistantActivity, activity);
    std::exception_ptr failure;
    std::optional<PackagedServiceStatus> status;
    try {
        auto running = command();
        status = co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        throw CancellationError();
    publish(m_assistantActivity, std::nullopt);
    if (failure)
        std::rethrow_exception(failure);
    // Set whenever no failure was caught, so the dereference always sees a value.
    co_return std::move(*status);
}

// Checks run in order and the first match wins: no status, not installed, unknown liveness, stale
// configuration, wrong identity after grace, then running or start. Example: installed, liveness
// stopped and everything current gives start; the same with liveness running gives no action.
std::optional<AssistantRecoveryAction> ShellViewModel::assistantRecoveryAction() const
{
    if (!m_serviceStatus)
        return AssistantRecoveryAction::checkStatus;
    const PackagedServiceStatus& status = *m_serviceStatus;
    if (!status.installed)
        return AssistantRecoveryAction::install;
    if (m_assistantLiveness == VeskAssistantLiveness::unknown)
        return AssistantRecoveryAction::checkStatus;
    if (!status.plistValid || status.launchSpecCurrent == false || status.enabled == false
        || !status.doctor.requiredPlatformToolsReady())
        return AssistantRecoveryAction::retryUpdate;
    // A running assistant whose identity differs from this build is not flagged while the
    // activation grace window is open, so a fresh install, start or restart is not immediately
    // offered a retry.
    if (status.running && status.runtimeIdentityCurrent == false && !isWithinActivationGrace())
        return AssistantRecoveryAction::retryUpdate;
    if (m_assistantLiveness == VeskAssistantLiveness::running)
        return std::nullopt;
    return AssistantRecoveryAction::start;
}

QString ShellViewModel::assistantStatusDetail() const
{
    // An activity in progress decides the text before any recovery action does. When no action is
    // needed, the account's email label is shown.
    if (m_assistantActivity) {
        switch (*m_assistantActivity) {
        case AssistantActivityKind::installing:
            return QStringLiteral("Vesk is installing the background assistant on this Mac.");
        case AssistantActivityKind::starting:
            return QStringLiteral("Vesk is bringing the background assistant online.");
        case AssistantActivityKind::stopping:
            return QStringLiteral("Vesk is stopping the background assistant on this Mac.");
        case AssistantActivityKind::restarting:
            return QStringLiteral("Vesk is refreshing the background assistant on this Mac.");
        case AssistantActivityKind::removing:
            return QStringLiteral("Vesk is removing the background assistant from this Mac.");
        }
    }
    const std::optional<AssistantRecoveryAction> action = assistantRecoveryAction();
    if (!action)
        return accountEmailLabel();
    switch (*action) {
    case AssistantRecoveryAction::install:
        return QStringLiteral("Install the Assistant so Vesk can keep working when the app is closed.");
    case AssistantRecoveryAction::start:
        return QStringLiteral("Start the Assistant so Vesk can keep working when the app is closed.");
    case AssistantRecoveryAction::retryUpdate:
        // Example: a failure count of 0 gives the switching text; a count of 1 or more asks the
        // user to try again.
        return m_runtimeReconciliationFailureCount < 1
                   ? QStringLiteral("Vesk is switching the Assistant to this version.")
                   : QStringLiteral("Vesk could not finish updating the Assistant automatically. Try again.");
    case AssistantRecoveryAction::checkStatus:
        return QStringLiteral("Vesk could not verify whether the Assistant is running.");
    }
    Q_UNREACHABLE();
    return {};
}

void ShellViewModel::performAssistantAttentionAction()
{
    // The action is chosen from the state at the call and then runs as a background task; with no
    // action, nothing starts.
    if (const std::optional<AssistantRecoveryAction> action = assistantRecoveryAction())
        startTask(&ShellViewModel::runAttentionAction, QPointer<ShellViewModel>(this), *action);
}

QCoro::Task<void> ShellViewModel::runAttentionAction(CancelToken, QPointer<ShellViewModel> self,
                                                     AssistantRecoveryAction action)
{
    if (!self)
        co_return;
    switch (action) {
    case AssistantRecoveryAction::install: co_await self->installLaunchAgent(); break;
    case AssistantRecoveryAction::start: co_await self->startService(); break;
    case AssistantRecoveryAction::retryUpdate:
    // Both retryUpdate and checkStatus use the same status read and runtime repair.
    case AssistantRecoveryAction::checkStatus: co_await self->refreshAssistantRuntimeAfterForeground(); break;
    }
}

AssistantCommandState ShellViewModel::assistantCommandState() const
{
    // Without a status the commands are unavailable, and before install they report notInstalled,
    // whatever the liveness says; otherwise assistantLifecycleIsRunning picks running or stopped.
    if (!m_serviceStatus)
        return AssistantCommandState::unavailable;
    if (!m_serviceStatus->installed)
        return AssistantCommandState::notInstalled;
    return assistantLifecycleIsRunning() ? AssistantCommandState::running : AssistantCommandState::stopped;
}

bool ShellViewModel::assistantLifecycleIsRunning() const
{
    // Liveness decides when it is known. When it is unknown, the last service status's running
    // flag is used instead, and no status means not running.
    switch (m_assistantLiveness) {
    case VeskAssistantLiveness::running: return true;
    case VeskAssistantLiveness::stopped: return false;
    case VeskAssistantLiveness::unknown: break;
    }
    return m_serviceStatus && m_serviceStatus->running;
}

} // namespace vesk
