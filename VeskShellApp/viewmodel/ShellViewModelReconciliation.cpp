// Repairing an installed assistant whose runtime does not match this application.

#include "VeskShellApp/viewmodel/ShellViewModel.h"
#include "VeskShellCore/base/VeskShellError.h"
#include "VeskShellCore/runtime/VeskAssistantRunningIntent.h"

using namespace std::chrono_literals;

namespace vesk {

namespace {

// Waits after the 1st, 2nd, 3rd and every later consecutive failure.
constexpr std::array<std::chrono::seconds, 4> backOff{1s, 2s, 4s, 8s};
// Only this many consecutive failures schedule a retry; later ones wait for a caller.
constexpr int scheduledRetries = 4;

} // namespace

// Maps a reconciliation failure to a short, stable error class used in the failure log. A
// VeskShellError is classified by the kind of failure it carries, and any other exception becomes
// "runtime_operation_failed". For example, a ProcessFailed kind yields "runtime_command_failed".
QString classifyRuntimeReconciliationError(const std::exception_ptr& error)
{
    try {
        // Rethrowing is how the stored exception's type is recovered so the handlers below can
        // match it. The pointer must hold an exception, because rethrowing a null exception_ptr is
        // undefined behaviour.
        std::rethrow_exception(error);
    } catch (const VeskShellError& failure) {
        // The visitor's branch is picked at compile time for each alternative of the failure
        // variant. Any kind not named falls through to "local_access_failed".
        return std::visit(
            []([[maybe_unused]] const auto& kind) -> QString {
                using Kind = std::decay_t<decltype(kind)>;
                // InvalidManifest and InvalidResponse are reported under the same class,
                // "runtime_status_invalid".
                if constexpr (std::is_same_v<Kind, VeskShellError::RuntimeManifestNotFound>)
                    return QStringLiteral("runtime_unavailable");
                else if constexpr (std::is_same_v<Kind, VeskShellError::CapabilityBrokerNotFound>)
                    return QStringLiteral("capability_broker_unavailable");
                else if constexpr (
                    std::is_same_v<
                        Kind, VeskShellError::InvalidManifest> || std::is_same_v<Kind, VeskShellError::InvalidResponse>)
                    return QStringLiteral("runtime_status_invalid");
                else if constexpr (std::is_same_v<Kind, VeskShellError::ProcessFailed>)
                    return QStringLiteral("runtime_command_failed");
                else
                    return QStringLiteral("local_access_failed");
            },
            failure.failure());
    } catch (...) {
        // Every exception that is not a VeskShellError lands here, standard library exceptions
        // included.
        return QStringLiteral("runtime_operation_failed");
    }
}

// True only in the five active update stages, from preparing through finishing. Every other stage,
// complete included, leaves the assistant free to be repaired or started.
bool ShellViewModel::assistantLockedByUpdate() const
{
    switch (m_appUpdateLifecycle.stage) {
    case AppUpdateLifecycleStage::preparing:
    case AppUpdateLifecycleStage::stoppingAssistant:
    case AppUpdateLifecycleStage::installing:
    case AppUpdateLifecycleStage::startingAssistant:
    case AppUpdateLifecycleStage::finishing: return true;
    default: return false;
    }
}

// A broken plist, a launch spec reported as stale or platform tools that are not ready always call
// for repair. The launch spec and runtime identity are compared with false, so only a reported
// mismatch counts.
bool ShellViewModel::serviceRuntimeNeedsRepair(const PackagedServiceStatus& status) const
{
    if (!status.plistValid)
        return true;
    if (status.launchSpecCurrent == false)
        return true;
    if (!status.doctor.requiredPlatformToolsReady())
        return true;
    // A freshly started assistant may still report the runtime it replaced.
    if (status.running && status.runtimeIdentityCurrent == false)
        return !isWithinActivationGrace();
    // A stopped assistant whose identity is stale passes this test: the identity check only
    // applies while the assistant runs and the activation grace has ended.
    return false;
}

// Zeroing the count and moving the earliest retry instant to the distant past lets the next call
// reconcile at once. The next failure then starts again at the 1 second wait.
void ShellViewModel::resetRuntimeReconciliationBackOff()
{
    m_runtimeReconciliationFailureCount = 0;
    m_nextRuntimeReconciliationAt = distantPast;
    // The pending retry is cancelled before its handle is dropped, so a retry still asleep wakes
    // to a cancelled token and returns without refreshing.
    if (m_runtimeReconciliationRetryTask) {
        m_runtimeReconciliationRetryTask->cancel();
        m_runtimeReconciliationRetryTask.reset();
    }
    Q_EMIT changed();
}

// Returns the given status unchanged on every early exit. Otherwise it returns the reconciled
// status. Without an owned transaction it calls itself again inside runServiceTransaction, so
// every check runs twice: once before taking the gate and once while holding it.
QCoro::Task<PackagedServiceStatus>
ShellViewModel::reconcileServiceRuntimeIfNeeded(PackagedServiceStatus status, bool force,
                                                std::optional<ServiceTransactionOwned> owned)
{
    const std::optional<VeskAuthAssistantResumeIntent> stored = m_authSessionStore->assistantDesiredState();
    // The stored wasRunning flag takes part in the resolution only when a desired state exists.
    // Here the result is used only to seed that state.
    const bool resolvedRunning
        = VeskAssistantRunningIntent::resolve(status, stored ? std::optional<bool>(stored->wasRunning) : std::nullopt);
    // An uninstalled service has nothing to repair and gets no seeded desired state.
    if (!status.installed)
        co_return status;
    // When no desired state is stored, one is seeded from the observed service and the fields it
    // came from are logged.
    if (!stored) {
        log(QStringLiteral("shell-view-model event=assistant-desired-state.seed source=legacy-service running=")
            + describe(status.running) + QStringLiteral(" loaded=") + describe(status.loaded)
            + QStringLiteral(" enabled=") + describe(status.enabled) + QStringLiteral(" resolvedRunning=")
            + describe(resolvedRunning));
        m_authSessionStore->seedAssistantDesiredStateIfAbsent(true, resolvedRunning);
    }
    // A healthy service ends the activation grace early, but only when its identity is confirmed
    // current. It also clears any back-off left by earlier failures.
    if (!serviceRuntimeNeedsRepair(status)) {
        if (status.runtimeIdentityCurrent == true)
            m_runtimeActivationGraceUntil = distantPast;
        resetRuntimeReconciliationBackOff();
        co_return status;
    }
    // Neither the injected reconciler nor the activation coordinator is available, so a repair
    // cannot be attempted.
    if (!m_activationCoordinator && !m_assistantRuntimeReconciler)
        co_return status;
    // This is the back-off gate, and force bypasses it. Example: after two failures the next
    // attempt is allowed at now + 2s, so an unforced call 1 second later returns the status
    // untouched.
    if (!force && monotonicNow() < m_nextRuntimeReconciliationAt)
        co_return status;
    // The caller already holds the service transaction, so the work runs directly and no second
    // transaction is nested.
    if (owned)
        co_return co_await reconcileServiceRuntimeOwned(std::move(status), *owned);

    // Everything is decided again once the gate is ours: the state may have moved meanwhile.
    const QPointer<ShellViewModel> self(this);
    try {
        auto transaction
            = runServiceTransaction([self, status, force](ServiceTransactionOwned held) -> Task<PackagedServiceStatus> {
                  if (!self)
                      throw CancellationError();
                  // Passing the held transaction makes the recursive call take the owned branch
                  // after repeating every check above.
                  return self->reconcileServiceRuntimeIfNeeded(status, force, held);
              });
        co_return co_await transaction;
    } catch (const CancellationError&) {
        co_return status;
    }
}

// Makes one attempt while the service transaction is held, then updates the back-off from the
// result. While an update locks the assistant, it returns the status with the back-off untouched.
QCoro::Task<PackagedServiceStatus> ShellViewModel::reconcileServiceRuntimeOwned(PackagedServiceStatus status,
                                                                                ServiceTransactionOwned)
{
    if (assistantLockedByUpdate())
        co_return status;
    const QPointer<ShellViewModel> self(this);
    const std::optional<VeskAuthAssistantResumeIntent> stored = m_authSessionStore->assistantDesiredState();
    // Desired running is resolved again from the store at this moment rather than reused from
    // before the gate was taken.
    const bool desiredRunning
        = VeskAssistantRunningIntent::resolve(status, stored ? std::optional<bool>(stored->wasRunning) : std::nullopt);
    log(QStringLiteral("shell-view-model event=service-runtime-reconciliation start version=")
        + m_appReleaseMetadata.shortVersion + QStringLiteral(" build=") + m_appReleaseMetadata.buildVersion
        + QStringLiteral(" running=") + describe(status.running));

    // This is set only when the attempt throws. An attempt that yields no status without throwing
    // is logged as "status_not_current".
    std::optional<QString> errorClass;
    const std::optional<PackagedServiceStatus> reconciled
        = co_await attemptRuntimeReconciliation(desiredRunning, &errorClass);
    // If the view model was destroyed during the attempt, no member is touched and any reconciled
    // status is still returned.
    if (!self)
        co_return reconciled.value_or(status);
    if (reconciled) {
        resetRuntimeReconciliationBackOff();
        log(QStringLiteral("shell-view-model event=service-runtime-reconciliation ok launchSpecCurrent=")
            + describe(reconciled->launchSpecCurrent) + QStringLiteral(" runtimeIdentityCurrent=")
            + describe(reconciled->runtimeIdentityCurrent));
        co_return *reconciled;
    }

    // The count selects the wait: failure 1 gives backOff[0] = 1s and failure 4 gives 8s. Failure
    // 5 and later stay at backOff[3] = 8s.
    ++m_runtimeReconciliationFailureCount;
    const std::chrono::seconds wait = backOff[std::min(m_runtimeReconciliationFailureCount - 1, 3)];
    m_nextRuntimeReconciliationAt = monotonicNow() + wait;
    log(QStringLiteral("shell-view-model event=service-runtime-reconciliation failed errorClass=")
        + errorClass.value_or(QStringLiteral("status_not_current")) + QStringLiteral(" retrySeconds=")
        + QString::number(wait.count()));
    // Only failures 1 to 4 schedule a retry. From the fifth on, only a forced call, or an unforced
    // one after the wait has elapsed, tries again.
    if (m_runtimeReconciliationFailureCount <= scheduledRetries)
        scheduleRuntimeReconciliationRetry(wait);
    Q_EMIT changed();
    co_return status;
}

// The injected reconciler is preferred over the activation coordinator. Every exception becomes
// nullopt with *errorClass set, so errorClass must point to a valid optional.
QCoro::Task<std::optional<PackagedServiceStatus>>
ShellViewModel::attemptRuntimeReconciliation(std::optional<bool> desiredRunning, std::optional<QString>* errorClass)
{
    try {
        if (m_assistantRuntimeReconciler) {
            auto reconciling = m_assistantRuntimeReconciler(desiredRunning);
            co_return co_await reconciling;
        }
        // The coordinator is held in a local shared_ptr so it stays alive across the suspension
        // even if the member is replaced.
        const std::shared_ptr<AppUpdateActivationCoordinating> coordinator = m_activationCoordinator;
        auto reconciling = coordinator->reconcileCurrentRuntime(desiredRunning, CancelToken());
        const AppUpdateRuntimeReconciliationOutcome outcome = co_await reconciling;
        co_return outcome.status();
    } catch (...) {
        *errorClass = classifyRuntimeReconciliationError(std::current_exception());
    }
    co_return std::nullopt;
}

// Any earlier retry is cancelled before the new one is stored, so the member only ever holds the
// newest retry.
void ShellViewModel::scheduleRuntimeReconciliationRetry(std::chrono::seconds wait)
{
    if (m_runtimeReconciliationRetryTask)
        m_runtimeReconciliationRetryTask->cancel();
    m_runtimeReconciliationRetryTask
        = startTask(&ShellViewModel::retryRuntimeReconciliation, QPointer<ShellViewModel>(this), wait);
}

// Sleeps for the wait, then runs the foreground refresh. A token cancelled by a reset or a
// reschedule makes it return after the sleep.
QCoro::Task<void> ShellViewModel::retryRuntimeReconciliation(CancelToken token, QPointer<ShellViewModel> self,
                                                             std::chrono::seconds wait)
{
    if (!self)
        co_return;
    co_await self->m_sleep(wait, token);
    // The view model can be destroyed during the sleep, so self is checked again before it is
    // used.
    if (!self || token.isCancelled())
        co_return;
    // This refresh forces reconciliation, so the back-off instant set for this same wait cannot
    // block it.
    co_await self->refreshAssistantRuntimeAfterForeground();
}

// Reads the service status, forces reconciliation and publishes the doctor report and status. It
// returns true only when they were published. It does nothing while a service transaction is
// active or when there is no status source.
QCoro::Task<bool> ShellViewModel::refreshAssistantRuntimeAfterForeground()
{
    if (m_serviceTransactionIsActive || (!m_assistantServiceStatusFetcher && !m_client))
        co_return false;
    const QPointer<ShellViewModel> self(this);
    // The logger is copied so the failure can still be logged if the view model is gone when the
    // read ends.
    const Logger log = m_log;
    std::exception_ptr failure;
    std::optional<PackagedServiceStatus> status;
    try {
        if (m_assistantServiceStatusFetcher) {
            auto reading = m_assistantServiceStatusFetcher();
            status = co_await reading;
        } else {
            const std::shared_ptr<ShellRuntimeCommands> client = m_client;
            auto reading = client->serviceStatus();
            status = co_await reading;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("shell-view-model event=service-runtime-foreground-refresh failed error=")
            + describe(failure));
        co_return false;
    }
    if (!self)
        co_return false;
    // Force bypasses the back-off. With no owned transaction, reconciliation takes the service
    // gate itself.
    status = co_await reconcileServiceRuntimeIfNeeded(*status, true, std::nullopt);
    if (!self)
        co_return false;
    publish(m_doctor, status->doctor);
    publish(m_serviceStatus, status);
    co_return true;
}

} // namespace vesk
