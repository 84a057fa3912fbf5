// Asking for a permission, the watch that waits for the user to grant it, and the refresh
// when the user comes back to the application.

#include "VeskShellApp/viewmodel/ShellViewModel.h"

using namespace std::chrono_literals;

namespace vesk {

namespace {

// Together with grantPolls this caps a grant watch at 90 one-second polls, so about 90 seconds of
// sleeping plus the time each refresh takes.
constexpr auto grantPollInterval = 1s;
constexpr int grantPolls = 90;

} // namespace

// Scans the latest published report and returns the first entry for the kind. It returns nullopt
// both when no report has arrived yet and when the report has no entry for the kind.
std::optional<CapabilityStatus> ShellViewModel::capabilityStatus(CapabilityKind kind) const
{
    if (!m_capabilityReport)
        return std::nullopt;
    for (const CapabilityStatus& status : m_capabilityReport->capabilities) {
        if (status.kind == kind)
            return status;
    }
    return std::nullopt;
}

bool ShellViewModel::capabilityStateIsGranted(CapabilityKind kind) const
{
    const std::optional<CapabilityStatus> status = capabilityStatus(kind);
    return status && status->state == CapabilityAuthorizationState::granted;
}

bool ShellViewModel::isCapabilityGrantPending(CapabilityKind kind) const
{
    return m_pendingCapabilityGrant == kind;
}

// After every co_await the QPointer is checked, because the view model can be destroyed while
// suspended and touching members afterwards would be invalid.
QCoro::Task<void> ShellViewModel::requestCapability(CapabilityKind kind)
{
    const QPointer<ShellViewModel> self(this);
    const QString kindWord = rawValue(kind);
    const QString name = title(kind);
    setIsLoading(true);
    const std::optional<CapabilityStatus> before = capabilityStatus(kind);
    log(QStringLiteral("shell-view-model event=requestCapability start kind=") + kindWord + QStringLiteral(" before=")
        + (before ? rawValue(before->state) : QStringLiteral("(unknown)")));
    std::optional<CapabilityStatusReport> report;
    // The local shared_ptr copy keeps the manager alive across the await. With no manager, report
    // stays empty and the flow falls into the missing_status branch below.
    if (const std::shared_ptr<ShellCapabilityManaging> manager = m_capabilityManager) {
        auto requesting = manager->request(kind);
        report = co_await requesting;
        if (!self)
            co_return;
    }
    if (report)
        publish(m_capabilityReport, *report);
    setLastError(std::nullopt);
    normalizeNavigationSelection();

    // Only a report from this request is trusted. An older published report is not used to judge
    // the result.
    const std::optional<CapabilityStatus> after = report ? capabilityStatus(kind) : std::nullopt;
    if (!after) {
        publish(m_pendingCapabilityGrant, std::nullopt);
        log(QStringLiteral("shell-view-model event=requestCapability missing_status kind=") + kindWord);
        setNotice(std::nullopt);
        setLastError(QStringLiteral("Vesk could not verify ") + name
                     + QStringLiteral(" access. Try again from System Settings."));
        setIsLoading(false);
        co_return;
    }
    log(QStringLiteral("shell-view-model event=requestCapability result kind=") + kindWord + QStringLiteral(" after=")
        + rawValue(after->state));
    if (after->state == CapabilityAuthorizationState::granted) {
        // isLoading is ours to clear below, so the refresh must not wait for it.
        co_await refreshAuthStateNow();
        if (!self)
            co_return;
        publish(m_pendingCapabilityGrant, std::nullopt);
        setNotice(name + QStringLiteral(" is ready."));
    } else if (supportsDirectRequest(kind, after->state)) {
        publish(m_pendingCapabilityGrant, kind);
        beginCapabilityGrantWatch(kind);
        setNotice(std::nullopt);
        setLastError(name
                     + QStringLiteral(
                         " still needs approval. If macOS opened System Settings, finish there and return to Vesk."));
    } else {
        publish(m_pendingCapabilityGrant, std::nullopt);
        setNotice(std::nullopt);
        // The denied wording is used only when a System Settings URL exists for the kind.
        // Otherwise any remediation text from the report is shown, then a generic message.
        if (after->state == CapabilityAuthorizationState::denied && systemSettingsURL(kind))
            setLastError(name
                         + QStringLiteral(" was denied by macOS. Enable it in System Settings, then return to Vesk."));
        else if (after->remediation)
            setLastError(*after->remediation);
        else
            setLastError(name + QStringLiteral(" is not available right now."));
    }
    setIsLoading(false);
}

// Cancelling the previous watch first keeps at most one watch running, so a new request or return
// restarts the poll budget for the new kind.
void ShellViewModel::beginCapabilityGrantWatch(CapabilityKind kind)
{
    if (m_capabilityPollingTask)
        m_capabilityPollingTask->cancel();
    m_capabilityPollingTask = startTask(&ShellViewModel::runCapabilityGrantWatch, QPointer<ShellViewModel>(this), kind);
}

// Each poll sleeps, republishes the report and stops early on cancellation, destruction, a change
// of pending kind or a grant. If all polls run out, the watch ends quietly and leaves the kind
// marked pending.
QCoro::Task<void> ShellViewModel::runCapabilityGrantWatch(CancelToken token, QPointer<ShellViewModel> self,
                                                          CapabilityKind kind)
{
    for (int poll = 0; poll < grantPolls && self; ++poll) {
        // The clock is copied to a local shared_ptr before sleeping so it stays alive even if the
        // view model goes away during the wait.
        const std::shared_ptr<Clock> clock = self->m_clock;
        co_await quietSleep(clock, grantPollInterval, token);
        if (!self || token.isCancelled())
            co_return;
        co_await self->publishCapabilityReport();
        if (!self)
            co_return;
        self->normalizeNavigationSelection();
        // Another request, or a return to the application, has taken over.
        if (self->m_pendingCapabilityGrant != kind)
            co_return;
        if (self->capabilityStateIsGranted(kind)) {
            // The silent refresh is used here because the watch runs in the background and never
            // set isLoading.
            co_await self->refreshAuthStateSilently();
            if (!self)
                co_return;
            self->publish(self->m_pendingCapabilityGrant, std::nullopt);
            self->setNotice(title(kind) + QStringLiteral(" is ready."));
            co_return;
        }
    }
}

// A grant found on return clears the pending kind without a notice. A grant not yet found restarts
// the watch with a full poll budget.
QCoro::Task<void> ShellViewModel::refreshCapabilitiesAfterReturn()
{
    const QPointer<ShellViewModel> self(this);
    co_await publishCapabilityReport();
    if (!self)
        co_return;
    normalizeNavigationSelection();
    if (const std::optional<CapabilityKind> pending = m_pendingCapabilityGrant) {
        if (capabilityStateIsGranted(*pending))
            publish(m_pendingCapabilityGrant, std::nullopt); // no notice on this path
        else
            beginCapabilityGrantWatch(*pending);
    }
}

QCoro::Task<void> ShellViewModel::refreshCapabilitiesOnly()
{
    const QPointer<ShellViewModel> self(this);
    // With no client the runtime read is skipped entirely, but the capability refresh below still
    // runs.
    if (const std::shared_ptr<ShellRuntimeCommands> client = m_client) {
        // The doctor report is snapshotted before the await so applyRuntimeState can compare
        // against what was shown before this refresh.
        const std::optional<PackagedDoctorReport> previousDoctor = m_doctor;
        std::exception_ptr failure;
        std::optional<std::pair<PackagedServiceStatus, PackagedSettings>> state;
        try {
            auto reading = readStatusAndSettings(client);
            state = co_await reading;
        } catch (...) {
            // The exception is only stored here, so the destruction check runs before any error is
            // presented.
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            presentError(failure, QStringLiteral("Vesk couldn't refresh this Mac right now. Please try again."));
        } else {
            applyRuntimeState(previousDoctor, state->first, state->second);
            setLastError(std::nullopt);
        }
    }
    // This runs whether or not the runtime read failed.
    co_await refreshCapabilitiesAfterReturn();
}

} // namespace vesk
