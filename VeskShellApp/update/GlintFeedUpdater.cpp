/*
 * Runs the application's update from its release feed. start reads the feed address and signing
 * key from the Info dictionary. Each check is then a session that fetches the feed, picks the
 * newest release and asks the user driver. It downloads into a staging folder, verifies and
 * unpacks on worker threads, installs through the install root and relaunches. Per-check state
 * lives in m_session, tagged with an increasing id, and every callback first asks isCurrent(id),
 * because driver calls may end the session synchronously. One verified download outlives its
 * session in m_kept.
 */
#include "VeskShellApp/update/GlintFeedUpdater.h"

#include "VeskShellApp/update/AppReleaseMetadata.h"
#include "VeskShellApp/update/ReleaseVersionOrder.h"
#include "VeskShellCore/base/DetachedTask.h"
#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/AccountHome.h"
#include "VeskShellCore/system/AtomicFile.h"
#include "VeskShellCore/system/Bundle.h"
#include "VeskShellCore/system/RegularFile.h"
#include "VeskShellCore/system/SharedNetworkAccess.h"
#include "VeskShellCore/update/AppUpdateActivationRecordStore.h"
#include "VeskShellCore/update/ReleaseArchiveSignature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace vesk {

namespace {

// Each redirect hop is also approved one at a time in fetch.
constexpr int maximumRedirects = 5;
// Handed to Qt's transfer timeout in milliseconds by fetch.
constexpr std::chrono::seconds transferTimeout{60};

// Both names live inside a session's staging folder: the downloaded archive, and the folder it is
// unpacked into.
const QString archiveName = QStringLiteral("release.tar.gz");
const QString unpackedName = QStringLiteral("unpacked");
// An activation record is a few hundred bytes; anything far larger is not one.
constexpr qint64 maximumRecordBytes = 1024 * 1024;

// Whether the transfer ended with the whole body: our own reason first, then the status, then
// Qt's error.
std::optional<QString> transferProblem(QNetworkReply* reply, const QString& ourReason)
{
    // Our own reason wins because an abort we started also shows as a Qt error, whose text would
    // hide the reason.
    if (!ourReason.isEmpty())
        return ourReason;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt itself declines a redirect to another scheme, such as file:, and ends with the 3xx.
    if (status / 100 == 3 && reply->hasRawHeader("Location") && reply->error() != QNetworkReply::TooManyRedirectsError)
        return QStringLiteral("The update server redirected to an address that is not https.");
    if (status != 200)
        return QStringLiteral("The update server answered with status %1.").arg(status);
    // Reached only with status 200, for an error that Qt reports after the headers.
    if (reply->error() != QNetworkReply::NoError)
        return reply->errorString();
    return std::nullopt;
}

} // namespace

// Fills the options from the running application. installRoot and network are left empty, so the
// constructor derives the root from the bundle path and uses the shared network manager.
GlintFeedUpdater::Options GlintFeedUpdater::Options::forMainBundle()
{
    Options options;
    options.info = Bundle::main().infoDictionary();
    options.bundlePath = Bundle::main().bundlePath();
    options.settingsPath = defaultSupportFolder() + QStringLiteral("/glint-updater.json");
    options.activationRecordPath = AppUpdateActivationRecordStore::defaultFileURL();
    options.clock = std::make_shared<SystemClock>();
    // Relaunch passes GlintRelaunch::confirmationBound and parents its work to the application
    // object rather than to the updater.
    options.relaunch = [](const QString& executable, const QStringList& arguments, GlintRelaunch::HandOver handOver,
                          std::function<void(bool)> done) {
        GlintRelaunch::start(executable, arguments, GlintRelaunch::confirmationBound, QCoreApplication::instance(),
                             std::move(handOver), std::move(done));
    };
    options.quit = [] { QCoreApplication::quit(); };
    options.processID = QCoreApplication::applicationPid();
    return options;
}

