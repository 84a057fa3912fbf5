/*
 * Serves a request folder on disk and publishes a state file beside it, optionally on a thread of
 * its own. `start` and `stop` hop onto that thread. Two cancellable loops run there. The request
 * loop wakes every 250 ms, follows folders that were moved or removed, and runs a queue pass
 * through the dispatcher only while it holds an exclusive `flock` on "bridge.lock". The state loop
 * ticks every second, takes a fresh capability report on the permissions context's thread once the
 * cached one is older than 59 999 ms, and rewrites "state.json" at least every 30 s. Capability
 * calls from the dispatcher refresh the same cache and state file.
 */
#include "VeskShellApp/bridge/NativeCapabilityAppBridge.h"

#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/base/ThreadHop.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"
#include "VeskShellCore/system/AtomicFile.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vesk {

namespace {

// Pause between request passes, whether or not a pass ran.
constexpr std::chrono::milliseconds requestPause{250};
constexpr std::chrono::milliseconds stateTick{1000};
// A report is retaken when its age is strictly greater than this. With 1 s ticks, a report cached
// at 0 ms is retaken at the first tick at or after 60 000 ms.
constexpr qint64 reportMaximumAgeMs = 59'999;
// Compared with `>=`, so a state written at 0 ms is rewritten at the tick at 30 000 ms even when
// the report is still fresh.
constexpr qint64 stateRewriteAgeMs = 30'000;

// A leading "~" alone or before a "/" is the account's home; anything else stays as written.
QString expandTilde(const QString& path, const QString& accountHome)
{
    // Examples: "~" gives the home itself and "~/x" gives home + "/x", while "~bob/x" and "a/~"
    // are returned unchanged.
    if (path == u"~")
        return accountHome;
    if (path.startsWith(u"~/"))
        return accountHome + path.mid(1);
    return path;
}

// Trimmed, so a variable set to only spaces reads as empty and is treated as unset by the callers.
QString environmentValue(const QProcessEnvironment& environment, const QString& name)
{
    return text::trimmed(environment.value(name));
}

// Wraps the void call in a task so `invokeOn` has something to await; the task completes as soon
// as the call returns.
QCoro::Task<void> openSettingsOnManager(std::shared_ptr<ShellCapabilityManaging> manager, CapabilityKind kind)
{
    manager->openSystemSettings(kind);
    co_return;
}

// Turns the future from `invokeOn` into a task, so `recorded` and the loops can take it.
QCoro::Task<CapabilityStatusReport> awaitReport(QFuture<CapabilityStatusReport> report)
{
    co_return co_await report;
}

// The work runs only if the bridge still exists when this reaches its thread. Otherwise the task
// just completes.
QCoro::Task<void> onOwnThread(QPointer<NativeCapabilityAppBridge> bridge, std::function<void()> work)
{
    if (bridge)
        work();
    co_return;
}

} // namespace

// `m_bridgeRoot` is built from `m_accountHome`, so the account home must already be initialised
// when it is computed. `m_dispatcher` dereferences `operations`, which therefore must be non-null.
NativeCapabilityAppBridge::NativeCapabilityAppBridge(const QProcessEnvironment& environment, QString accountHome,
                                                     Bundle bundle, Collaborators collaborators)
    : m_accountHome(std::move(accountHome)),
      m_bundle(std::move(bundle)),
      m_collaborators(std::move(collaborators)),
      m_bridgeRoot(resolveDataDir(environment, resolveAppSupportDir(environment, m_accountHome), m_accountHome)
                   + QStringLiteral("/native-app-bridge")),
      m_stateFile(m_bridgeRoot + QStringLiteral("/state.json")),
      m_log(m_accountHome, m_collaborators.clock),
      m_folders(m_bridgeRoot, m_collaborators.files),
      m_queue(
          m_folders, [this](const QString& line) { m_log.log(line); }, m_collaborators.clock, m_collaborators.files),
      m_dispatcher(*this, *m_collaborators.operations)
{
    // Without a given context, permission calls run on the application object's thread.
    if (!m_collaborators.permissionsContext)
        m_collaborators.permissionsContext = QCoreApplication::instance();
    // After `moveToThread`, calls queued to this object, including `start`, `stop` and
    // `stopAndEndThread`, run on the new thread.
    if (m_collaborators.ownThread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("native-app-bridge"));
        moveToThread(m_thread);
        m_thread->start();
    }
}

// The lock is released first, so another process can serve the folder even if the thread is left
// running.
NativeCapabilityAppBridge::~NativeCapabilityAppBridge()
{
    releaseLock();
    // A thread still held by an operation is left to end with the process.
    if (m_thread && m_thread->isFinished())
        delete m_thread;
}

