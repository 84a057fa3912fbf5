/*
 * Carries the background assistant across a sign-in in three stages that share only a
 * SignInAssistantRecoveryPlan. prepareSignInAssistantRecovery reads the service status, falling
 * back to a cached one, and merges it with any pending update record and requested intent into the
 * plan. prepareSignInProductState then stops an active assistant and runs initialisation.
 * restoreAssistantAfterSignIn finally restarts the assistant directly, or goes through the pending
 * update's recovery and checks that it settled that same update. Failures are raised as
 * SignInAssistantRecoveryError, whose message is fixed by its kind.
 */
#include "VeskShellApp/viewmodel/SignInAssistantRecovery.h"

namespace vesk {

namespace {

// Both update-related kinds share one sentence; updateRelaunchPending reads as a plan to continue
// rather than a failure.
QString describe(SignInAssistantRecoveryError::Kind kind)
{
    using Kind = SignInAssistantRecoveryError::Kind;
    switch (kind) {
    case Kind::missingUpdateCoordinator:
    case Kind::updateNotCompleted:
        return QStringLiteral("Vesk couldn't finish restoring the background assistant after sign-in.");
    case Kind::serviceStateUnavailable:
        return QStringLiteral("Vesk couldn't verify the background assistant before sign-in.");
    case Kind::serviceStillActive:
        return QStringLiteral("Vesk couldn't safely stop the background assistant before sign-in.");
    case Kind::updateRelaunchPending:
        return QStringLiteral("Vesk will finish sign-in after the update reopens the app.");
    }
    // Every enumerator returns above; this is reached only by a value outside the enumeration, and
    // the return keeps compilers satisfied.
    Q_UNREACHABLE();
    return {};
}

// Running, for planning: the process id alone does not count.
bool countsAsRunning(const PackagedServiceStatus& status)
{
    // A loaded service or a live daemon process counts even when running is false, so a
    // half-started assistant is still planned to come back.
    return status.running || status.loaded || (status.daemonRuntime && status.daemonRuntime->processAlive);
}

} // namespace

SignInAssistantRecoveryError::SignInAssistantRecoveryError(Kind kind) : Error(describe(kind)), m_kind(kind) {}

bool appUpdateRequiresRelaunchBeforeSignIn(const std::optional<AppUpdateActivationRecord>& pendingUpdate,
                                           const AppUpdateReleaseIdentity& currentIdentity)
{
    // Only a record in the glintHandoff phase can demand a relaunch; no record or any other phase
    // never does.
    if (!pendingUpdate || pendingUpdate->phase != AppUpdateActivationPhase::glintHandoff)
        return false;
    // All three of version, build and channel must match: a record whose source build is 41 while
    // this build is 42 means the update already took effect.
    return pendingUpdate->sourceVersion == currentIdentity.version
           && pendingUpdate->sourceBuild == currentIdentity.build && pendingUpdate->channel == currentIdentity.channel;
}

QCoro::Task<SignInAssistantRecoveryPlan> prepareSignInAssistantRecovery(
    std::optional<PackagedServiceStatus> cachedServiceStatus, std::optional<AppUpdateActivationRecord> pendingUpdate,
    std::optional<AssistantResumeIntent> requestedResumeIntent, SignInServiceStatusFetch fetchServiceStatus)
{
    std::optional<PackagedServiceStatus> status;
    std::exception_ptr failure;
    try {
        auto fetching = fetchServiceStatus();
        status = co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    // The cached status stands in only after a failed fetch; with no cache the fetch's own error
    // propagates, so past this point status is always filled.
    if (failure) {
        if (!cachedServiceStatus)
            std::rethrow_exception(failure);
        status = cachedServiceStatus;
    }

    AssistantResumeIntent intent;
    if (!pendingUpdate) {
        if (requestedResumeIntent) {
            // A requested intent that was running counts as installed too: {wasInstalled false,
            // wasRunning true} becomes {true, true}.
            intent = {requestedResumeIntent->wasInstalled || requestedResumeIntent->wasRunning,
                      requestedResumeIntent->wasRunning};
        } else {
            intent = resolveAssistantResumeIntent(status->installed, countsAsRunning(*status), std::nullopt);
        }
    } else {
        // With a pending update, its record leads and a requested intent can only add: each flag
        // is an OR, and running again implies installed.
        intent = {pendingUpdate->assistantWasInstalled, pendingUpdate->assistantWasRunning};
        if (requestedResumeIntent) {
            intent.wasRunning = intent.wasRunning || requestedResumeIntent->wasRunning;
            intent.wasInstalled = intent.wasInstalled || requestedResumeIntent->wasInstalled || intent.wasRunning;
        }
    }
    co_return SignInAssistantRecoveryPlan{intent, std::move(pendingUpdate), std::move(status)};
}

QCoro::Task<PackagedServiceStatus> prepareSignInProductState(SignInAssistantRecoveryPlan plan,
                                                             SignInServiceStatusFetch stopAssistant,
                                                             SignInStep initialize)
{
    // prepareSignInAssistantRecovery always fills this, so the throw is reached only by a plan
    // built some other way.
    if (!plan.observedServiceStatus)
        throw SignInAssistantRecoveryError(SignInAssistantRecoveryError::Kind::serviceStateUnavailable);
    PackagedServiceStatus status = *plan.observedServiceStatus;
    // The stop is verified by the status it returns, and initialisation runs only once the
    // assistant is no longer active; the status returned is that post-stop one, or the observed
    // one when no stop was needed.
    if (assistantIsActive(status)) {
        auto stopping = stopAssistant();
        status = co_await stopping;
        if (assistantIsActive(status))
            throw SignInAssistantRecoveryError(SignInAssistantRecoveryError::Kind::serviceStillActive);
    }
    auto initializing = initialize();
    co_await initializing;
    co_return status;
}

QCoro::Task<ServiceResumeAction> restoreAssistantAfterSignIn(SignInAssistantRecoveryPlan plan,
                                                             SignInStep restartRunningAssistant,
                                                             SignInUpdateRecovery recoverPendingUpdate)
{
    // Without an update: a running assistant is restarted and reported as restarted, one only
    // installed is left stopped, otherwise nothing is done.
    if (!plan.pendingUpdate) {
        if (plan.resumeIntent.wasRunning) {
            auto restarting = restartRunningAssistant();
            co_await restarting;
            co_return ServiceResumeAction::restarted;
        }
        co_return plan.resumeIntent.wasInstalled ? ServiceResumeAction::remainedStopped : ServiceResumeAction::none;
    }

    auto recovering = recoverPendingUpdate(*plan.pendingUpdate);
    const AppUpdateActivationOutcome outcome = co_await recovering;
    // The outcome must settle the very update the plan started with; an outcome for another update
    // ID counts as not completed.
    if (!outcome.settlesUpdate() || outcome.updateID() != plan.pendingUpdate->updateID)
        throw SignInAssistantRecoveryError(SignInAssistantRecoveryError::Kind::updateNotCompleted);
    const AppUpdateActivationRecord& recovered = *outcome.record();
    // Nothing is reported only when neither the recovered record nor the plan saw the assistant
    // installed.
    if (!recovered.assistantWasInstalled && !plan.resumeIntent.wasInstalled)
        co_return ServiceResumeAction::none;
    if (!plan.resumeIntent.wasRunning)
        co_return ServiceResumeAction::remainedStopped;
    // The update's recovery has already brought a running assistant back.
    if (!recovered.assistantWasRunning) {
        auto restarting = restartRunningAssistant();
        co_await restarting;
    }
    co_return ServiceResumeAction::restarted;
}

} // namespace vesk