// The install root is built once here; an empty installRoot option means the one
// GlintInstallRoot::rootOfBundle derives from the bundle path.
GlintFeedUpdater::GlintFeedUpdater(Options options, GlintUserDriver& userDriver, GlintUpdaterDelegate&, QObject* parent)
    : GlintUpdater(parent),
      m_options(std::move(options)),
      m_userDriver(userDriver),
      m_installRoot(m_options.installRoot.isEmpty() ? GlintInstallRoot::rootOfBundle(m_options.bundlePath)
                                                    : m_options.installRoot,
                    m_options.files)
{
    if (!m_options.network)
        m_options.network = sharedNetworkAccessManager();
}

GlintFeedUpdater::~GlintFeedUpdater()
{
    // Cancelling the task ends its sleep, so runAutomaticChecks returns instead of using this
    // object.
    if (m_automaticCheckTask)
        m_automaticCheckTask->cancel();
    // A transfer still running goes with its parent, this object, and tells nobody.
    m_session.reset();
}

void GlintFeedUpdater::setCanCheck(bool value)
{
    // Emits only on a real change, so repeated calls from endSession do not signal.
    if (m_canCheck == value)
        return;
    m_canCheck = value;
    Q_EMIT canCheckForUpdatesChanged();
}

bool GlintFeedUpdater::canCheckForUpdates() const
{
    return m_canCheck;
}

// Throws Error when the feed address is missing or not allowed, or when the key does not decode to
// keyLength bytes. In that case no state has changed and checking stays off.
void GlintFeedUpdater::start()
{
    const std::optional<QString> feed = infoText(m_options.info, QStringLiteral("GlintFeedURL"));
    const std::optional<QString> key = infoText(m_options.info, QStringLiteral("GlintPublicEDKey"));
    // A missing feed gives an empty, invalid URL, which the check below refuses along with the
    // missing text.
    const QUrl feedURL(feed.value_or(QString()), QUrl::StrictMode);
    const auto publicKey = ReleaseArchiveSignature::decodeStrictBase64(key.value_or(QString()).toLatin1(),
                                                                       ReleaseArchiveSignature::keyLength);
    if (!feed || !GlintAppcast::isAllowedURL(feedURL))
        throw Error(QStringLiteral("The update feed must be an https address."));
    if (!publicKey)
        throw Error(QStringLiteral("The update signing key is not a base64 Ed25519 public key."));
    m_feedURL = feedURL;
    m_publicKey = *publicKey;
    const AppReleaseMetadata metadata = AppReleaseMetadata::fromInfoDictionary(m_options.info);
    // The build is compared with the feed's builds, and the channel is passed to checkBundle when
    // unpacking.
    m_runningBuild = metadata.buildVersion;
    m_channel = metadata.channel;
    m_started = true;
    setCanCheck(true);

    // An answer that was never saved leaves m_automaticChecks empty, which asks the question; a
    // saved false starts nothing.
    readSettings();
    if (!m_automaticChecks) {
        m_permissionPending = true;
        const QPointer<GlintFeedUpdater> self(this);
        // Queued so that start returns before the driver shows a question. The QPointer drops an
        // answer that comes after this object is gone.
        QMetaObject::invokeMethod(
            this,
            [this, self] {
                m_userDriver.showUpdatePermissionRequest([self](GlintUpdatePermissionResponse response) {
                    if (self)
                        self->permissionAnswered(response);
                });
            },
            Qt::QueuedConnection);
    } else if (*m_automaticChecks) {
        m_automaticCheckTask = startTask(&GlintFeedUpdater::runAutomaticChecks, QPointer<GlintFeedUpdater>(this));
    }
}