// Example: with no override and HOME="/home/a", this gives "/home/a/Library/Application
// Support/Vesk". An empty HOME falls back to the account home. An override such as "~/vs" becomes
// the account home + "/vs", made absolute.
QString NativeCapabilityAppBridge::resolveAppSupportDir(const QProcessEnvironment& environment,
                                                        const QString& accountHome)
{
    const QString explicitFolder = environmentValue(environment, QStringLiteral("VESK_APP_SUPPORT_DIR"));
    if (!explicitFolder.isEmpty())
        return QFileInfo(expandTilde(explicitFolder, accountHome)).absoluteFilePath();
    QString home = environmentValue(environment, QStringLiteral("HOME"));
    if (home.isEmpty())
        home = accountHome;
    return home + QStringLiteral("/Library/Application Support/Vesk");
}

// `VESK_DATA_DIR` wins regardless of the app-support folder. Otherwise the result is the
// app-support folder + "/data", and the constructor appends "/native-app-bridge".
QString NativeCapabilityAppBridge::resolveDataDir(const QProcessEnvironment& environment, const QString& appSupportDir,
                                                  const QString& accountHome)
{
    const QString explicitFolder = environmentValue(environment, QStringLiteral("VESK_DATA_DIR"));
    if (!explicitFolder.isEmpty())
        return QFileInfo(expandTilde(explicitFolder, accountHome)).absoluteFilePath();
    return appSupportDir + QStringLiteral("/data");
}

// The body runs on the bridge's own thread, so the loop handles are only touched there.
QCoro::Task<void> NativeCapabilityAppBridge::start()
{
    QPointer<NativeCapabilityAppBridge> self(this);
    QFuture<void> started = invokeOn(this, [self] {
        return onOwnThread(self, [self] {
            // A second `start` while either loop exists does nothing.
            if (self->m_requestLoopTask || self->m_stateLoopTask)
                return;
            self->m_log.log(QStringLiteral("starting bridge at ") + self->m_bridgeRoot);
            self->createDirectoriesIfNeeded();
            // Set before the loops start, because `writeStateFile(true)` refuses to write while
            // not serving.
            self->m_serving = true;
            self->m_stateLoopTask = startTask(&stateLoop, self);
            // A pass of the loop stopped last may still be running: the new loop waits for it.
            self->m_requestLoopTask = startTask(&requestLoop, self, self->m_previousRequestLoop);
        });
    });
    co_await started;
}

// Like `start`, this hops to the bridge's thread and does nothing if the bridge is gone by then.
QCoro::Task<void> NativeCapabilityAppBridge::stop()
{
    QPointer<NativeCapabilityAppBridge> self(this);
    QFuture<void> stopped = invokeOn(this, [self] { return onOwnThread(self, [self] { self->stopNow(); }); });
    co_await stopped;
}

// The request loop's handle is kept as the previous loop, so a later `start` awaits the cancelled
// pass before serving again. The state loop is simply dropped.
void NativeCapabilityAppBridge::stopNow()
{
    m_log.log(QStringLiteral("stopping bridge"));
    if (m_requestLoopTask) {
        m_requestLoopTask->cancel();
        m_previousRequestLoop = m_requestLoopTask;
        m_requestLoopTask.reset();
    }
    if (m_stateLoopTask) {
        m_stateLoopTask->cancel();
        m_stateLoopTask.reset();
    }
    // Cleared before the final write, so any report still in flight can no longer write `running`
    // back as true.
    m_serving = false;
    // Reopens the folder if needed so the final state has somewhere to go.
    createDirectoriesIfNeeded();
    // The final write happens before the lock is released, since `writeStateFile` writes nothing
    // without the lock.
    writeStateFile(false);
    releaseLock();
}

// The result of the first call is kept, and every later call returns it at once.
bool NativeCapabilityAppBridge::stopForQuit(std::chrono::milliseconds limit)
{
    // The application stops the bridge as it quits, and its owner again as it goes: the bridge
    // stops once, and a second call would only wait its whole limit on a thread that ended.
    if (m_quitOutcome)
        return *m_quitOutcome;
    m_quitOutcome = stopAndEndThread(limit);
    return *m_quitOutcome;
}

