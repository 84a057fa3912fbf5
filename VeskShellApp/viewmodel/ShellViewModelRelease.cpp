// Release checks, the release-check loop and the update entry points.

#include "VeskShellApp/viewmodel/ShellViewModel.h"
#include "VeskShellCore/runtime/VeskProductSurfaceText.h"

#include <cmath>

using namespace std::chrono_literals;

namespace vesk {

namespace {

// 21,600 seconds, that is six hours between release checks.
constexpr std::chrono::seconds checkInterval = 21'600s;
// A floor on the monitoring loop's sleep, so it polls at most once a minute.
constexpr std::chrono::seconds shortestWait = 60s;

} // namespace

// A check is due while the state is still Idle, when no check time is recorded, or when six hours
// have passed. The recorded time is when the last check started.
bool ShellViewModel::isAppReleaseCheckDue() const
{
    return m_appReleaseState.is<AppReleaseCheckState::Idle>() || !m_lastAppReleaseCheckAt
           || monotonicNow() - *m_lastAppReleaseCheckAt >= checkInterval;
}

// Returns the time left until six hours after the last check, rounded up to whole seconds and
// clamped to between 60 seconds and 6 hours. Example: a check 5h59m30s ago leaves 30,000 ms, which
// is 30s, clamped up to 60s. An overdue check also gives 60s.
std::chrono::seconds ShellViewModel::appReleaseMonitoringWait() const
{
    if (!m_lastAppReleaseCheckAt)
        return checkInterval;
    const std::chrono::milliseconds remaining = checkInterval - (monotonicNow() - *m_lastAppReleaseCheckAt);
    const auto wholeSeconds = std::chrono::seconds(qint64(std::ceil(double(remaining.count()) / 1000.0)));
    return std::clamp(wholeSeconds, shortestWait, checkInterval);
}

QCoro::Task<void> ShellViewModel::refreshAppReleaseStateIfNeeded()
{
    if (isAppReleaseCheckDue())
        co_await refreshAppReleaseState(false);
}

// Fetches the manifest and publishes the state derived from it, one check at a time. force only
// decides whether the checking state, and then a failure, are shown.
QCoro::Task<void> ShellViewModel::refreshAppReleaseState(bool force)
{
    const std::optional<QUrl> manifestURL = m_appReleaseMetadata.manifestURL;
    // With no manifest URL no check time is recorded, so a check stays due once the check time is
    // missing.
    if (!manifestURL) {
        publish(m_appReleaseState,
                AppReleaseCheckState::unavailable(QStringLiteral("App updates are not available in this build yet.")));
        co_return;
    }
    if (m_isCheckingForAppUpdates)
        co_return;
    const QPointer<ShellViewModel> self(this);
    publish(m_isCheckingForAppUpdates, true);
    const Instant startedAt = monotonicNow();
    // A quiet background check keeps the current state on screen. A failure replaces that state
    // only when the checking state was shown.
    const bool showsChecking = force || m_appReleaseState.is<AppReleaseCheckState::Idle>();
    if (showsChecking)
        publish(m_appReleaseState, AppReleaseCheckState::checking());
    log(QStringLiteral("shell-view-model event=app-update-check start url=") + manifestURL->toString());

    std::exception_ptr failure;
    std::optional<AppReleaseManifest> manifest;
    try {
        auto fetching = m_fetchManifest(*manifestURL);
        manifest = co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The start time is recorded even when the fetch fails, so a failed check also waits the full
    // interval before the next one is due, unless the state is Idle.
    m_lastAppReleaseCheckAt = startedAt;
    if (manifest) {
        publish(m_appReleaseState, determineAppReleaseCheckState(m_appReleaseMetadata, *manifest));
        log(QStringLiteral("shell-view-model event=app-update-check ok state=") + m_appReleaseState.description());
    } else {
        if (showsChecking) {
            publish(m_appReleaseState,
                    AppReleaseCheckState::failed(VeskProductSurfaceText::sanitizeUserFacingText(
                        describe(failure), QStringLiteral("Vesk couldn't check for app updates right now."))));
        }
        log(QStringLiteral("shell-view-model event=app-update-check failed error=") + describe(failure));
    }
    publish(m_isCheckingForAppUpdates, false);
}

// Always cancels the running loop first. A new loop starts only when monitoring is enabled and a
// manifest URL is configured, so enabling it twice restarts the loop.
void ShellViewModel::setAppReleaseMonitoringEnabled(bool enabled)
{
    if (m_appReleaseMonitoringTask) {
        m_appReleaseMonitoringTask->cancel();
        m_appReleaseMonitoringTask.reset();
    }
    if (enabled && m_appReleaseMetadata.manifestURL)
        m_appReleaseMonitoringTask
            = startTask(&ShellViewModel::runAppReleaseMonitoring, QPointer<ShellViewModel>(this));
}

// Each pass checks if due, then sleeps for the computed wait. Cancellation from
// setAppReleaseMonitoringEnabled ends the loop once the sleep returns.
QCoro::Task<void> ShellViewModel::runAppReleaseMonitoring(CancelToken token, QPointer<ShellViewModel> self)
{
    while (self && !token.isCancelled()) {
        if (self->isAppReleaseCheckDue()) {
            co_await self->refreshAppReleaseState(false);
            if (!self)
                co_return;
        }
        co_await self->m_sleep(self->appReleaseMonitoringWait(), token);
    }
}

// States are tested in order. Any state not matched, such as checking, falls through to the last
// message. A channel counts as beta only when it is exactly "beta".
QString ShellViewModel::appUpdateSummaryFromManifest() const
{
    if (const auto* current = m_appReleaseState.as<AppReleaseCheckState::Current>()) {
        return current->manifest && current->manifest->channel == u"beta"
                   ? QStringLiteral("This Mac is on the latest Vesk Beta version.")
                   : QStringLiteral("This Mac is on the latest Vesk version.");
    }
    if (const auto* available = m_appReleaseState.as<AppReleaseCheckState::Available>()) {
        const AppReleaseManifest& manifest = available->update.manifest;
        return (manifest.channel == u"beta" ? QStringLiteral("Vesk Beta ") : QStringLiteral("Vesk ")) + manifest.version
               + QStringLiteral(" is ready to install.");
    }
    if (const auto* unavailable = m_appReleaseState.as<AppReleaseCheckState::Unavailable>())
        return unavailable->message;
    if (const auto* failed = m_appReleaseState.as<AppReleaseCheckState::Failed>())
        return failed->message;
    if (m_appReleaseState.is<AppReleaseCheckState::Idle>())
        return QStringLiteral("Vesk has not checked for a newer version yet.");
    return QStringLiteral("Vesk is checking for a newer version.");
}

// With a configured updater, it begins the update when a target can be derived and otherwise asks
// the updater to check. Without one, it opens the available manifest's page, then the current
// manifest's, then the website. Nothing opens if none exists.
void ShellViewModel::openAppUpdateDownload()
{
    if (m_appUpdater && m_appUpdater->isConfigured()) {
        if (const std::optional<AppUpdateReleaseIdentity> target
            = appUpdateTargetForPrimaryAction(m_appUpdateLifecycle, m_appReleaseState)) {
            m_appUpdater->beginUpdate(*target);
        } else {
            m_appUpdater->checkForUpdates();
        }
        return;
    }
    std::optional<QUrl> page;
    if (const auto* available = m_appReleaseState.as<AppReleaseCheckState::Available>())
        page = available->update.manifest.preferredDownloadURL();
    else if (const auto* current = m_appReleaseState.as<AppReleaseCheckState::Current>(); current && current->manifest)
        page = current->manifest->preferredDownloadURL();
    if (!page)
        page = m_appReleaseMetadata.websiteURL;
    if (page)
        m_openURL(*page);
}

// The old connection is dropped before rebinding, so a previous updater's signals no longer
// arrive. A null updater simply unbinds.
void ShellViewModel::bindAppUpdater(ShellAppUpdating* updater)
{
    QObject::disconnect(m_appUpdaterLifecycleObservation);
    m_appUpdater = updater;
    if (!updater)
        return;
    m_appUpdaterLifecycleObservation
        = connect(updater, &ShellAppUpdating::lifecycleChanged, this, &ShellViewModel::applyAppUpdaterLifecycle);
    // The first delivery is the driver's lifecycle as it stands now.
    applyAppUpdaterLifecycle();
}

void ShellViewModel::applyAppUpdaterLifecycle()
{
    if (!m_appUpdater)
        return;
    // When an update completes, the release state is set to current without fetching the manifest
    // again.
    publish(m_appUpdateLifecycle, m_appUpdater->lifecycle());
    // The build is now the newest one.
    if (m_appUpdateLifecycle.stage == AppUpdateLifecycleStage::complete)
        publish(m_appReleaseState, AppReleaseCheckState::current());
}

} // namespace vesk