void GlintFeedUpdater::readSettings()
{
    QFile file(m_options.settingsPath);
    // No file, or a file that is not a JSON object, leaves both settings unset, so the permission
    // question comes again.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    if (settings.value(QStringLiteral("automaticChecks")).isBool())
        m_automaticChecks = settings.value(QStringLiteral("automaticChecks")).toBool();
    const QDateTime last
        = QDateTime::fromString(settings.value(QStringLiteral("lastAutomaticCheck")).toString(), Qt::ISODateWithMs);
    if (last.isValid())
        m_lastAutomaticCheck = last;
}

void GlintFeedUpdater::writeSettings() const
{
    QJsonObject settings;
    // Writes only what is known, so an unanswered question stays unanswered on disk.
    if (m_automaticChecks)
        settings.insert(QStringLiteral("automaticChecks"), *m_automaticChecks);
    if (m_lastAutomaticCheck)
        settings.insert(QStringLiteral("lastAutomaticCheck"),
                        m_lastAutomaticCheck->toUTC().toString(Qt::ISODateWithMs));
    try {
        // The folder gets mode 0700 and the file 0600; it is written through writeFileAtomically.
        makeFolder(QFileInfo(m_options.settingsPath).path(), 0700);
        writeFileAtomically(m_options.settingsPath, QJsonDocument(settings).toJson(QJsonDocument::Compact), 0600);
    } catch (const Error&) {
        // Unsaved, the question comes again at the next start; nothing else depends on it.
    }
}

void GlintFeedUpdater::permissionAnswered(GlintUpdatePermissionResponse response)
{
    // Any answer after the first, or one given when no question was asked, is ignored.
    if (!m_permissionPending)
        return;
    m_permissionPending = false;
    m_automaticChecks = response.automaticUpdateChecks;
    writeSettings();
    // A task that is already running is not started twice.
    if (response.automaticUpdateChecks && !m_automaticCheckTask)
        m_automaticCheckTask = startTask(&GlintFeedUpdater::runAutomaticChecks, QPointer<GlintFeedUpdater>(this));
}

QCoro::Task<void> GlintFeedUpdater::runAutomaticChecks(CancelToken token, QPointer<GlintFeedUpdater> self)
{
    while (self) {
        const std::shared_ptr<Clock> clock = self->m_options.clock;
        // Due an interval after the last one; a clock set back waits one interval at most.
        std::chrono::milliseconds wait{0};
        if (self->m_lastAutomaticCheck) {
            const qint64 due = clock->now().msecsTo(self->m_lastAutomaticCheck->addDuration(automaticCheckInterval));
            wait = std::chrono::milliseconds(std::clamp<qint64>(
                due, 0, std::chrono::duration_cast<std::chrono::milliseconds>(automaticCheckInterval).count()));
        }
        try {
            co_await clock->sleep(wait, token);
        } catch (const CancellationError&) {
            co_return;
        }
        // The object may have gone during the sleep, so self is checked again before any use.
        if (!self)
            co_return;
        // Stamped and saved before the check runs, so a failed or skipped check still counts for
        // the interval.
        self->m_lastAutomaticCheck = clock->now();
        self->writeSettings();
        // A session already under way, automatic or the user's, takes the place of this check.
        if (!self->m_session)
            self->beginSession(false);
    }
}

void GlintFeedUpdater::checkForUpdates()
{
    // Before start has succeeded there is no feed to read; the error is queued so the caller
    // returns first.
    if (!m_started) {
        // Reported, never left hanging in a check.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_userDriver.showUpdaterError(GlintError{notStarted, QStringLiteral("The updater is not set up.")},
                                              [] {});
            },
            Qt::QueuedConnection);
        return;
    }
    // A session that is already the user's, or that has found an update, is left as it is.
    if (!m_session) {
        beginSession(true);
    } else if (!m_session->userInitiated && !m_session->entry) {
        // An automatic check still reading the feed becomes the user's own.
        m_session->userInitiated = true;
        // The driver now shows the running check as the user's, with a cancel that ends this same
        // session.
        m_userDriver.showUserInitiatedUpdateCheck(cancellation(m_session->id));
    }
}