// A queued call runs `stopNow` on the bridge's thread, and a semaphore tells this thread when it
// has finished. The semaphore is shared, so it outlives this call if the wait times out.
bool NativeCapabilityAppBridge::stopAndEndThread(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto written = std::make_shared<QSemaphore>(0);
    QPointer<NativeCapabilityAppBridge> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, written] {
            if (self)
                self->stopNow();
            written->release();
        },
        Qt::QueuedConnection);
    // On timeout, the debug log is flushed and `false` is returned, with the thread neither quit
    // nor waited for.
    if (!written->tryAcquire(1, int(limit.count()))) {
        ShellDebugLogger::waitUntilWritten();
        return false;
    }
    // Without a thread of its own, the bridge has nothing left to end.
    if (!m_thread)
        return true;
    m_thread->quit();
    // Whatever remains of the same limit goes to the thread wait. With 2000 ms given and 500 ms
    // spent waiting for the stop, the wait gets 1500 ms, and an overrun is clamped to 0.
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return m_thread->wait(QDeadlineTimer(std::max<qint64>(left.count(), 0)));
}

// The loop keeps `owner` as a `QPointer`, so it ends quietly if the bridge is destroyed between
// passes.
QCoro::Task<void> NativeCapabilityAppBridge::requestLoop(CancelToken token, QPointer<NativeCapabilityAppBridge> owner,
                                                         std::optional<TaskHandle<void>> previous)
{
    if (previous) {
        QCoro::Task<void> previousEnd = previous->value();
        co_await previousEnd;
    }
    // The clock is copied once, because `owner` may go null while the loop still needs to finish
    // its sleep.
    std::shared_ptr<Clock> clock = owner ? owner->m_collaborators.clock : nullptr;
    while (owner && !token.isCancelled()) {
        // Folders are checked before every pass, so a replaced or missing folder is reopened
        // before requests are read.
        owner->followFolders();
        // Without the lock, no pass runs, and the lock is tried again after each pause.
        if (owner->holdsLock()) {
            NativeBridgeRequestQueue::Handler handle
                = [owner](NativeBridgeRequest request) { return owner->m_dispatcher.handle(std::move(request)); };
            QCoro::Task<void> pass = owner->m_queue.runPass(handle);
            co_await pass;
        }
        // A cancelled sleep is swallowed; the `while` condition then sees the cancelled token and
        // ends the loop.
        try {
            co_await clock->sleep(requestPause, token);
        } catch (const CancellationError&) {
            // Stopped: the loop ends at its next check.
        }
    }
}

// The state loop needs no previous-loop wait: it only writes the state file, and each write checks
// `m_serving` and the lock.
QCoro::Task<void> NativeCapabilityAppBridge::stateLoop(CancelToken token, QPointer<NativeCapabilityAppBridge> owner)
{
    if (!owner)
        co_return;
    std::shared_ptr<Clock> clock = owner->m_collaborators.clock;
    // The first tick takes a report whatever its age.
    bool first = true;
    while (owner && !token.isCancelled()) {
        const qint64 now = owner->nowMs();
        // A report is taken on the first tick, when none is cached, or when the cached one is
        // older than `reportMaximumAgeMs`.
        if (first || !owner->m_lastCapabilityReportUpdatedAtMs
            || now - *owner->m_lastCapabilityReportUpdatedAtMs > reportMaximumAgeMs) {
            QCoro::Task<CapabilityStatusReport> taking = owner->takeReport();
            const CapabilityStatusReport report = co_await taking;
            // A report that arrives after stop is not written as a running state.
            if (!owner || token.isCancelled())
                co_return;
            owner->updateCachedCapabilityReport(report);
            owner->writeStateFile(true);
            // `std::exchange` is true only once. That iteration skips the sleep, so if this first
            // write was refused for want of the lock and left no write time, the branch below
            // tries again at once.
            if (std::exchange(first, false))
                continue;
        } else if (!owner->m_lastStateWriteAtMs || now - *owner->m_lastStateWriteAtMs >= stateRewriteAgeMs) {
            // The write is stamped with the `now` read at the top of this iteration.
            owner->writeStateFile(true, now);
        }
        try {
            // A cancelled sleep ends the coroutine directly.
            co_await clock->sleep(stateTick, token);
        } catch (const CancellationError&) {
            co_return;
        }
    }
}

// The manager pointer is copied into the lambda, so `statusReport` runs on the permissions
// context's thread without touching this object.
QCoro::Task<CapabilityStatusReport> NativeCapabilityAppBridge::takeReport()
{
    std::shared_ptr<ShellCapabilityManaging> manager = m_collaborators.permissions;
    return awaitReport(
        invokeOn(m_collaborators.permissionsContext.data(), [manager] { return manager->statusReport(); }));
}

