/*
 * Keeps an install root laid out as a "versions" folder of releases, each holding Vesk.app, and a
 * "current" symlink whose relative target is "versions/<name>". A new release is unpacked in a
 * staging folder made beside "versions" and moved into it by rename. A trial note holding the
 * replaced version and an optional activation record is written into it first. Then "current" is
 * swapped by renaming a fresh link over it. At the new release's start, beginTrial renames the
 * note and holds a lock on its folder. endTrial removes the notes, rollBack reads them to point
 * "current" back and restore the record, and prune drops every version but the two of a switch.
 * System call failures are thrown as Error with the errno text.
 */
#include "VeskShellApp/update/GlintInstallRoot.h"

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/AtomicFile.h"
#include "VeskShellCore/system/RegularFile.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vesk {

namespace {

const QString versionsFolder = QStringLiteral("versions");
const QString currentLink = QStringLiteral("current");
// The leading dot hides staging folders; stagingFolders finds them by this prefix.
const QString stagingPrefix = QStringLiteral(".glint-staging-");
const QString linkPrefix = QStringLiteral(".current-");
// In a release's version folder while it is on trial: written by the installation, renamed at
// its first start, removed once it ran sound.
const QString trialNote = QStringLiteral(".glint-trial");
// When found at a start whose folder lock is free, an earlier start began the trial and ended
// without endTrial.
const QString startedTrialNote = QStringLiteral(".glint-trial-started");
// Upper bound on the bytes rollBack reads from a trial note.
constexpr qint64 maximumTrialNoteBytes = 16 * 1024 * 1024;

// Sums the sizes of regular files, hidden ones included, without following symlinks; checkRoom
// uses it as the size the unpacked release will take.
quint64 treeBytes(const QString& folder)
{
    quint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += quint64(std::max<qint64>(0, it.nextFileInfo().size()));
    return total;
}

QString megabytes(quint64 bytes)
{
    // Rounds up: 1,000,001 bytes gives (1,000,001 + 999,999) / 1,000,000 = 2.
    return QString::number((bytes + 999'999) / 1'000'000);
}

// Reads errno when called, so it must come straight after the failing system call; pointCurrentAt
// saves errno around its unlink for this reason.
[[noreturn]] void fail(const QString& step)
{
    throw Error(QStringLiteral("The update could not be installed: %1 (%2).")
                    .arg(step, QString::fromLocal8Bit(std::strerror(errno))));
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Flushes the file system that holds `path`, or the folder's own entries when `wholeFileSystem` is false.
bool flush(const QString& path, bool wholeFileSystem)
{
    // O_DIRECTORY makes this fail on anything but a folder, and the flush then reports false.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // syncfs pushes the whole file system, which covers every file of a freshly unpacked tree;
    // fsync on a folder makes only its entries durable.
    const bool flushed = (wholeFileSystem ? ::syncfs(fd) : ::fsync(fd)) == 0;
    ::close(fd);
    return flushed;
}

} // namespace

// The path is cleaned so currentVersionOf can compare it with cleaned bundle paths as plain
// strings.
GlintInstallRoot::GlintInstallRoot(QString path, std::shared_ptr<const FileAccess> files)
    : m_path(QDir::cleanPath(std::move(path))), m_files(std::move(files))
{}

void GlintInstallRoot::removeFolder(const QString& folder)
{
    // exists follows links and reports false for a dangling one, so a symlink is checked first.
    // Removal failures are only logged.
    if (!QFileInfo(folder).isSymLink() && !QFileInfo::exists(folder))
        return;
    if (!QDir(folder).removeRecursively())
        ShellDebugLogger::log(QStringLiteral("shell-updater event=app-update.removal-failed path=") + folder);
}

QString GlintInstallRoot::rootOfBundle(const QString& bundlePath)
{
    // A bundle at root/versions/<name>/Vesk.app is three levels below the root.
    return QDir::cleanPath(bundlePath + QStringLiteral("/../../.."));
}

QString GlintInstallRoot::currentVersion() const
{
    char target[4096];
    const ssize_t length = ::readlink(native(m_path + u'/' + currentLink).constData(), target, sizeof target);
    // readlink does not end the text with a null; a result that fills the buffer may be cut short,
    // so it counts as unreadable.
    if (length <= 0 || size_t(length) >= sizeof target)
        return {};
    // Exactly "versions/<name>": anything else is not our layout.
    const QStringList parts = QFile::decodeName(QByteArray(target, length)).split(u'/');
    // "versions/2.1" gives "2.1"; "versions/a/b", an absolute target or "versions/.." give empty.
    if (parts.size() != 2 || parts[0] != versionsFolder || parts[1].isEmpty() || parts[1] == u"." || parts[1] == u"..")
        return {};
    return parts[1];
}

void GlintInstallRoot::check(const QString& runningBundlePath) const
{
    const QString version = currentVersion();
    const QString running = QFileInfo(runningBundlePath).canonicalFilePath();
    // Canonical paths are compared, so a copy run from elsewhere, even through a link to this
    // root, is only accepted when "current" resolves to it.
    if (version.isEmpty() || !QFileInfo(m_path + u'/' + versionsFolder).isDir() || running.isEmpty()
        || QFileInfo(m_path + u'/' + currentLink + QStringLiteral("/Vesk.app")).canonicalFilePath() != running)
        throw Error(QStringLiteral("This copy of Vesk is not installed where it can update itself."));
    if (!m_files->isWritableFolder(m_path) || !m_files->isWritableFolder(m_path + u'/' + versionsFolder))
        throw Error(QStringLiteral("Vesk cannot update itself: its install folder cannot be written."));
}

void GlintInstallRoot::checkRoom(quint64 downloadBytes) const
{
    struct statvfs space {};
    if (::statvfs(native(m_path).constData(), &space) != 0)
        fail(QStringLiteral("the free space of the install folder could not be read"));
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
    const quint64 available = quint64(space.f_bavail) * quint64(space.f_frsize);
    // For example an 80 MB download and a 300 MB current bundle need 380 MB free.
    const quint64 needed = downloadBytes + treeBytes(m_path + u'/' + currentLink + QStringLiteral("/Vesk.app"));
    if (available < needed)
        throw Error(QStringLiteral("There is not enough free space to update Vesk: the update needs about %1 MB in "
                                   "%2, and %3 MB are free.")
                        .arg(megabytes(needed), m_path, QString::number(available / 1'000'000)));
}

QStringList GlintInstallRoot::stagingFolders() const
{
    QStringList folders;
    const QStringList names
        = QDir(m_path).entryList({stagingPrefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names)
        folders.append(m_path + u'/' + name);
    return folders;
}

QString GlintInstallRoot::makeStagingFolder(const QString& keep) const
{
    // Leftovers of earlier runs go, except `keep`, which the caller still uses.
    for (const QString& folder : stagingFolders()) {
        if (folder != keep)
            removeFolder(folder);
    }
    // mkdtemp replaces the X's in place, so `pattern` then holds the new folder's path.
    QByteArray pattern = native(m_path + u'/' + stagingPrefix + QStringLiteral("XXXXXX"));
    // mkdtemp makes it 0700.
    if (!::mkdtemp(pattern.data()))
        fail(QStringLiteral("no staging folder"));
    return QFile::decodeName(pattern);
}

GlintInstallRoot::Switch GlintInstallRoot::install(const QString& unpackedFolder, const QString& preferredName,
                                                   const std::optional<QByteArray>& activationRecord) const
{
    Switch change;
    // Recorded in the trial note so rollBack can find the release to return to.
    change.replacedVersion = currentVersion();
    const QString versions = m_path + u'/' + versionsFolder;
    // Names come from the feed: only plain ones are used as they stand.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]{0,63}$"));
    QString name = plainName.match(preferredName).hasMatch() ? preferredName
                                                             : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString base = name;
    // If "2.1" is taken or is the running version's name, this tries "2.1-2", then "2.1-3". The
    // base is cut to 56 characters so suffixed names stay short.
    for (int suffix = 2; QFileInfo::exists(versions + u'/' + name) || name == change.replacedVersion; ++suffix)
        name = base.left(56) + u'-' + QString::number(suffix);
    change.installedVersion = name;
    change.bundlePath = versions + u'/' + name + QStringLiteral("/Vesk.app");

    QJsonObject note{{QStringLiteral("replaced"), change.replacedVersion}};
    if (activationRecord)
        note.insert(QStringLiteral("record"), QString::fromLatin1(activationRecord->toBase64()));
    try {
        // Written inside the unpacked folder so the note arrives together with the release in one
        // rename.
        writeFileAtomically(unpackedFolder + u'/' + trialNote, QJsonDocument(note).toJson(QJsonDocument::Compact), 0644);
    } catch (const Error& error) {
        throw Error(QStringLiteral("The update could not be installed: %1").arg(error.description()));
    }
    // mkdtemp made the folder 0700; without this, after the rename the release would stay readable
    // by its owner only.
    if (::chmod(native(unpackedFolder).constData(), 0755) != 0)
        fail(QStringLiteral("the new release could not be opened to all"));
    // The contents must be on disk before the release can appear under "versions".
    if (!flush(unpackedFolder, true))
        fail(QStringLiteral("the new release could not be flushed"));
    // A plain rename, so the staging folder must be on the same file system as "versions", which
    // holds since both sit in the root.
    if (::rename(native(unpackedFolder).constData(), native(versions + u'/' + name).constData()) != 0)
        fail(QStringLiteral("the new release could not be moved into place"));
    // Once the folder is in place, a later failure removes it again through discard, since
    // "current" does not name it yet.
    try {
        if (!flush(versions, false))
            fail(QStringLiteral("the versions folder could not be flushed"));
        pointCurrentAt(name);
    } catch (const Error&) {
        discard(change);
        throw;
    }
    return change;
}

void GlintInstallRoot::pointCurrentAt(const QString& version) const
{
    // A switch killed before its rename leaves its link behind.
    removeStaleTemporaries(m_path, [](const char* name) { return QByteArray(name).startsWith(native(linkPrefix)); },
                           S_IFLNK);
    // The link is made under a unique name and renamed over "current", so "current" is always
    // either the old or the new link, never missing.
    const QString link = m_path + u'/' + linkPrefix + QUuid::createUuid().toString(QUuid::Id128);
    if (::symlink(native(versionsFolder + u'/' + version).constData(), native(link).constData()) != 0)
        fail(QStringLiteral("the new link could not be made"));
    if (::rename(native(link).constData(), native(m_path + u'/' + currentLink).constData()) != 0) {
        const int error = errno;
        ::unlink(native(link).constData());
        errno = error;
        fail(QStringLiteral("the new link could not replace the old one"));
    }
    // Makes the renamed link durable in the root.
    if (!flush(m_path, false))
        fail(QStringLiteral("the install folder could not be flushed"));
}

void GlintInstallRoot::discard(const Switch& change) const
{
    // Never removes the version "current" points at.
    if (currentVersion() != change.installedVersion)
        removeFolder(m_path + u'/' + versionsFolder + u'/' + change.installedVersion);
}

void GlintInstallRoot::rollBack(const QString& version, const QString& recordPath) const
{
    const QString folder = m_path + u'/' + versionsFolder + u'/' + version;
    QJsonObject note;
    // A release that began its trial has renamed its note, so the started note is tried first. If
    // neither can be read, `note` stays empty.
    for (const QString& name : {startedTrialNote, trialNote}) {
        try {
            note = QJsonDocument::fromJson(readRegularFile(folder + u'/' + name, maximumTrialNoteBytes)).object();
            break;
        } catch (const Error&) {
        }
    }
    const QString replaced = note.value(QStringLiteral("replaced")).toString();
    if (currentVersion() == version) {
        // With no different replaced version known, "current" is left as it is and nothing is
        // removed.
        if (replaced.isEmpty() || replaced == version)
            throw Error(QStringLiteral("The update could not be undone: the release it replaced is not known."));
        pointCurrentAt(replaced);
    }
    // The new release's own launch may have settled or dropped the record of its update; the
    // release that goes on must find it as it was, to restore the assistant and say so.
    if (const QJsonValue record = note.value(QStringLiteral("record")); record.isString() && !recordPath.isEmpty()) {
        // A record that cannot be written is only logged; the rollback still goes on.
        try {
            writeFileAtomically(recordPath, QByteArray::fromBase64(record.toString().toLatin1()), 0600);
        } catch (const Error& error) {
            ShellDebugLogger::log(QStringLiteral("shell-updater event=app-update.record-not-restored reason=")
                                  + error.description());
        }
    }
    discard(Switch{version, replaced, {}});
}

// Matches by string only: bundlePath must be exactly root/versions/<current>/Vesk.app after
// cleaning, and links in it are not resolved.
std::optional<QString> GlintInstallRoot::currentVersionOf(const QString& bundlePath) const
{
    const QString version = currentVersion();
    if (version.isEmpty()
        || QDir::cleanPath(bundlePath) != m_path + u'/' + versionsFolder + u'/' + version + QStringLiteral("/Vesk.app"))
        return std::nullopt;
    return version;
}

GlintInstallRoot::Trial GlintInstallRoot::beginTrial(const QString& runningBundlePath) const
{
    // Left empty when the running release is not "current", carries no note, or its folder lock
    // cannot be taken.
    Trial trial;
    const std::optional<QString> version = currentVersionOf(runningBundlePath);
    if (!version)
        return trial;
    const QString folder = m_path + u'/' + versionsFolder + u'/' + *version;
    const auto noted = [&folder](const QString& name) { return QFileInfo(folder + u'/' + name).isFile(); };
    if (!noted(trialNote) && !noted(startedTrialNote))
        return trial;
    // The notes alone cannot tell a start that died from one still running: the start that
    // runs the trial holds its folder's lock, which the kernel lets go when that process ends.
    // Whoever cannot take it (or cannot tell) leaves the release as it is.
    UniqueFd lock(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // LOCK_NB makes a second start give up at once instead of waiting for the one running the
    // trial.
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return trial;
    if (noted(startedTrialNote)) {
        trial.untrustedVersion = version;
    } else if (::rename(native(folder + u'/' + trialNote).constData(),
                        native(folder + u'/' + startedTrialNote).constData())
               == 0) {
        // The trial lasts as long as the caller keeps this descriptor open.
        trial.lock = std::move(lock);
    } else {
        ShellDebugLogger::log(QStringLiteral("shell-updater event=app-update.trial-not-started"));
    }
    return trial;
}

void GlintInstallRoot::endTrial(const QString& runningBundlePath) const
{
    const std::optional<QString> version = currentVersionOf(runningBundlePath);
    if (!version)
        return;
    const QString folder = m_path + u'/' + versionsFolder + u'/' + *version + u'/';
    // Both notes are removed, so the release no longer counts as on trial; missing files are
    // ignored.
    for (const QString& name : {startedTrialNote, trialNote})
        QFile::remove(folder + name);
}

void GlintInstallRoot::prune(const Switch& change) const
{
    const QString versions = m_path + u'/' + versionsFolder;
    const QStringList names = QDir(versions).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        // Only the two releases of the switch stay; everything else in "versions", including stray
        // files, is removed.
        if (name == change.installedVersion || name == change.replacedVersion)
            continue;
        const QFileInfo entry(versions + u'/' + name);
        // Symlinks, even to folders, are unlinked and never followed into.
        if (entry.isDir() && !entry.isSymLink())
            removeFolder(entry.filePath());
        else if (!QFile::remove(entry.filePath()))
            ShellDebugLogger::log(QStringLiteral("shell-updater event=app-update.removal-failed path=")
                                  + entry.filePath());
    }
}

} // namespace vesk
