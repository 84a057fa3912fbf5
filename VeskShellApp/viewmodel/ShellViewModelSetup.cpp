// The setup's activate step: the runtime initialised with the form's settings, the bot token
// stored, onboarding completed and the assistant brought up, in five reported steps.

#include "VeskShellApp/viewmodel/ShellViewModel.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/base/VeskShellError.h"

using namespace std::chrono_literals;

namespace vesk {

namespace {

// The title and detail shown for one activation step.
struct ActivationStep {
    const char* title;
    const char* detail;
};

// Entry n is shown when n units are reported, and the entry count is the reported total, five
// here.
constexpr ActivationStep activationSteps[] = {
    {"Saving setup", "Vesk is saving your setup on this Mac."},
    {"Saving access", "Vesk is saving the details needed to finish setup on this Mac."},
    {"Preparing Vesk", "Vesk is finishing setup on this Mac."},
    {"Starting the assistant", "Vesk is starting the background assistant on this Mac."},
    {"Finishing setup", "Vesk is loading your updated setup on this Mac."},
};

} // namespace

// completedUnits must be between 1 and 5 because it indexes the table directly. Example: 3 shows
// "Preparing Vesk" at 3 of 5.
void ShellViewModel::setSetupActivationProgress(int completedUnits)
{
    const ActivationStep& step = activationSteps[completedUnits - 1];
    publish(m_setupActivationProgress,
            SetupActivationProgressState{QString::fromUtf8(step.title), QString::fromUtf8(step.detail),
                                         double(completedUnits), double(std::size(activationSteps))});
}

// Runs activation and clears the progress state afterwards, whether it succeeded or failed. Only
// on success are the typed token cleared, a new secret-field reset token published and the ready
// notice shown.
QCoro::Task<void> ShellViewModel::activateOnboarding()
{
    const std::shared_ptr<ShellRuntimeCommands> client = m_client;
    if (!client)
        co_return;
    // A missing token sends the user back to the Telegram step before any runtime call is made.
    if (!telegramStepReady()) {
        publish(m_onboardingStep, OnboardingFlowStep::telegram);
        setLastError(QStringLiteral("Add your Telegram bot token before starting Vesk."));
        setNotice(std::nullopt);
        co_return;
    }
    const QPointer<ShellViewModel> self(this);
    setIsLoading(true);
    setSetupActivationProgress(1);
    std::exception_ptr failure;
    try {
        co_await runOnboardingActivation(client);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        presentError(failure, QStringLiteral("Vesk couldn't finish setup right now. Please try again."));
    } else {
        publish(m_form.telegramBotToken, QString());
        publish(m_secretFieldResetToken, QUuid::createUuid());
        publish(m_onboardingStep, OnboardingFlowStep::activate);
        setNotice(QStringLiteral("Vesk is ready. Open Telegram and send your bot a message to begin."));
    }
    setIsLoading(false);
    publish(m_setupActivationProgress, std::nullopt);
}

// Runs the five steps in order, reporting each step's progress before it starts. stillHere throws
// CancellationError once the view model is gone, which aborts every later step.
QCoro::Task<ServiceResumeAction> ShellViewModel::runOnboardingActivation(std::shared_ptr<ShellRuntimeCommands> client)
{
    const QPointer<ShellViewModel> self(this);
    const auto stillHere = [&self] {
        if (!self)
            throw CancellationError();
    };
    BootstrapInitPayload payload;
    payload.settings = m_form.settingsPayload();
    payload.installCoreTools = true; // whatever the form says
    payload.forceInstallCoreTools = false;
    co_await client->initialize(std::move(payload));
    stillHere();

    setSetupActivationProgress(2);
    co_await persistSecrets(client);
    stillHere();

    setSetupActivationProgress(3);
    const PackagedDoctorReport report = co_await client->doctor();
    stillHere();
    // Onboarding is completed only when the runtime reports it incomplete. If the runtime is not
    // yet ready to complete it, activation fails with that message.
    if (!report.onboarding.completed) {
        if (!report.onboarding.readyToComplete)
            throw VeskShellError::invalidResponse(
                QStringLiteral("Vesk still needs a few required setup items before onboarding can finish."));
        co_await client->completeOnboarding();
        stillHere();
    }

    setSetupActivationProgress(4);
    // Starting the assistant runs inside the service transaction, so it cannot overlap a runtime
    // reconciliation.
    auto transaction = runServiceTransaction([self, client](ServiceTransactionOwned) -> Task<ServiceResumeAction> {
        if (!self)
            throw CancellationError();
        return self->ensureAssistantRunningForOnboarding(client);
    });
    const ServiceResumeAction action = co_await transaction;
    stillHere();

    setSetupActivationProgress(5);
    // Reconciliation is requested and forced, so the final refresh also repairs a runtime
    // mismatch.
    co_await refreshAfterMutation(true, std::nullopt);
    co_return action;
}

QCoro::Task<void> ShellViewModel::persistSecrets(std::shared_ptr<ShellRuntimeCommands> client)
{
    QMap<QString, QString> secrets;
    // Only a non-blank typed token is validated and stored. A validation failure propagates and
    // aborts activation, and the token returned by validation is what gets stored.
    if (const std::optional<QString> typed = text::trimmedOrAbsent(m_form.telegramBotToken)) {
        auto validating = validateTelegramBotTokenInput(*typed, client);
        const auto [token, validation] = co_await validating;
        secrets.insert(QStringLiteral("TELEGRAM_BOT_TOKEN"), token);
    }
    // A token the runtime already holds is not sent again.
    if (!secrets.isEmpty())
        co_await client->setSecrets(std::move(secrets));
}

// Picks the command from the last published status: restart when installed and running, start when
// only installed, and install otherwise, including when no status is published.
QCoro::Task<ServiceResumeAction>
ShellViewModel::ensureAssistantRunningForOnboarding(std::shared_ptr<ShellRuntimeCommands> client)
{
    if (assistantLockedByUpdate())
        throw ShellUserFacingError(
            QStringLiteral("Finish the current Vesk update before starting the background assistant."));
    ServiceResumeAction action = ServiceResumeAction::installedAndStarted;
    AssistantActivityKind activity = AssistantActivityKind::installing;
    AssistantCommand command = [client] { return client->installLaunchAgent(); };
    if (m_serviceStatus && m_serviceStatus->installed && m_serviceStatus->running) {
        action = ServiceResumeAction::restarted;
        activity = AssistantActivityKind::restarting;
        command = [client] { return client->restartService(); };
    } else if (m_serviceStatus && m_serviceStatus->installed) {
        action = ServiceResumeAction::started;
        activity = AssistantActivityKind::starting;
        command = [client] { return client->startService(); };
    }
    auto running = runAssistantCommand(activity, command);
    co_await running; // the refresh afterwards publishes the status
    // The grace window starts only after the command succeeds, so serviceRuntimeNeedsRepair
    // tolerates the old identity for a while. The desired state is then recorded as running.
    m_runtimeActivationGraceUntil = monotonicNow() + activationGrace;
    m_authSessionStore->clearSignOutTransaction();
    m_authSessionStore->persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, true));
    co_return action;
}

} // namespace vesk