void GlintFeedUpdater::beginSession(bool userInitiated)
{
    // Callers begin a session only when m_session is empty.
    m_session.emplace();
    // Ids start at 1 and never repeat within the process, so a callback holding an older id fails
    // isCurrent.
    m_session->id = ++m_lastSessionID;
    m_session->userInitiated = userInitiated;
    setCanCheck(false);
    if (userInitiated)
        m_userDriver.showUserInitiatedUpdateCheck(cancellation(m_session->id));
    // The driver may have cancelled synchronously inside showUserInitiatedUpdateCheck, which ends
    // the session.
    if (!m_session)
        return;
    m_session->transfer = fetch(m_feedURL);
    connect(m_session->transfer, &QNetworkReply::readyRead, this, [this, id = m_session->id] {
        if (!isCurrent(id))
            return;
        m_session->feed += m_session->transfer->readAll();
        // Aborting with our own reason set makes feedArrived report that reason rather than Qt's
        // cancel error.
        if (m_session->feed.size() > GlintAppcast::maximumFeedSize) {
            m_session->transferFailure = QStringLiteral("The update feed is larger than 1 MiB.");
            m_session->transfer->abort();
        }
    });
    connect(m_session->transfer, &QNetworkReply::finished, this, [this, id = m_session->id] {
        if (isCurrent(id))
            feedArrived();
    });
}

QNetworkReply* GlintFeedUpdater::fetch(const QUrl& url)
{
    QNetworkRequest request(url);
    // Under the user-verified policy, Qt follows a redirect only after redirectAllowed is emitted,
    // so each hop goes through isAllowedURL below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(maximumRedirects);
    request.setTransferTimeout(int(std::chrono::milliseconds(transferTimeout).count()));
    QNetworkReply* reply = m_options.network->get(request);
    // Parented to this so it goes with the updater; it is also deleted after it finishes, through
    // the connection below.
    reply->setParent(this);
    // A redirect must keep to the same rule as the address it left.
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& target) {
        if (GlintAppcast::isAllowedURL(target)) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        // The reason is recorded only for the session's own transfer; a reply from an ended
        // session is just aborted.
        if (m_session && m_session->transfer == reply)
            m_session->transferFailure
                = QStringLiteral("The update server redirected to an address that is not https.");
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    return reply;
}

GlintCallback GlintFeedUpdater::cancellation(quint64 sessionID)
{
    // The callback holds only a guarded pointer, so a late call after the session has ended or the
    // updater has gone does nothing.
    return [self = QPointer<GlintFeedUpdater>(this), sessionID] {
        if (self && self->isCurrent(sessionID))
            self->endSession(false);
    };
}

GlintChoiceReply GlintFeedUpdater::choiceReply(quint64 sessionID,
                                               void (GlintFeedUpdater::*handler)(GlintUserUpdateChoice))
{
    return [self = QPointer<GlintFeedUpdater>(this), sessionID, handler](GlintUserUpdateChoice choice) {
        if (self && self->isCurrent(sessionID))
            (self.data()->*handler)(choice);
    };
}

void GlintFeedUpdater::endSession(bool dismiss)
{
    if (!m_session)
        return;
    // Moved out first so isCurrent is already false while the abort below emits finished, and no
    // callback treats this session as live.
    Session ended = std::move(*m_session);
    m_session.reset();
    if (ended.transfer)
        ended.transfer->abort();
    // Closes the partly written archive before its folder is removed.
    ended.archive.reset();
    // The kept download's folder survives the session. Only its unpacked copy goes, so the next
    // attempt unpacks afresh.
    const bool kept = m_kept && m_kept->stagingFolder == ended.stagingFolder;
    if (!ended.stagingFolder.isEmpty() && !kept)
        GlintInstallRoot::removeFolder(ended.stagingFolder);
    if (kept)
        GlintInstallRoot::removeFolder(ended.stagingFolder + u'/' + unpackedName);
    // Checking becomes possible again only if start succeeded.
    setCanCheck(m_started);
    // A waiting permission question is never dismissed with the flow.
    if (dismiss && !m_permissionPending)
        m_userDriver.dismissUpdateInstallation();
}

