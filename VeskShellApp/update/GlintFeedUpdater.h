#pragma once

#include "VeskShellApp/update/GlintAppcast.h"
#include "VeskShellApp/update/GlintInstallRoot.h"
#include "VeskShellApp/update/GlintRelaunch.h"
#include "VeskShellApp/update/GlintReleaseArchive.h"
#include "VeskShellApp/update/GlintUpdater.h"
#include "VeskShellCore/base/Clock.h"
#include "VeskShellCore/base/UnstructuredTask.h"
#include "VeskShellCore/system/FileAccess.h"

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

namespace vesk {

// Our own updater: reads the release feed named by the Info entry GlintFeedURL, downloads
// the newest newer release, checks its Ed25519 signature against the Info entry
// GlintPublicEDKey before anything is unpacked, unpacks it beside the installed release,
// switches "current" to it (GlintInstallRoot) and starts it, then quits on the driver's word.
//
// One session (a check and whatever follows it) at a time. A cancelled check or download
// ends its session without a further callback; after an error or a dismissal, replies the
// driver still sends for that session are ignored. Automatic checks run every 24 hours once
// the user allowed them; the answer is asked for once and kept in an owner-only file.
class GlintFeedUpdater final : public GlintUpdater {
    Q_OBJECT

public:
    // Starts the program with the arguments, detached, and calls `done` once, later: true when
    // the new process said that it is up, false when it could not be started, ended or stayed
    // silent (GlintRelaunch). `handOver` ends the hand-over once this process has quit.
    using Relauncher = std::function<void(const QString& executable, const QStringList& arguments,
                                          GlintRelaunch::HandOver handOver, std::function<void(bool up)> done)>;

    // Codes of the errors this updater reports; it never reports the platform's 3072.
    enum ErrorCode {
        notStarted = 1,
        feedFailed = 2,
        installRootUnusable = 3,
        downloadFailed = 4,
        signatureRefused = 5,
        archiveRefused = 6,
        installFailed = 7,
        relaunchFailed = 8,
    };

    struct Options {
        QVariantMap info;     // the running release's Info dictionary
        QString bundlePath;   // the running release's Vesk.app
        QString installRoot;  // empty: the root of bundlePath
        QString settingsPath; // the kept permission answer and time of the last automatic check
        // The update activation record, kept with a new release so that undoing its
        // installation puts the record back as it was; empty: none is kept.
        QString activationRecordPath;
        std::shared_ptr<Clock> clock;
        Relauncher relaunch;
        std::function<void()> quit;
        qint64 processID = 0;
        std::shared_ptr<const FileAccess> files = std::make_shared<FileAccess>();
        GlintReleaseArchive::Limits limits;
        QNetworkAccessManager* network = nullptr;

        // The running application's.
        static Options forMainBundle();
    };

    static constexpr std::chrono::hours automaticCheckInterval{24};

    GlintFeedUpdater(Options options, GlintUserDriver& userDriver, GlintUpdaterDelegate& delegate,
                     QObject* parent = nullptr);
    ~GlintFeedUpdater() override;

    void start() override;
    bool canCheckForUpdates() const override;
    void checkForUpdates() override;

private:
    struct Session {
        quint64 id = 0;
        bool userInitiated = false;
        QPointer<QNetworkReply> transfer;
        QByteArray feed;
        std::optional<GlintAppcastEntry> entry;
        QString stagingFolder;
        std::unique_ptr<QFile> archive;
        quint64 received = 0;
        // Why the transfer was stopped on our side, when it was.
        QString transferFailure;
        // The archive came over the network in this session, not from an earlier run.
        bool transferred = false;
        // An earlier run's download proved not to be this release.
        bool downloadAfresh = false;
    };
    // A verified download kept for the rest of the process, until its release is confirmed.
    struct KeptDownload {
        GlintAppcastEntry entry;
        QString stagingFolder;
    };

    void beginSession(bool userInitiated);
    // Ends the session: quietly, or telling the driver its flow is over.
    void endSession(bool dismiss);
    // Ends the session with an error; a verified download is dropped unless `keepDownload`.
    void fail(int code, const QString& message, bool keepDownload = false);
    bool isCurrent(quint64 sessionID) const { return m_session && m_session->id == sessionID; }
    GlintCallback cancellation(quint64 sessionID);
    GlintChoiceReply choiceReply(quint64 sessionID, void (GlintFeedUpdater::*handler)(GlintUserUpdateChoice));

    QNetworkReply* fetch(const QUrl& url);
    void feedArrived();
    void foundUpdateChosen(GlintUserUpdateChoice choice);
    void startDownload();
    void downloadArrived();
    // A download an earlier run verified and left in the root (its hand-over was undone once
    // that run had ended) that may be this session's release: of its announced length.
    std::optional<QString> earlierDownload() const;
    // Checks the archive in the session's staging folder before anything uses it.
    void verifyDownload();
    void unpack();
    void readyToInstallChosen(GlintUserUpdateChoice choice);
    void install();
    void relaunchAnswered(const GlintRelaunch::HandOver& handOver, bool up);
    // The activation record's bytes as they stand, to keep with a release being installed.
    std::optional<QByteArray> activationRecord() const;

    void readSettings();
    void writeSettings() const;
    void permissionAnswered(GlintUpdatePermissionResponse response);
    static QCoro::Task<void> runAutomaticChecks(CancelToken token, QPointer<GlintFeedUpdater> self);
    void setCanCheck(bool value);

    Options m_options;
    GlintUserDriver& m_userDriver;
    GlintInstallRoot m_installRoot;
    bool m_started = false;
    bool m_canCheck = false;
    QUrl m_feedURL;
    QByteArray m_publicKey;
    QString m_runningBuild;
    QString m_channel;
    std::optional<Session> m_session;
    quint64 m_lastSessionID = 0;
    std::optional<KeptDownload> m_kept;
    std::optional<bool> m_automaticChecks;
    std::optional<QDateTime> m_lastAutomaticCheck;
    bool m_permissionPending = false;
    std::optional<TaskHandle<void>> m_automaticCheckTask;
};

} // namespace vesk