// Only the cache is updated here; callers that want the state file written do so themselves.
QCoro::Task<CapabilityStatusReport> NativeCapabilityAppBridge::refreshCapabilityReport()
{
    QCoro::Task<CapabilityStatusReport> taking = takeReport();
    const CapabilityStatusReport report = co_await taking;
    updateCachedCapabilityReport(report);
    co_return report;
}

void NativeCapabilityAppBridge::updateCachedCapabilityReport(const CapabilityStatusReport& report)
{
    m_lastCapabilityReport = report;
    m_lastCapabilityReportUpdatedAtMs = nowMs();
}

// The caller's task is awaited first, then its report is cached and written, so the state file
// reflects each report handed back.
QCoro::Task<CapabilityStatusReport> NativeCapabilityAppBridge::recorded(QCoro::Task<CapabilityStatusReport> taking)
{
    const CapabilityStatusReport report = co_await taking;
    updateCachedCapabilityReport(report);
    writeStateFile(true);
    co_return report;
}

QCoro::Task<CapabilityStatusReport> NativeCapabilityAppBridge::statusReport()
{
    return recorded(takeReport());
}

// The request runs on the permissions context's thread, where any consent question is asked. Its
// report goes through `recorded` like a plain status report.
QCoro::Task<CapabilityStatusReport> NativeCapabilityAppBridge::requestCapability(CapabilityKind kind)
{
    std::shared_ptr<ShellCapabilityManaging> manager = m_collaborators.permissions;
    QFuture<CapabilityStatusReport> asking
        = invokeOn(m_collaborators.permissionsContext.data(), [manager, kind] { return manager->request(kind); });
    return recorded(awaitReport(asking));
}

// The state file is written only after the settings call has returned and a fresh report has been
// taken.
QCoro::Task<CapabilityStatusReport> NativeCapabilityAppBridge::openSettings(CapabilityKind kind)
{
    std::shared_ptr<ShellCapabilityManaging> manager = m_collaborators.permissions;
    QFuture<void> opening = invokeOn(m_collaborators.permissionsContext.data(),
                                     [manager, kind] { return openSettingsOnManager(manager, kind); });
    co_await opening;
    QCoro::Task<CapabilityStatusReport> refreshing = refreshCapabilityReport();
    const CapabilityStatusReport report = co_await refreshing;
    writeStateFile(true);
    co_return report;
}

// The throw comes after `recorded`, so a refused capability still leaves its report in the cache
// and the state file.
QCoro::Task<CapabilityStatusReport> NativeCapabilityAppBridge::ensureCapabilityGranted(CapabilityKind kind)
{
    // Granted or not, the fresh report goes to the cache and the state file first.
    QCoro::Task<CapabilityStatusReport> taking = recorded(takeReport());
    const CapabilityStatusReport report = co_await taking;
    ensureCapabilityGranted(kind, report);
    co_return report;
}

// Error 74 means the report has no entry for `kind`, and error 75 means the entry is not granted.
// Example 75 text: "<title> access is not granted after Vesk.app requested it (state=<raw state>).
// <detail> <remediation>", with the remediation only when present.
void NativeCapabilityAppBridge::ensureCapabilityGranted(CapabilityKind kind, const CapabilityStatusReport& report)
{
    const std::optional<CapabilityStatus> status = report.status(kind);
    if (!status)
        throw NativeBridgeDispatcher::bridgeError(74, title(kind)
                                                          + QStringLiteral(" access request did not return a "
                                                                           "capability status."));
    if (isGranted(status->state))
        return;
    QString description = title(kind) + QStringLiteral(" access is not granted after Vesk.app requested it (state=")
                          + rawValue(status->state) + QStringLiteral("). ") + status->detail;
    if (status->remediation)
        description += QLatin1Char(' ') + *status->remediation;
    throw NativeBridgeDispatcher::bridgeError(75, description);
}

void NativeCapabilityAppBridge::writeStateFile(bool running, std::optional<qint64> nowMs)
{
    // After stop, a report or request still in flight must not bring `running` back.
    if (running && !m_serving)
        return;
    // Another process serves this folder; its state is not ours to overwrite.
    if (!holdsLock())
        return;
    // Uses the caller's timestamp when given, so the state loop's write matches its own age check.
    const qint64 t = nowMs.value_or(this->nowMs());
    NativeBridgeState state;
    state.running = running;
    state.updatedAtMs = t;
    state.pid = qint32(QCoreApplication::applicationPid());
    state.appBundlePath = CapabilityResultHead::appBundlePath(m_bundle);
    // An empty executable path is left out of the state rather than written as empty.
    if (!m_bundle.executablePath().isEmpty())
        state.executablePath = m_bundle.executablePath();
    // The report's own timestamp is written separately from `updatedAtMs`, so a reader can tell a
    // fresh state from a fresh report.
    state.capabilityReportUpdatedAtMs = m_lastCapabilityReportUpdatedAtMs;
    state.capabilityReport = m_lastCapabilityReport;
    const QByteArray bytes = json::encodePretty(state.toJson());

    try {
        // A link planted as "state.json" is replaced, never written through.
        writeFileAtomically(m_folders.root(), QByteArrayLiteral("state.json"), bytes, 0600);
    } catch (const Error& error) {
        m_log.log(QStringLiteral("writeStateFile failed: ") + error.description());
        return;
    }
    // The write time is recorded only on success. A failed write therefore counts as stale and is
    // retried on the next tick.
    m_lastStateWriteAtMs = t;
}