void GlintFeedUpdater::fail(int code, const QString& message, bool keepDownload)
{
    if (!m_session)
        return;
    // Unless the failure keeps it, a kept download in this session's folder is forgotten, so
    // endSession removes that folder like any other.
    if (!keepDownload && m_kept && m_kept->stagingFolder == m_session->stagingFolder)
        m_kept.reset();
    endSession(false);
    m_userDriver.showUpdaterError(GlintError{code, message}, [] {});
}

void GlintFeedUpdater::feedArrived()
{
    // Cleared so that endSession does not abort a reply that has already finished.
    QNetworkReply* reply = m_session->transfer;
    m_session->transfer.clear();
    if (const auto problem = transferProblem(reply, m_session->transferFailure)) {
        fail(feedFailed, *problem);
        return;
    }
    // The readyRead handler may not have drained the last bytes, so the rest is read here and the
    // size checked again.
    m_session->feed += reply->readAll();
    if (m_session->feed.size() > GlintAppcast::maximumFeedSize) {
        fail(feedFailed, QStringLiteral("The update feed is larger than 1 MiB."));
        return;
    }
    std::optional<GlintAppcastEntry> newest;
    QStringList leftOutBuilds;
    try {
        newest = GlintAppcast::newestUpdate(GlintAppcast::parse(m_session->feed, &leftOutBuilds), m_runningBuild);
    } catch (const Error& error) {
        fail(feedFailed, error.description());
        return;
    }
    // A newer release the feed describes badly is not "up to date": it is a feed to fix.
    const bool newerLeftOut = std::any_of(leftOutBuilds.cbegin(), leftOutBuilds.cend(), [&](const QString& build) {
        return compareReleaseVersions(build, m_runningBuild) > 0;
    });
    // This applies only when no usable update exists: a usable newer release is still offered even
    // if a newer one was left out.
    if (!newest && newerLeftOut) {
        fail(feedFailed, QStringLiteral("The update feed names a newer release that cannot be installed: its entry "
                                        "lacks a version or an archive, or links to an address that is not https."));
        return;
    }
    if (!newest) {
        // An automatic check that finds nothing ends quietly; only a user's check reports that the
        // application is up to date.
        if (!m_session->userInitiated) {
            endSession(false);
            return;
        }
        const quint64 id = m_session->id;
        m_userDriver.showUpdateNotFound(GlintError{0, QStringLiteral("Vesk is up to date.")},
                                        [self = QPointer<GlintFeedUpdater>(this), id] {
                                            if (self && self->isCurrent(id))
                                                self->endSession(false);
                                        });
        return;
    }
    m_session->entry = newest;
    // The first value is 1 when the kept download is this very entry, and 0 otherwise.
    const GlintUpdateState state{m_kept && m_kept->entry == *newest ? 1 : 0, m_session->userInitiated};
    m_userDriver.showUpdateFound(newest->item, state, choiceReply(m_session->id, &GlintFeedUpdater::foundUpdateChosen));
}

void GlintFeedUpdater::foundUpdateChosen(GlintUserUpdateChoice choice)
{
    // Any choice but install, or any choice for an information-only release, ends the flow and
    // dismisses the driver's window.
    if (choice != GlintUserUpdateChoice::install || m_session->entry->item.isInformationOnlyUpdate) {
        endSession(true);
        return;
    }
    // An empty signature is refused before any download; the message depends on whether the feed
    // gave a signature at all.
    if (m_session->entry->signature.isEmpty()) {
        fail(signatureRefused, m_session->entry->signatureGiven
                                   ? QStringLiteral("The update's signature is not a base64 Ed25519 signature.")
                                   : QStringLiteral("The update is not signed."));
        return;
    }
    // The same entry as the kept download was verified earlier in this process, so it is unpacked
    // from its folder without downloading or verifying again.
    if (m_kept && m_kept->entry == *m_session->entry) {
        m_session->stagingFolder = m_kept->stagingFolder;
        unpack();
        return;
    }
    startDownload();
}

