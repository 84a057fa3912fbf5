// The full refresh, the refresh after a change, and the step logging they share.

#include "VeskShellApp/viewmodel/ShellViewModel.h"

namespace vesk {

namespace {

// Passed to presentError as the fallback text whenever a refresh read fails.
const QString refreshFallback = QStringLiteral("Vesk couldn't refresh this Mac right now. Please try again.");

// Awaits a read whose result no longer matters: runtime commands cannot be stopped, and a
// failure is reported only once.
template <class T>
QCoro::Task<void> settleQuietly(QCoro::Task<T>& read)
{
    // The caller reports or rethrows its own earlier failure after this returns, so anything
    // thrown here is dropped.
    try {
        co_await read;
    } catch (...) {}
}

} // namespace

// Wraps one runtime read in start, ok and failed log lines tagged with name. A failure is rethrown
// unchanged, so callers see the original exception.
template <class T>
QCoro::Task<T> ShellViewModel::loggedRefreshCall(QString name, std::function<Task<T>()> operation)
{
    const Logger log = m_log; // the view model may be gone when the read ends
    log(QStringLiteral("shell-view-model step=start name=") + name);
    // The failure is captured and handled after the try block, because C++ forbids co_await inside
    // a catch handler. This pattern recurs throughout these files.
    std::exception_ptr failure;
    // The value is an optional because a T exists only after the read succeeds, and T need not be
    // default-constructible.
    std::optional<T> value;
    try {
        Task<T> running = operation();
        value.emplace(co_await running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("shell-view-model step=failed name=") + name + QStringLiteral(" error=")
            + describe(failure));
        std::rethrow_exception(failure);
    }
    log(QStringLiteral("shell-view-model step=ok name=") + name);
    co_return std::move(*value);
}

// Runs the full refresh in this order: status read, unforced reconciliation, publishing, settings
// read and form hydration, then connectors and memories in full mode only, and finally the
// capability report and release check. Any read failure ends in refreshFailed.
QCoro::Task<void> ShellViewModel::refresh(std::optional<ServiceTransactionOwned> owned)
{
    // Only what a quit records runs while it waits; the next launch refreshes anyway.
    if (m_quitRequested)
        co_return;
    const std::shared_ptr<ShellRuntimeCommands> client = m_client;
    // With no client nothing can be read, but the initial refresh is still marked complete.
    if (!client) {
        publish(m_hasCompletedInitialRefresh, true);
        co_return;
    }
    const QPointer<ShellViewModel> self(this);
    setIsLoading(true);
    // This snapshot is taken before the new doctor report is published, so reconcileAuthState can
    // compare the old report with the new one.
    const std::optional<PackagedDoctorReport> previousDoctor = m_doctor;
    log(QStringLiteral("shell-view-model event=refresh start"));

    std::exception_ptr failure;
    std::optional<PackagedServiceStatus> readStatus;
    try {
        auto reading = loggedRefreshCall<PackagedServiceStatus>(QStringLiteral("refresh.serviceStatus"),
                                                                [client] { return client->serviceStatus(); });
        readStatus = co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    // The view model can vanish at any await, so self is checked after each one before members are
    // touched.
    if (!self)
        co_return;
    if (failure) {
        refreshFailed(failure);
        co_return;
    }

    // Forwarding owned lets a caller that already holds the service transaction reconcile without
    // taking it again. Unforced, so the back-off applies.
    const PackagedServiceStatus status = co_await reconcileServiceRuntimeIfNeeded(*readStatus, false, owned);
    if (!self)
        co_return;
    publish(m_doctor, status.doctor);
    publish(m_serviceStatus, status);
    reconcileAuthState(previousDoctor, status.doctor);
    normalizeNavigationSelection();
    reconcileTelegramBindingMonitoring();

    std::optional<PackagedSettings> settings;
    try {
        auto reading = loggedRefreshCall<PackagedSettings>(QStringLiteral("refresh.settings"),
                                                           [client] { return client->settings(); });
        settings = co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        refreshFailed(failure);
        co_return;
    }
    publish(m_currentSettings, settings);
    m_form.hydrate(*settings, status.doctor);
    Q_EMIT changed();

    // The token decides first; the repair test only matters for a signed-in runtime.
    const bool fullMode = status.doctor.auth.tokenPresent && !serviceRuntimeNeedsRepair(status);
    // Readiness-only mode skips connectors and memories and leaves the previously published ones
    // in place.
    if (fullMode) {
        // Both reads are created before either is awaited, and connectors are awaited first. If
        // connectors fail, the memories read is settled quietly and the connectors failure is
        // reported.
        auto connectorsRead = loggedRefreshCall<PackagedConnectorCatalogReport>(
            QStringLiteral("refresh.connectors"), [client] { return client->connectors(); });
        auto memoriesRead = loggedRefreshCall<PackagedMemoriesReport>(QStringLiteral("refresh.memories"),
                                                                      [client] { return client->memories(); });
        std::optional<PackagedConnectorCatalogReport> catalog;
        std::optional<PackagedMemoriesReport> memories;
        try {
            catalog = co_await connectorsRead;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await settleQuietly(memoriesRead);
        } else {
            try {
                memories = co_await memoriesRead;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (!self)
            co_return;
        if (failure) {
            refreshFailed(failure);
            co_return;
        }
        publish(m_connectorCatalog, catalog);
        publish(m_memoriesReport, memories);
        // Connector details are read only after the catalog is published. A detail read that fails
        // is skipped rather than failing the refresh.
        co_await refreshConnectorDetails(*catalog);
        if (!self)
            co_return;
    }

    // The last error is cleared only once every required read has succeeded.
    setLastError(std::nullopt);
    co_await publishCapabilityReport();
    if (!self)
        co_return;
    normalizeNavigationSelection();
    // The release check runs only when isAppReleaseCheckDue says so.
    co_await refreshAppReleaseStateIfNeeded();
    if (!self)
        co_return;
    log(fullMode ? QStringLiteral("shell-view-model event=refresh ok")
                 : QStringLiteral("shell-view-model event=refresh ok mode=readiness-only"));
    // Loading ends and the initial refresh is marked complete only here or in refreshFailed.
    setIsLoading(false);
    publish(m_hasCompletedInitialRefresh, true);
}

// The shared failure exit. A failed first refresh still counts as completed, so the flag is set on
// both paths.
void ShellViewModel::refreshFailed(const std::exception_ptr& error)
{
    log(QStringLiteral("shell-view-model event=refresh failed error=") + describe(error));
    presentError(error, refreshFallback);
    setIsLoading(false);
    publish(m_hasCompletedInitialRefresh, true);
}

// Both reads are started before either is awaited. If the status read fails, the settings read is
// settled quietly and the status error is rethrown. A settings failure propagates as it is.
QCoro::Task<std::pair<PackagedServiceStatus, PackagedSettings>>
ShellViewModel::readStatusAndSettings(std::shared_ptr<ShellRuntimeCommands> client)
{
    auto statusRead = client->serviceStatus();
    auto settingsRead = client->settings();
    std::optional<PackagedServiceStatus> status;
    std::exception_ptr failure;
    try {
        status = co_await statusRead;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await settleQuietly(settingsRead);
        std::rethrow_exception(failure);
    }
    PackagedSettings settings = co_await settingsRead;
    co_return std::pair<PackagedServiceStatus, PackagedSettings>(std::move(*status), std::move(settings));
}

// Keeps the doctor report embedded in the published status in step with m_doctor. Before any
// status is published, only m_doctor changes.
void ShellViewModel::publishDoctorChange(const PackagedDoctorReport& doctor)
{
    publish(m_doctor, doctor);
    if (m_serviceStatus) {
        PackagedServiceStatus status = *m_serviceStatus;
        status.doctor = doctor;
        publish(m_serviceStatus, std::move(status));
    }
}

// Publishes a status, and settings when given, then runs the same follow-up steps as refresh.
// Without settings the form is not re-hydrated and changed is not emitted here.
void ShellViewModel::applyRuntimeState(const std::optional<PackagedDoctorReport>& previousDoctor,
                                       const PackagedServiceStatus& status,
                                       const std::optional<PackagedSettings>& settings)
{
    publish(m_doctor, status.doctor);
    publish(m_serviceStatus, status);
    if (settings) {
        publish(m_currentSettings, settings);
        m_form.hydrate(*settings, status.doctor);
        Q_EMIT changed();
    }
    reconcileAuthState(previousDoctor, status.doctor);
    normalizeNavigationSelection();
    reconcileTelegramBindingMonitoring();
}

QCoro::Task<void> ShellViewModel::publishCapabilityReport()
{
    // Without a permission manager the report the runtime keeps in its readiness report
    // stands in (see capabilityStatuses).
    if (!m_capabilityManager)
        co_return;
    const QPointer<ShellViewModel> self(this);
    // The manager is copied so it stays alive across the await, and the report is published only
    // if the view model still exists.
    const std::shared_ptr<ShellCapabilityManaging> manager = m_capabilityManager;
    CapabilityStatusReport report = co_await manager->statusReport();
    if (self)
        publish(m_capabilityReport, std::move(report));
}

// Reads details one connector at a time, in catalog order. The new map replaces the published one
// wholesale, and a repeated id keeps the last detail read.
QCoro::Task<void> ShellViewModel::refreshConnectorDetails(PackagedConnectorCatalogReport catalog)
{
    const std::shared_ptr<ShellRuntimeCommands> client = m_client;
    if (!client)
        co_return;
    const QPointer<ShellViewModel> self(this);
    QMap<QString, PackagedConnectorDetailReport> details;
    for (const PackagedConnectorStatus& connector : catalog.connectors) {
        try {
            auto reading = client->connectorDetail(connector.id);
            details.insert(connector.id, co_await reading);
        } catch (...) {
            // Missing until the next refresh.
        }
    }
    if (self)
        publish(m_connectorDetails, std::move(details));
}

// Starts all four reads up front, then awaits them in the order status, connectors, memories,
// settings. After the first failure the rest are settled quietly and that failure is rethrown to
// the caller. Unlike refresh, it neither calls refreshFailed nor touches loading.
QCoro::Task<void> ShellViewModel::refreshAfterMutation(bool reconcileAssistantRuntime,
                                                       std::optional<ServiceTransactionOwned> owned)
{
    const std::shared_ptr<ShellRuntimeCommands> client = m_client;
    if (!client || m_quitRequested)
        co_return;
    const QPointer<ShellViewModel> self(this);
    const std::optional<PackagedDoctorReport> previousDoctor = m_doctor;
    log(QStringLiteral("shell-view-model event=refreshAfterMutation start"));

    auto statusRead = loggedRefreshCall<PackagedServiceStatus>(QStringLiteral("refreshAfterMutation.serviceStatus"),
                                                               [client] { return client->serviceStatus(); });
    auto connectorsRead = loggedRefreshCall<PackagedConnectorCatalogReport>(
        QStringLiteral("refreshAfterMutation.connectors"), [client] { return client->connectors(); });
    auto memoriesRead = loggedRefreshCall<PackagedMemoriesReport>(QStringLiteral("refreshAfterMutation.memories"),
                                                                  [client] { return client->memories(); });
    auto settingsRead = loggedRefreshCall<PackagedSettings>(QStringLiteral("refreshAfterMutation.settings"),
                                                            [client] { return client->settings(); });
    std::exception_ptr failure;
    std::optional<PackagedServiceStatus> status;
    std::optional<PackagedConnectorCatalogReport> catalog;
    std::optional<PackagedMemoriesReport> memories;
    std::optional<PackagedSettings> settings;
    try {
        status = co_await statusRead;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        try {
            catalog = co_await connectorsRead;
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        co_await settleQuietly(connectorsRead);
    }
    if (!failure) {
        try {
            memories = co_await memoriesRead;
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        co_await settleQuietly(memoriesRead);
    }
    if (!failure) {
        try {
            settings = co_await settingsRead;
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        co_await settleQuietly(settingsRead);
    }
    // The rethrow comes before the self check, so the caller sees the error even if the view model
    // is gone.
    if (failure)
        std::rethrow_exception(failure);
    if (!self)
        co_return;

    // Reconciliation is forced when requested, so a pending back-off cannot delay it after a
    // change.
    if (reconcileAssistantRuntime) {
        status = co_await reconcileServiceRuntimeIfNeeded(*status, true, owned);
        if (!self)
            co_return;
    }
    publish(m_doctor, status->doctor);
    publish(m_serviceStatus, status);
    publish(m_connectorCatalog, catalog);
    publish(m_memoriesReport, memories);
    publish(m_currentSettings, settings);
    // Every optional is filled here, because any failed read would have rethrown above.
    m_form.hydrate(*settings, status->doctor);
    Q_EMIT changed();
    co_await refreshConnectorDetails(*catalog);
    if (!self)
        co_return;
    reconcileAuthState(previousDoctor, status->doctor);
    normalizeNavigationSelection();
    reconcileTelegramBindingMonitoring();
    setLastError(std::nullopt);
    co_await publishCapabilityReport();
    if (!self)
        co_return;
    // As in refresh, the selection is normalized again once the capability report is published.
    normalizeNavigationSelection();
    log(QStringLiteral("shell-view-model event=refreshAfterMutation ok"));
}

} // namespace vesk
