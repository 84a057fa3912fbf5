// While the window is shown: the assistant's liveness, the runtime's invalidation of the
// sign-in and, while a sign-in link is outstanding, the sign-in state, looked at every 2 s.
// Everything here is silent: failures are dropped and only the named lines are logged.

#include "VeskShellApp/viewmodel/ShellViewModel.h"

using namespace std::chrono_literals;

namespace vesk {

namespace {

// Handed to the injected sleep after each pass ends, so the two seconds are counted from the end
// of one pass, not from its start.
constexpr auto foregroundInterval = 2s;

// Maps each liveness to the lower-case word used in the change log line; for example, stopped
// becomes "stopped".
QString livenessWord(VeskAssistantLiveness liveness)
{
    switch (liveness) {
    case VeskAssistantLiveness::running: return QStringLiteral("running");
    case VeskAssistantLiveness::stopped: return QStringLiteral("stopped");
    case VeskAssistantLiveness::unknown: return QStringLiteral("unknown");
    }
    Q_UNREACHABLE();
    return {};
}

// Whether the liveness disagrees with what the service status says.
bool livenessContradicts(VeskAssistantLiveness liveness, const std::optional<PackagedServiceStatus>& status)
{
    // Each case tests something different. Running needs a status that agrees on every point,
    // stopped needs a status that is not running, and unknown is contradicted by any status at
    // all.
    switch (liveness) {
    case VeskAssistantLiveness::running:
        // launchSpecCurrent passes unless it equals false, while runtimeIdentityCurrent must equal
        // true. Example: a status that is running, with a valid plist and ready tools but an
        // identity flag that is not true, contradicts running.
        return !(status && status->running && status->plistValid && status->launchSpecCurrent != false
                 && status->doctor.requiredPlatformToolsReady() && status->runtimeIdentityCurrent == true);
    case VeskAssistantLiveness::stopped: return !status || status->running;
    case VeskAssistantLiveness::unknown: return status.has_value();
    }
    return false;
}

} // namespace

// Any running loop is cancelled and dropped first, so at most one loop exists. Enabling twice
// cancels the first loop and starts a new one, whose first pass runs at once.
void ShellViewModel::setForegroundMonitoringEnabled(bool enabled)
{
    if (m_foregroundMonitoringTask)
        m_foregroundMonitoringTask->cancel();
    m_foregroundMonitoringTask.reset();
    if (!enabled) {
        log(QStringLiteral("shell-view-model event=foreground-monitoring stopped"));
        return;
    }
    log(QStringLiteral("shell-view-model event=foreground-monitoring started"));
    // The QPointer lets the loop stop by itself once the model is destroyed.
    m_foregroundMonitoringTask = startTask(&ShellViewModel::runForegroundMonitoring, QPointer<ShellViewModel>(this));
}

QCoro::Task<void> ShellViewModel::runForegroundMonitoring(CancelToken token, QPointer<ShellViewModel> self)
{
    // A pass that has begun runs to its end; cancellation is looked at between steps.
    while (self && !token.isCancelled()) {
        co_await self->refreshForegroundStateIfNeededSilently();
        if (!self || token.isCancelled())
            co_return;
        // The sleep callable is copied into the coroutine frame, so it stays valid through the
        // wait even if the model is destroyed meanwhile.
        const Sleep sleep = self->m_foregroundMonitoringSleep;
        co_await sleep(foregroundInterval, token);
    }
}

// Steps run in a fixed order: liveness, the invalidation check, the periodic sign-in refresh, then
// a pending assistant status refresh. Applying an invalidation or refreshing the sign-in ends the
// pass early, so the later steps wait for another pass.
QCoro::Task<void> ShellViewModel::refreshForegroundStateIfNeededSilently()
{
    // Checked after every await, because the model can be destroyed while this coroutine is
    // suspended.
    const QPointer<ShellViewModel> self(this);
    co_await refreshAssistantLivenessSilently();
    if (!self)
        co_return;
    const AuthInvalidationFetcher invalidated = m_authInvalidationFetcher;
    const bool isInvalidated = co_await invalidated();
    if (!self)
        co_return;
    // The observed flag latches an applied invalidation, so a lasting one is logged and applied
    // once, and clears when the runtime stops reporting it. Example: readings false, true, true,
    // false, true apply on the second and fifth passes.
    if (!isInvalidated) {
        m_authInvalidationObserved = false;
    } else if (!m_authInvalidationObserved) {
        log(QStringLiteral("shell-view-model event=auth-invalidation observed"));
        const bool applied = co_await refreshAuthInvalidationStateSilently();
        if (!self)
            co_return;
        // A failed application leaves the flag unset, so this pass falls through to the steps
        // below and the next pass logs and tries again.
        if (applied) {
            m_authInvalidationObserved = true;
            co_await publishCapabilityReport();
            if (self)
                normalizeNavigationSelection();
            co_return;
        }
    }
    if (m_foregroundAuthRefreshEnabled && shouldAutoRefreshForegroundState()) {
        co_await refreshAuthStateSilently();
        if (!self)
            co_return;
        co_await publishCapabilityReport();
        if (self)
            normalizeNavigationSelection();
        co_return;
    }
    // The flag is cleared only when the runtime refresh reports that it ran; a false keeps it for
    // the next pass.
    if (m_assistantStatusRefreshPending) {
        const bool refreshed = co_await refreshAssistantRuntimeAfterForeground();
        if (self && refreshed)
            m_assistantStatusRefreshPending = false;
    }
}

QCoro::Task<void> ShellViewModel::refreshAssistantLivenessSilently()
{
    const QPointer<ShellViewModel> self(this);
    // Taken before the await, so the comparison is against the value this pass started from; an
    // unchanged reading publishes and logs nothing.
    const VeskAssistantLiveness previous = m_assistantLiveness;
    const AssistantLivenessFetcher fetch = m_assistantLivenessFetcher;
    const VeskAssistantLiveness next = co_await fetch();
    if (!self || next == previous)
        co_return;
    publish(m_assistantLiveness, next);
    log(QStringLiteral("shell-view-model event=assistant-liveness changed from=") + livenessWord(previous)
        + QStringLiteral(" to=") + livenessWord(next));
    // Only a change that contradicts the current service status schedules the runtime refresh,
    // which the last step of this same pass can run.
    if (livenessContradicts(next, m_serviceStatus))
        m_assistantStatusRefreshPending = true;
}

QCoro::Task<bool> ShellViewModel::refreshAuthStateSilently()
{
    // Not started while another operation has set loading; it reports false instead.
    if (!m_client || m_isLoading)
        co_return false;
    co_return co_await refreshAuthStateNow();
}

// The sign-in refresh without the loading guard, for callers that set isLoading themselves.
QCoro::Task<bool> ShellViewModel::refreshAuthStateNow()
{
    // Its own copy of the client stays alive across the await, even if the member is replaced or
    // cleared meanwhile.
    const std::shared_ptr<ShellRuntimeCommands> client = m_client;
    if (!client)
        co_return false;
    const QPointer<ShellViewModel> self(this);
    const std::optional<PackagedDoctorReport> previousDoctor = m_doctor;
    std::optional<std::pair<PackagedServiceStatus, PackagedSettings>> state;
    // Any failure of the read returns false and leaves the published state as it was.
    try {
        auto reading = readStatusAndSettings(client);
        state = co_await reading;
    } catch (...) {
        co_return false;
    }
    if (!self)
        co_return false;
    applyRuntimeState(previousDoctor, state->first, state->second);
    co_return true;
}

QCoro::Task<bool> ShellViewModel::refreshAuthInvalidationStateSilently()
{
    // Without a status fetcher, the full sign-in refresh, with its loading check, is used instead.
    if (!m_assistantServiceStatusFetcher)
        co_return co_await refreshAuthStateSilently();
    const QPointer<ShellViewModel> self(this);
    const std::optional<PackagedDoctorReport> previousDoctor = m_doctor;
    const AssistantServiceStatusFetcher fetch = m_assistantServiceStatusFetcher;
    std::optional<PackagedServiceStatus> status;
    try {
        auto reading = fetch();
        status = co_await reading;
    } catch (...) {
        co_return false;
    }
    if (!self)
        co_return false;
    applyRuntimeState(previousDoctor, *status, std::nullopt); // settings and form are left alone
    co_return true;
}

} // namespace vesk