void GlintFeedUpdater::startDownload()
{
    // Checked here, before touching the disk, because parse accepts any positive length.
    if (m_session->entry->archiveLength > GlintAppcast::maximumArchiveLength) {
        fail(downloadFailed, QStringLiteral("The update feed announces a download of %1 bytes, more than the 1 GiB "
                                            "a release of Vesk may have.")
                                 .arg(m_session->entry->archiveLength));
        return;
    }
    try {
        // Both checks throw Error, which ends the session as an unusable install root.
        m_installRoot.check(m_options.bundlePath);
        m_installRoot.checkRoom(m_session->entry->archiveLength);
        // downloadAfresh is set only after an earlier download failed verification, so this time
        // no earlier folder is reused.
        if (!m_session->downloadAfresh) {
            if (const std::optional<QString> earlier = earlierDownload()) {
                m_session->stagingFolder = *earlier;
                verifyDownload();
                return;
            }
        }
        m_session->stagingFolder = m_installRoot.makeStagingFolder(m_kept ? m_kept->stagingFolder : QString());
    } catch (const Error& error) {
        fail(installRootUnusable, error.description());
        return;
    }
    m_session->archive = std::make_unique<QFile>(m_session->stagingFolder + u'/' + archiveName);
    // NewOnly fails when the file already exists, rather than appending to it or truncating it.
    if (!m_session->archive->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        fail(downloadFailed, QStringLiteral("The download could not be saved."));
        return;
    }
    const quint64 id = m_session->id;
    m_userDriver.showDownloadInitiated(cancellation(id));
    // Either driver call may cancel the session synchronously, so each call is followed by a
    // check.
    if (!isCurrent(id))
        return;
    m_userDriver.showDownloadDidReceiveExpectedContentLength(m_session->entry->archiveLength);
    if (!isCurrent(id))
        return;
    m_session->transfer = fetch(*m_session->entry->archiveURL);
    connect(m_session->transfer, &QNetworkReply::readyRead, this, [this, id] {
        if (!isCurrent(id))
            return;
        // Suppose 1000 bytes were announced and 900 received. A 200-byte chunk makes 1100 and
        // aborts with none of it written, while a 100-byte chunk is written and reaches exactly
        // 1000.
        const QByteArray chunk = m_session->transfer->readAll();
        // Never more than the feed announced: the rest is not even written.
        if (m_session->received + quint64(chunk.size()) > m_session->entry->archiveLength) {
            m_session->transferFailure = QStringLiteral("The download is longer than announced.");
            m_session->transfer->abort();
            return;
        }
        // A short write counts as a failed save, and the reason set here wins in transferProblem.
        if (m_session->archive->write(chunk) != chunk.size()) {
            m_session->transferFailure = QStringLiteral("The download could not be saved.");
            m_session->transfer->abort();
            return;
        }
        m_session->received += quint64(chunk.size());
        m_userDriver.showDownloadDidReceiveData(quint64(chunk.size()));
    });
    connect(m_session->transfer, &QNetworkReply::finished, this, [this, id] {
        if (isCurrent(id))
            downloadArrived();
    });
}

void GlintFeedUpdater::downloadArrived()
{
    QNetworkReply* reply = m_session->transfer;
    m_session->transfer.clear();
    // Marks that this session fetched the archive itself. verifyDownload uses this to choose
    // between fetching again and refusing.
    m_session->transferred = true;
    if (const auto problem = transferProblem(reply, m_session->transferFailure)) {
        fail(downloadFailed, *problem);
        return;
    }
    // The archive is flushed and closed before the verification reads it on another thread.
    const bool flushed = m_session->archive->flush();
    m_session->archive.reset();
    // Too few bytes fail here, while too many were already stopped during reading, so only an
    // exact match passes.
    if (!flushed || m_session->received != m_session->entry->archiveLength) {
        fail(downloadFailed, QStringLiteral("The download is shorter than announced."));
        return;
    }
    verifyDownload();
}