// Errors from opening the folders are logged, never thrown, so `start` and `stop` go on.
void NativeCapabilityAppBridge::createDirectoriesIfNeeded()
{
    try {
        m_folders.open();
        // A success clears the remembered failure, so the same refusal is logged again if it comes
        // back later.
        m_folderFailureLogged.clear();
    } catch (const Error& error) {
        // Tried at every start and stop: a refusal that stays is logged once.
        if (error.description() != m_folderFailureLogged)
            m_log.log(QStringLiteral("createDirectoriesIfNeeded failed: ") + error.description());
        // The refusal is remembered after logging so the next identical one is skipped.
        m_folderFailureLogged = error.description();
    }
}

// Runs at the start of every request-loop iteration, whether or not the lock is held.
void NativeCapabilityAppBridge::followFolders()
{
    // Each path returned is one whose open folder was closed because the folder at that path
    // changed.
    const QStringList replaced = m_folders.closeReplaced();
    for (const QString& path : replaced)
        m_log.log(QStringLiteral("folder moved or removed while serving; serving the one at its path now: ") + path);
    // The lock lies in the bridge folder: one that went takes its lock with it.
    if (m_folders.root() < 0)
        releaseLock();
    // Any folder that is not open is reopened, and a failure is logged once per distinct reason.
    if (m_folders.root() < 0 || m_folders.requests() < 0 || m_folders.responses() < 0)
        createDirectoriesIfNeeded();
    // The runtime reads "state.json" at its path: a new bridge folder gets one at the next tick.
    if (replaced.contains(m_bridgeRoot))
        m_lastStateWriteAtMs.reset();
}

bool NativeCapabilityAppBridge::holdsLock()
{
    // Once taken, the lock is kept by holding the open descriptor until `releaseLock`.
    if (m_lockFile >= 0)
        return true;
    // No bridge folder of ours to serve: that was logged as it was refused.
    if (m_folders.root() < 0)
        return false;
    // Opened relative to the bridge folder's descriptor, and `O_NOFOLLOW` makes a link at
    // "bridge.lock" fail instead of being followed. `LOCK_NB` returns at once if another holder
    // has it.
    const int fd = ::openat(m_folders.root(), "bridge.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lockFile = fd;
        m_lockRefusalLogged.clear();
        return true;
    }
    // `errno` is read before `close`, which could change it.
    const int failure = errno;
    if (fd >= 0)
        ::close(fd);
    // Only a lock held elsewhere means another owner; a read-only mount or a folder we may not
    // write is served by nobody, and says why.
    const QString refusal = fd >= 0 && failure == EWOULDBLOCK
                                ? QStringLiteral("bridge folder is served by another process; waiting for it to stop")
                                : QStringLiteral("bridge folder cannot be ")
                                      + (fd < 0 ? QStringLiteral("written") : QStringLiteral("locked"))
                                      + QStringLiteral(", so it is not served until it can be: ") + m_bridgeRoot
                                      + QStringLiteral("/bridge.lock: ")
                                      + QString::fromLocal8Bit(std::strerror(failure));
    // Tried on every pass: a refusal that stays is logged once.
    if (refusal != m_lockRefusalLogged)
        m_log.log(refusal);
    // Remembered so the same refusal is not logged again on the next pass.
    m_lockRefusalLogged = refusal;
    return false;
}

// Resetting to -1 makes repeated calls harmless, as when `stopNow` and then the destructor both
// release.
void NativeCapabilityAppBridge::releaseLock()
{
    if (m_lockFile < 0)
        return;
    ::flock(m_lockFile, LOCK_UN);
    ::close(m_lockFile);
    m_lockFile = -1;
}

// Every timestamp in the state comes from the injected clock, never from the system clock
// directly.
qint64 NativeCapabilityAppBridge::nowMs() const
{
    return m_collaborators.clock->now().toMSecsSinceEpoch();
}

} // namespace vesk
