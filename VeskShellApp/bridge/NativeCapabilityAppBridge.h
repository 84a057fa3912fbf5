#pragma once

#include "VeskShellApp/bridge/NativeBridgeDispatcher.h"
#include "VeskShellApp/bridge/NativeBridgeFolders.h"
#include "VeskShellApp/bridge/NativeBridgeLog.h"
#include "VeskShellApp/bridge/NativeBridgeRequestQueue.h"
#include "VeskShellApp/viewmodel/ShellCapabilityManaging.h"
#include "VeskShellCore/base/Clock.h"
#include "VeskShellCore/base/UnstructuredTask.h"
#include "VeskShellCore/commands/CapabilityCommands.h"
#include "VeskShellCore/system/Bundle.h"
#include "VeskShellCore/system/FileAccess.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QThread>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk {

// What "state.json" holds: whether the application serves requests, who it is, and the
// permission report it last took.
struct NativeBridgeState {
    bool running = false;
    qint64 updatedAtMs = 0;
    qint32 pid = 0;
    std::optional<QString> appBundlePath{};
    std::optional<QString> executablePath{};
    std::optional<qint64> capabilityReportUpdatedAtMs{};
    std::optional<CapabilityStatusReport> capabilityReport{};

    VESK_JSON_RECORD(NativeBridgeState, running, updatedAtMs, pid, appBundlePath, executablePath,
                     capabilityReportUpdatedAtMs, capabilityReport)
};

// The application's end of the capability channel with the assistant runtime: it answers the
// request files the runtime drops into "requests" and keeps "state.json" fresh with a cached
// permission report. One per process.
//
// It lives on a thread of its own, so a synchronous operation (Mail, Messages, todos) holds
// the bridge, never the window; permission reports, prompts and panes run on the permission
// manager's thread and are awaited. Only one process serves a bridge folder at a time: the
// one holding the lock in it.
class NativeCapabilityAppBridge final : public QObject, private CapabilityPermissionCommands {
public:
    struct Collaborators {
        std::shared_ptr<ShellCapabilityManaging> permissions;
        // Where permission-manager calls run: an object of the manager's (the GUI) thread.
        QPointer<QObject> permissionsContext;
        std::shared_ptr<CapabilityCommands> operations;
        std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
        std::shared_ptr<const FileAccess> files = std::make_shared<FileAccess>();
        // False: the bridge stays on the creating thread (for tests on a fake clock).
        bool ownThread = true;
    };

    NativeCapabilityAppBridge(const QProcessEnvironment& environment, QString accountHome, Bundle bundle,
                              Collaborators collaborators);
    ~NativeCapabilityAppBridge() override;

    // The support folder: VESK_APP_SUPPORT_DIR (trimmed, "~" expanded), else HOME (trimmed)
    // or the account's home, then "Library/Application Support/Vesk".
    static QString resolveAppSupportDir(const QProcessEnvironment& environment, const QString& accountHome);
    // VESK_DATA_DIR (trimmed, "~" expanded), else the support folder's "data".
    static QString resolveDataDir(const QProcessEnvironment& environment, const QString& appSupportDir,
                                  const QString& accountHome);

    const QString& bridgeRoot() const noexcept { return m_bridgeRoot; }
    const QString& requestsDir() const noexcept { return m_folders.requestsPath(); }
    const QString& responsesDir() const noexcept { return m_folders.responsesPath(); }
    const QString& stateFile() const noexcept { return m_stateFile; }
    const NativeBridgeLog& bridgeLog() const noexcept { return m_log; }

    // Starts both loops (a second start while they run does nothing); returns once they exist.
    QCoro::Task<void> start();
    // Cancels the loops and writes the final state with `running` false; returns after that
    // write. Nothing writes `running` true again until the next start.
    QCoro::Task<void> stop();
    // For quitting, from another thread: stop, waiting at most `limit` for its final write,
    // then end the bridge's thread if nothing holds it. False when the limit passed; a thread
    // still held by an operation is then left to end with the process. Only the first call
    // stops; later ones return its outcome at once.
    bool stopForQuit(std::chrono::milliseconds limit = std::chrono::seconds(2));

    // The refusal of a background operation when `report` does not grant `kind`.
    static void ensureCapabilityGranted(CapabilityKind kind, const CapabilityStatusReport& report);

    std::optional<CapabilityStatusReport> lastCapabilityReport() const { return m_lastCapabilityReport; }

private:
    QCoro::Task<CapabilityStatusReport> statusReport() override;
    QCoro::Task<CapabilityStatusReport> requestCapability(CapabilityKind kind) override;
    QCoro::Task<CapabilityStatusReport> openSettings(CapabilityKind kind) override;
    QCoro::Task<CapabilityStatusReport> ensureCapabilityGranted(CapabilityKind kind) override;

    static QCoro::Task<void> requestLoop(CancelToken token, QPointer<NativeCapabilityAppBridge> owner,
                                         std::optional<TaskHandle<void>> previous);
    static QCoro::Task<void> stateLoop(CancelToken token, QPointer<NativeCapabilityAppBridge> owner);

    // A fresh report from the permission manager's thread.
    QCoro::Task<CapabilityStatusReport> takeReport();
    QCoro::Task<CapabilityStatusReport> refreshCapabilityReport();
    // The report `taking` gives, cached and written to the state file.
    QCoro::Task<CapabilityStatusReport> recorded(QCoro::Task<CapabilityStatusReport> taking);
    void updateCachedCapabilityReport(const CapabilityStatusReport& report);
    void writeStateFile(bool running, std::optional<qint64> nowMs = std::nullopt);
    void createDirectoriesIfNeeded();
    // Lets go of the folders no longer at their paths and opens what is there now; once a
    // pass, never within one (a request is removed from the folder it was read from).
    void followFolders();
    // Whether this process holds the bridge folder's lock, taking it when it is free.
    bool holdsLock();
    void releaseLock();
    qint64 nowMs() const;
    void stopNow();
    bool stopAndEndThread(std::chrono::milliseconds limit);

    QString m_accountHome;
    Bundle m_bundle;
    Collaborators m_collaborators;
    QString m_bridgeRoot;
    QString m_stateFile;
    NativeBridgeLog m_log;
    NativeBridgeFolders m_folders;
    // The last failure to make or open the folders that was logged: each is logged once.
    QString m_folderFailureLogged;
    NativeBridgeRequestQueue m_queue;
    NativeBridgeDispatcher m_dispatcher;
    std::optional<TaskHandle<void>> m_requestLoopTask;
    std::optional<TaskHandle<void>> m_stateLoopTask;
    // The request loop of the last stop, which a new one waits for.
    std::optional<TaskHandle<void>> m_previousRequestLoop;
    std::optional<CapabilityStatusReport> m_lastCapabilityReport;
    std::optional<qint64> m_lastCapabilityReportUpdatedAtMs;
    std::optional<qint64> m_lastStateWriteAtMs;
    // Between start and stop: only then may a state with `running` true be written.
    bool m_serving = false;
    int m_lockFile = -1;
    // The last refusal of the lock that was logged: each is logged once.
    QString m_lockRefusalLogged;
    QThread* m_thread = nullptr;
    // What the first stopForQuit gave; touched only by the thread that quits.
    std::optional<bool> m_quitOutcome;
};

} // namespace vesk