std::optional<QString> GlintFeedUpdater::earlierDownload() const
{
    // Takes the first staging folder whose archive is a regular file, not a link, of exactly the
    // announced size. Its content is judged only by the signature check that follows.
    for (const QString& folder : m_installRoot.stagingFolders()) {
        const QFileInfo archive(folder + u'/' + archiveName);
        if (archive.isFile() && !archive.isSymLink() && quint64(archive.size()) == m_session->entry->archiveLength)
            return folder;
    }
    return std::nullopt;
}

void GlintFeedUpdater::verifyDownload()
{
    // Nothing of the download is unpacked, or even looked at, before this holds. Reading the
    // whole archive takes a while: off the main thread, so the window keeps drawing.
    const quint64 id = m_session->id;
    // Key, path and signature are copied into the worker, so it needs nothing from this object or
    // the session.
    runDetached([key = m_publicKey, path = m_session->stagingFolder + u'/' + archiveName,
                 signature = m_session->entry->signature] {
        return ReleaseArchiveSignature::verifyFile(key, path, signature);
    }).then(this, [this, id](QFuture<bool> verified) {
        if (!isCurrent(id))
            return;
        // An earlier run's download that is not this release after all is downloaded afresh.
        if (!verified.result() && !m_session->transferred) {
            m_session->downloadAfresh = true;
            startDownload();
            return;
        }
        if (!verified.result()) {
            fail(signatureRefused, QStringLiteral("The download is not signed by Vesk's release key."));
            return;
        }
        // One download is kept: the one it replaces would lie in the root for good.
        if (m_kept && m_kept->stagingFolder != m_session->stagingFolder)
            GlintInstallRoot::removeFolder(m_kept->stagingFolder);
        // Only now, with a good signature, is the download kept for later sessions.
        m_kept = KeptDownload{*m_session->entry, m_session->stagingFolder};
        unpack();
    });
}

void GlintFeedUpdater::unpack()
{
    const quint64 id = m_session->id;
    m_userDriver.showDownloadDidStartExtractingUpdate();
    if (!isCurrent(id))
        return;
    const QString unpacked = m_session->stagingFolder + u'/' + unpackedName;
    // A leftover unpacked folder from an earlier attempt is removed, so the new extraction starts
    // empty.
    GlintInstallRoot::removeFolder(unpacked);
    // Created with owner-only read, write and search rights.
    if (!QDir().mkdir(unpacked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        fail(archiveRefused, QStringLiteral("The update could not be unpacked."));
        return;
    }
    // On a worker thread, as the signature check; progress comes back to the main thread.
    const QPointer<GlintFeedUpdater> self(this);
    // Called on the worker. Each share is posted to the application object's thread and dropped if
    // the updater or the session is gone by then.
    const auto progress = [self, id](double share) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id, share] {
                if (self && self->isCurrent(id))
                    self->m_userDriver.showExtractionReceivedProgress(share);
            },
            Qt::QueuedConnection);
    };
    runDetached([archive = m_session->stagingFolder + u'/' + archiveName, unpacked, limits = m_options.limits,
                 item = m_session->entry->item, channel = m_channel, progress] {
        GlintReleaseArchive::extract(archive, unpacked, limits, progress);
        // The unpacked bundle must match the feed's display version and build and the running
        // channel before the user is offered the install.
        GlintReleaseArchive::checkBundle(unpacked, item.displayVersionString, item.versionString, channel);
    }).then(this, [this, id](QFuture<void> done) {
        if (!isCurrent(id))
            return;
        try {
            // An Error thrown by extract or checkBundle on the worker is caught here.
            done.waitForFinished();
        } catch (const Error& error) {
            fail(archiveRefused, error.description());
            return;
        }
        m_userDriver.showReadyToInstallAndRelaunch(choiceReply(id, &GlintFeedUpdater::readyToInstallChosen));
    });
}

void GlintFeedUpdater::readyToInstallChosen(GlintUserUpdateChoice choice)
{
    if (choice != GlintUserUpdateChoice::install) {
        // The verified download stays for a later session of this process.
        endSession(true);
        return;
    }
    install();
}

void GlintFeedUpdater::install()
{
    const quint64 id = m_session->id;
    // The callback passed here does nothing, and the session is checked again afterwards in case
    // the driver ended it.
    m_userDriver.showInstallingUpdate(false, [] {});
    if (!isCurrent(id))
        return;
    const GlintAppcastItem item = m_session->entry->item;
    GlintInstallRoot::Switch change;
    try {
        // The root is checked again right before installing, as time may have passed since the
        // download.
        m_installRoot.check(m_options.bundlePath);
        // Installs under a name made of display version and build, such as "1.2.0-120", together
        // with the current activation record when one can be read.
        change = m_installRoot.install(m_session->stagingFolder + u'/' + unpackedName,
                                       item.displayVersionString + u'-' + item.versionString, activationRecord());
    } catch (const Error& error) {
        fail(installFailed, error.description());
        return;
    }
    const Bundle installed(change.bundlePath);
    // The new process is given this process's id.
    const QStringList arguments{QStringLiteral("--relaunch-after-pid"), QString::number(m_options.processID)};
    // Values only: the hand-over may end after this object, once the event loop has ended.
    GlintRelaunch::HandOver handOver{
        [root = m_installRoot, change, recordPath = m_options.activationRecordPath] {
            // The first action of the hand-over rolls the root back to change.installedVersion
            // using the activation record path.
            try {
                root.rollBack(change.installedVersion, recordPath);
            } catch (const Error&) {
                // "current" still names the new release, which is whole; as it never ran sound,
                // its next start rolls it back.
            }
        },
        [root = m_installRoot, change, download = m_session->stagingFolder] {
            // The second action prunes the root by the switch and removes the verified download's
            // folder.
            root.prune(change);
            GlintInstallRoot::removeFolder(download);
        }};
    m_options.relaunch(installed.executablePath(), arguments, handOver,
                       [self = QPointer<GlintFeedUpdater>(this), id, handOver](bool up) {
                           if (self && self->isCurrent(id))
                               self->relaunchAnswered(handOver, up);
                       });
}

std::optional<QByteArray> GlintFeedUpdater::activationRecord() const
{
    // No path, no file, or a read that throws Error gives no record, and the install goes ahead
    // without one.
    if (m_options.activationRecordPath.isEmpty() || !QFileInfo::exists(m_options.activationRecordPath))
        return std::nullopt;
    try {
        return readRegularFile(m_options.activationRecordPath, maximumRecordBytes);
    } catch (const Error&) {
        return std::nullopt;
    }
}

void GlintFeedUpdater::relaunchAnswered(const GlintRelaunch::HandOver& handOver, bool up)
{
    if (!up) {
        // This process never quit, so the old release runs on; "current" names it again and the
        // release that did not start goes, while its verified download stays for a retry.
        handOver.undo();
        // Passing true keeps m_kept, so endSession leaves the verified download's folder in place.
        fail(relaunchFailed, QStringLiteral("The new version of Vesk did not start; this version stays installed."),
             true);
        return;
    }
    // The verified download stays until the new release is confirmed (the hand-over's commit):
    // should it not run sound, the release that comes back installs it again from there.
    endSession(false);
    // The quit function is copied into the acknowledgement, so it runs even if the updater is gone
    // by then.
    m_userDriver.showUpdateInstalledAndRelaunched(true, [quit = m_options.quit] { quit(); });
}

} // namespace vesk
