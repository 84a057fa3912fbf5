/*
 * Carries out iCloud file requests, each confined to one resolved root: root lookup, listing,
 * stat, reading and writing text, making folders and exporting to a local path. Every request
 * first passes resolveTarget. resolveRoot checks readiness through the capability support and
 * picks either the drive root or the container's Documents folder. normalizeRelativePath rejects
 * absolute paths, ".." and NUL. walk then opens the path piece by piece beneath the root, so later
 * steps act on the descriptors the walk returned rather than on names. Failures are thrown as
 * PlatformError values in this class's domain with a numeric code.
 */
#include "VeskShellCore/operations/VeskICloudOperations.h"

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"
#include "VeskShellCore/system/AtomicFile.h"
#include "VeskShellCore/system/BeneathRoot.h"
#include "VeskShellCore/system/FileAccess.h"
#include "VeskShellCore/system/RegularFile.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

namespace fs = std::filesystem;

// All iCloud failures raised in this file share errorDomain; only the code and the text differ.
PlatformError iCloudError(qint64 code, const QString& description)
{
    return PlatformError(QString::fromLatin1(VeskICloudOperations::errorDomain), code, description);
}

PlatformError posixError(int errorNumber)
{
    // Callers pass errno straight in, so it is captured before strerror or the Qt conversion runs.
    return PlatformError::posix(errorNumber, QString::fromLocal8Bit(std::strerror(errorNumber)));
}

PlatformError notConfigured()
{
    return iCloudError(400, QStringLiteral("This Vesk build is not configured for iCloud Drive access."));
}

PlatformError traversal()
{
    return iCloudError(400, QStringLiteral("iCloud paths cannot traverse outside the selected iCloud root."));
}

PlatformError pathMissing()
{
    return iCloudError(404, QStringLiteral("The requested iCloud path does not exist."));
}

PlatformError notAFile()
{
    return iCloudError(404, QStringLiteral("The requested iCloud file does not exist or is a directory."));
}

struct Existence {
    bool exists = false;
    bool isDirectory = false;
};

// Links followed, as the file manager answers.
Existence existence(const QString& path, struct stat* details = nullptr)
{
    struct stat status {};
    // Any stat failure, whether a missing path or a refused lookup, reads as not existing.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    if (details)
        *details = status;
    return {true, S_ISDIR(status.st_mode)};
}

// The item a walk reached, links followed.
Existence existence(const BeneathRoot::Place& place, struct stat* details = nullptr)
{
    struct stat status {};
    // A place whose walk reached no item has an empty descriptor and counts as missing; fstat
    // works on the descriptor, so the name is not looked up again.
    if (!place.item || ::fstat(place.item.get(), &status) != 0)
        return {};
    if (details)
        *details = status;
    return {true, S_ISDIR(status.st_mode)};
}

fs::path fsPath(const QString& path)
{
    // Converted with Qt's file name encoding, the same encodeName/decodeName used for the POSIX
    // calls in this file.
    return fs::path(QFile::encodeName(path).toStdString());
}

QString qtPath(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// Where a path really leads: every symbolic link on it followed, those that lead nowhere
// too, and the part that does not exist yet taken as written. Absent for a loop.
std::optional<QString> resolvedLocation(const QString& path)
{
    fs::path current = fsPath(path);
    // At most 40 rewrites are tried; a chain of links that keeps relinking, such as a loop, ends
    // in absent.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        // weakly_canonical resolves the existing prefix and appends the rest as written; any error
        // gives up with absent.
        const fs::path resolved = fs::weakly_canonical(current, error);
        if (error)
            return std::nullopt;
        // weakly_canonical leaves a link that leads nowhere in place; follow it by hand.
        fs::path prefix;
        bool relinked = false;
        // Walks the resolved path one component at a time and stops at the first component that is
        // still a link, which can only be one that leads nowhere.
        for (auto piece = resolved.begin(); piece != resolved.end() && !relinked; ++piece) {
            prefix /= *piece;
            if (!fs::is_symlink(fs::symlink_status(prefix, error)))
                continue;
            const fs::path link = fs::read_symlink(prefix, error);
            if (error)
                return std::nullopt;
            // A relative link target is taken from the link's own folder, and the components after
            // the link are appended; for example, /a/b linking to c, with x remaining, gives
            // /a/c/x, which is canonicalised again on the next hop.
            fs::path next = link.is_absolute() ? link : prefix.parent_path() / link;
            for (auto rest = std::next(piece); rest != resolved.end(); ++rest)
                next /= *rest;
            current = next;
            relinked = true;
        }
        // No link is left, so the canonical path is the answer.
        if (!relinked)
            return qtPath(resolved);
    }
    return std::nullopt;
}

bool liesWithin(const QString& path, const QString& folder)
{
    // The added slash stops /a/bc from counting as within /a/b. Equality covers the folder itself,
    // and a folder already ending in '/', such as the file system root, is used as is.
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

QString childPath(const QString& base, const std::optional<QString>& relative)
{
    return relative ? base + u'/' + *relative : base;
}

// Every item below `folder` but hidden ones and what hidden folders hold; links are not
// followed.
qint64 visibleItemCount(const QString& folder)
{
    qint64 count = 0;
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        ++count;
        // Links to folders are counted but never entered, so a link loop cannot recurse forever.
        if (entry.isDir() && !entry.isSymLink())
            count += visibleItemCount(entry.filePath());
    }
    return count;
}

void renameOrThrow(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw posixError(errno);
}

void removeItem(const QString& path)
{
    std::error_code error;
    // Errors are ignored: this only cleans up a leftover, and the caller is already handling or
    // rethrowing the real failure.
    fs::remove_all(fsPath(path), error);
}

// Copies `source` beside `destination` first and puts the copy in its place only once it is
// complete, so a failed copy leaves whatever was there before.
void replaceWithCopy(const DriveFileSystem& files, const QString& source, const QString& destination)
{
    const QFileInfo place(destination);
    // The hidden sibling sits in the destination's own folder, so the final rename stays on one
    // file system. The random suffix keeps concurrent exports apart: /out/report.txt gives
    // /out/.report.txt.<id>.export.
    const QString sibling
        = place.path() + QStringLiteral("/.") + place.fileName() + u'.' + QUuid::createUuid().toString(QUuid::Id128);
    const QString copy = sibling + QStringLiteral(".export");
    try {
        files.copyItem(source, copy);
    } catch (...) {
        removeItem(copy);
        throw;
    }
    struct stat status {};
    // lstat, so a link at the destination is itself replaced rather than followed; when nothing is
    // there, a single rename is enough.
    if (::lstat(QFile::encodeName(destination).constData(), &status) != 0) {
        try {
            renameOrThrow(copy, destination);
        } catch (...) {
            removeItem(copy);
            throw;
        }
        return;
    }
    const QString previous = sibling + QStringLiteral(".previous");
    try {
        // The old item is moved aside rather than deleted, so it can be put back if the final
        // rename fails.
        renameOrThrow(destination, previous);
    } catch (...) {
        removeItem(copy);
        throw;
    }
    try {
        renameOrThrow(copy, destination);
    } catch (...) {
        ::rename(QFile::encodeName(previous).constData(), QFile::encodeName(destination).constData());
        // The old item has just been renamed back without checking the result; the copy is
        // discarded and the original error rethrown.
        removeItem(copy);
        throw;
    }
    // The previous item is removed only once the copy is in place.
    removeItem(previous);
}

} // namespace

VeskICloudOperations::VeskICloudOperations(std::shared_ptr<const VeskICloudCapabilitySupport> support,
                                           std::shared_ptr<const DriveFileSystem> files,
                                           std::function<QLocale()> currentLocale,
                                           std::function<QString()> workingFolder)
    : m_support(std::move(support)),
      m_files(std::move(files)),
      m_currentLocale(std::move(currentLocale)),
      m_workingFolder(std::move(workingFolder))
{}

std::function<QString()> VeskICloudOperations::defaultWorkingFolder()
{
    // Read at every call, so relative export paths follow whatever the process's current folder is
    // at that moment.
    return [] { return QDir::currentPath(); };
}

qint64 VeskICloudOperations::millisecondsSinceEpoch(const timespec& time)
{
    // For example, 1 s and 1,500,000 ns give 1001 ms. -1 s and 1,500,000 ns, which is 0.9985 s
    // before the epoch, give -999 here and -998 after the step below.
    qint64 milliseconds = qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
    // tv_nsec counts forward from a second before the instant: round toward zero.
    if (time.tv_sec < 0 && time.tv_nsec % 1000000 != 0)
        milliseconds += 1;
    return milliseconds;
}

// ---- Readiness, roots and paths ----

void VeskICloudOperations::ensureICloudReady(const Bundle& bundle) const
{
    // The Info dictionary decides first, so an unconfigured build always gets the not-configured
    // error whatever its entitlements say.
    if (!VeskICloudCapabilitySupport::buildConfiguration(bundle).enabled)
        throw notConfigured();
    const std::optional<CapabilityStatus> status = m_support->configuredStatus(bundle);
    // Only a status other than granted blocks; its detail and remediation are joined into the
    // message.
    if (!status || status->state == CapabilityAuthorizationState::granted)
        return;
    QString message = status->detail;
    if (status->remediation)
        message += u' ' + *status->remediation;
    // Fallback for a status that carries no wording.
    if (message.isEmpty())
        message = QStringLiteral("Vesk cannot access iCloud right now.");
    throw iCloudError(403, message);
}

VeskICloudOperations::ResolvedRoot VeskICloudOperations::resolveRoot(CapabilityICloudScope scope,
                                                                     const Bundle& bundle) const
{
    ensureICloudReady(bundle);
    // Drive scope does not use the container: it only needs the provider's drive root to be an
    // existing folder.
    if (scope == CapabilityICloudScope::drive) {
        const QString root = QDir::cleanPath(m_support->provider().driveRoot());
        if (!existence(root).isDirectory)
            throw iCloudError(404, QStringLiteral("The user's iCloud Drive root is not reachable on this Mac."));
        return {scope, QStringLiteral("com.apple.CloudDocs"), root, root,
                QStringLiteral("Vesk.app is using the user's iCloud Drive root.")};
    }
    const ICloudBuildConfiguration configuration = VeskICloudCapabilitySupport::buildConfiguration(bundle);
    // Container scope also needs an identifier, so a build enabled only through services or the
    // flag cannot use it.
    if (!configuration.enabled || !configuration.containerIdentifier)
        throw notConfigured();
    const std::optional<QString> container = m_support->containerPath(bundle);
    if (!container)
        throw iCloudError(404, QStringLiteral("The configured Vesk iCloud container is not reachable on this Mac."));
    const QString documents = QDir::cleanPath(*container + QStringLiteral("/Documents"));
    // Documents is created if needed with owner-only permissions and becomes the root that
    // requests are confined to, while the container path is reported beside it.
    makeFolder(documents, 0700);
    return {scope, *configuration.containerIdentifier, QDir::cleanPath(*container), documents,
            QStringLiteral("Vesk.app is using its iCloud Drive documents container.")};
}

std::optional<QString> VeskICloudOperations::normalizeRelativePath(const std::optional<QString>& relativePath)
{
    // Absent input, blank input and "." all mean the root itself, returned as absent.
    const QString trimmed = text::trimmed(relativePath.value_or(QString()));
    if (trimmed.isEmpty() || trimmed == u".")
        return std::nullopt;
    if (trimmed.startsWith(u'/'))
        throw iCloudError(400, QStringLiteral("iCloud paths must be relative to the selected iCloud root."));
    QStringList pieces;
    // Empty pieces from repeated slashes are skipped and each piece is trimmed, so " a // ./ b "
    // normalises to "a/b".
    for (const QStringView piece : QStringView(trimmed).split(u'/', Qt::SkipEmptyParts)) {
        const QString name = text::trimmed(piece);
        if (name.isEmpty() || name == u".")
            continue;
        // A NUL would cut the name short in the file system's calls ("..\0x" becomes "..").
        if (name == u".." || name.contains(QChar(0)))
            throw traversal();
        pieces.append(name);
    }
    // Every piece can drop out, as in ".//.", which again means the root.
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.join(u'/');
}

VeskICloudOperations::ResolvedTarget VeskICloudOperations::resolveTarget(const std::optional<QString>& relativePath,
                                                                         CapabilityICloudScope scope,
                                                                         const Bundle& bundle) const
{
    ResolvedRoot root = resolveRoot(scope, bundle);
    const std::optional<QString> normalized = normalizeRelativePath(relativePath);
    const QString target = childPath(root.rootPath, normalized);
    ResolvedTarget resolved{std::move(root), target, normalized, {}};
    // Walked without creating folders, so a missing target still resolves and each operation
    // decides what a missing item means.
    resolved.place = walk(resolved, false);
    return resolved;
}

BeneathRoot::Place VeskICloudOperations::walk(const ResolvedTarget& target, bool makeFolders)
{
    try {
        // An absent relative path walks no pieces and reaches the root itself.
        return BeneathRoot(target.root.rootPath)
            .walk(target.normalizedRelativePath ? target.normalizedRelativePath->split(u'/') : QStringList(),
                  makeFolders);
    } catch (const BeneathRoot::Escape&) {
        // The pieces hold no "..", but a symbolic link in the root may still lead out of it.
        throw traversal();
    }
}

// ---- Operations ----

CapabilityICloudRootResponse VeskICloudOperations::rootResponse(CapabilityICloudScope scope, const Bundle& bundle) const
{
    const ResolvedRoot root = resolveRoot(scope, bundle);
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    return {head.brokerPath,          head.bundlePath,    root.scope,    root.rootPath,
            root.containerIdentifier, root.containerPath, root.rootPath, root.detail};
}

QList<CapabilityICloudEntry>
VeskICloudOperations::listDirectoryEntries(const QString& path, const std::optional<QString>& baseRelativePath) const
{
    QList<CapabilityICloudEntry> entries;
    // The callback returns false to stop reading; a non-zero result is taken as the error code.
    const int failure = m_files->readDirectory(path, [&](const DriveFileSystem::DirectoryEntry& entry) {
        // Hidden names are skipped before counting, so they never use up the limit.
        if (entry.name.isEmpty() || entry.name.startsWith(u'.'))
            return true;
        const QString relative
            = baseRelativePath && !baseRelativePath->isEmpty() ? *baseRelativePath + u'/' + entry.name : entry.name;
        entries.append({entry.name, relative, entry.isDirectory, std::nullopt, std::nullopt});
        // Stops after listingLimit visible entries. Which entries are kept depends on the order
        // readDirectory yields them, because sorting only happens afterwards.
        return entries.size() < listingLimit;
    });
    if (failure != 0)
        throw iCloudError(failure, QStringLiteral("Unable to open the requested iCloud directory."));
    QCollator collator(m_currentLocale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Folders come first, then names compared case-insensitively in the current locale;
    // stable_sort keeps the read order for names the collator ranks equal.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const CapabilityICloudEntry& a, const CapabilityICloudEntry& b) {
                         if (a.isDirectory != b.isDirectory)
                             return a.isDirectory;
                         return collator.compare(a.name, b.name) < 0;
                     });
    return entries;
}

CapabilityICloudListResponse VeskICloudOperations::list(const std::optional<QString>& relativePath,
                                                        CapabilityICloudScope scope, const Bundle& bundle) const
{
    const ResolvedTarget target = resolveTarget(relativePath, scope, bundle);
    const Existence found = existence(target.place);
    if (!found.exists)
        throw pathMissing();
    if (!found.isDirectory)
        throw iCloudError(404, QStringLiteral("The requested iCloud directory does not exist."));
    const QList<CapabilityICloudEntry> entries
        = listDirectoryEntries(BeneathRoot::pathOf(target.place.item.get()), target.normalizedRelativePath);
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    return {head.brokerPath,
            head.bundlePath,
            target.root.scope,
            target.root.rootPath,
            target.root.containerIdentifier,
            target.normalizedRelativePath,
            target.root.rootPath,
            entries,
            QStringLiteral("Listed up to %1 items from iCloud contents.").arg(listingLimit)};
}

CapabilityICloudStatResponse VeskICloudOperations::stat(const std::optional<QString>& relativePath,
                                                        CapabilityICloudScope scope, const Bundle& bundle) const
{
    const ResolvedTarget target = resolveTarget(relativePath, scope, bundle);
    struct stat status {};
    // A missing item is not an error here: the response reports exists as false, with no size or
    // time.
    const Existence found = existence(target.place, &status);
    std::optional<qint64> size;
    std::optional<qint64> modified;
    if (found.exists) {
        // Folders have no file size.
        if (!found.isDirectory)
            size = qint64(status.st_size);
        modified = millisecondsSinceEpoch(status.st_mtim);
    }
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    return {head.brokerPath,
            head.bundlePath,
            target.root.scope,
            target.root.rootPath,
            target.root.containerIdentifier,
            target.normalizedRelativePath,
            target.targetPath,
            found.exists,
            found.isDirectory,
            size,
            modified,
            found.exists ? QStringLiteral("Resolved iCloud path.")
                         : QStringLiteral("The requested iCloud path does not exist yet.")};
}

CapabilityICloudReadTextResponse VeskICloudOperations::readText(const QString& relativePath,
                                                                CapabilityICloudScope scope, const Bundle& bundle) const
{
    const ResolvedTarget target = resolveTarget(relativePath, scope, bundle);
    const Existence found = existence(target.place);
    if (!found.exists)
        throw pathMissing();
    if (found.isDirectory)
        throw notAFile();
    QByteArray bytes;
    try {
        // Reopened through the walk's descriptor, never by name; a FIFO or a device is no file
        // to read. The text has no size limit of its own.
        const UniqueFd file
            = openRegularFile(BeneathRoot::pathOf(target.place.item.get()), std::numeric_limits<qint64>::max());
        bytes = readToEnd(file.get(), target.targetPath, std::numeric_limits<qint64>::max());
    } catch (const FileError&) {
        // Any failure to open or read the file, including an item that is not a regular file, is
        // reported as not a file.
        throw notAFile();
    }
    // Bytes that are not valid UTF-8 fail the whole read.
    const std::optional<QString> text = text::decodeUtf8(bytes);
    if (!text)
        throw PlatformError(QString::fromLatin1(PlatformError::fileDomain), 261,
                            QStringLiteral("The file “%1” couldn’t be opened using text encoding Unicode (UTF-8).")
                                .arg(QFileInfo(target.targetPath).fileName()));
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    return {head.brokerPath,
            head.bundlePath,
            target.root.scope,
            target.root.rootPath,
            target.root.containerIdentifier,
            target.normalizedRelativePath.value_or(relativePath),
            target.targetPath,
            *text,
            bytes.size(),
            QStringLiteral("Read text from iCloud.")};
}

CapabilityICloudWriteTextResponse VeskICloudOperations::writeText(const QString& relativePath, const QString& text,
                                                                  bool overwrite, CapabilityICloudScope scope,
                                                                  const Bundle& bundle) const
{
    const ResolvedTarget target = resolveTarget(relativePath, scope, bundle);
    const Existence found = existence(target.place);
    // A folder is refused even with overwrite set; a file that does not exist needs no overwrite.
    if (found.isDirectory)
        throw iCloudError(400, QStringLiteral("Cannot overwrite an iCloud directory with text content."));
    if (found.exists && !overwrite)
        throw iCloudError(409, QStringLiteral("The requested iCloud file already exists."));
    const QByteArray bytes = text.toUtf8();
    // This second walk creates missing parent folders, where the first one only looked.
    const BeneathRoot::Place place = walk(target, true);
    // An unreachable place, or an empty name meaning the root itself, cannot take a file.
    if (!place.reachable || place.name.isEmpty())
        throw posixError(ENOTDIR);
    // Written through the path of the folder descriptor the walk opened, plus the final name, with
    // mode 0644.
    writeFileAtomically(BeneathRoot::pathOf(place.folder.get()) + u'/' + place.name, bytes, 0644);
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    return {head.brokerPath,
            head.bundlePath,
            target.root.scope,
            target.root.rootPath,
            target.root.containerIdentifier,
            target.normalizedRelativePath.value_or(relativePath),
            target.targetPath,
            bytes.size(),
            QStringLiteral("Wrote text into iCloud.")};
}

CapabilityICloudMakeDirectoryResponse VeskICloudOperations::makeDirectory(const QString& relativePath,
                                                                          CapabilityICloudScope scope,
                                                                          const Bundle& bundle) const
{
    const ResolvedTarget target = resolveTarget(relativePath, scope, bundle);
    // Walks again, creating missing parents; the final piece is made below with mkdirat, relative
    // to the opened folder.
    const BeneathRoot::Place place = walk(target, true);
    if (!place.reachable)
        throw posixError(ENOTDIR);
    // EEXIST is tolerated, so a folder that is already there, or made meanwhile, is not an error;
    // whether it really is a folder is checked next.
    if (!place.item && ::mkdirat(place.folder.get(), QFile::encodeName(place.name).constData(), 0755) != 0
        && errno != EEXIST)
        throw posixError(errno);
    // A fresh walk confirms the result is a folder, which catches a file of that name.
    if (!existence(walk(target, false)).isDirectory)
        throw Error(QStringLiteral("Unable to create the folder %1: a file is in the way").arg(target.targetPath));
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    return {head.brokerPath,
            head.bundlePath,
            target.root.scope,
            target.root.rootPath,
            target.root.containerIdentifier,
            target.normalizedRelativePath.value_or(relativePath),
            target.targetPath,
            QStringLiteral("Created iCloud directory.")};
}

CapabilityICloudExportResponse VeskICloudOperations::exportItem(const QString& relativePath, const QString& outputPath,
                                                                CapabilityICloudScope scope, const Bundle& bundle) const
{
    const ResolvedTarget target = resolveTarget(relativePath, scope, bundle);
    if (!existence(target.place).exists)
        throw pathMissing();
    const Existence found = existence(target.place);
    if (!found.exists)
        throw iCloudError(404, QStringLiteral("The requested iCloud item does not exist."));
    // Blank destinations and destinations containing NUL are refused before any path work.
    if (text::trimmed(outputPath).isEmpty() || outputPath.contains(QChar(0)))
        throw iCloudError(400, QStringLiteral("The export destination is not a valid local path."));
    const QString destination
        = QDir::cleanPath(QDir::isAbsolutePath(outputPath) ? outputPath : m_workingFolder() + u'/' + outputPath);
    // Replacing the item itself, a folder inside it or a folder holding it would remove what
    // is about to be copied.
    // The source is looked up in the folder the walk reached, never by its path again; should
    // it become a link meanwhile, the link is what is copied.
    const QString source = BeneathRoot::pathOf(target.place.folder.get())
                           + (target.place.name.isEmpty() ? QStringLiteral("/.") : u'/' + target.place.name);
    // Both ends are resolved through all links first, so the overlap check compares where they
    // really lead; either one failing to resolve is refused too.
    const std::optional<QString> realSource = resolvedLocation(source);
    const std::optional<QString> realDestination = resolvedLocation(destination);
    // For a source of /c/Docs, the destination /c/Docs/out lies within the source and is refused,
    // and so is /c, which holds it.
    if (!realSource || !realDestination || liesWithin(*realDestination, *realSource)
        || liesWithin(*realSource, *realDestination))
        throw iCloudError(
            400, QStringLiteral("The export destination cannot be the iCloud item, lie inside it or contain it."));
    // The destination's parent folders are created as needed.
    makeFolder(QFileInfo(destination).path(), 0755);
    replaceWithCopy(*m_files, source, destination);

    std::optional<qint64> size;
    std::optional<qint64> itemCount;
    // Size and count are taken from the copy now at the destination; hidden items inside a copied
    // folder are left out of the count.
    if (found.isDirectory)
        itemCount = visibleItemCount(destination);
    else if (QFileInfo(destination).exists())
        size = QFileInfo(destination).size();
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    return {head.brokerPath,
            head.bundlePath,
            target.root.scope,
            target.root.rootPath,
            target.root.containerIdentifier,
            target.normalizedRelativePath.value_or(relativePath),
            target.targetPath,
            destination,
            found.isDirectory,
            size,
            itemCount,
            found.isDirectory ? QStringLiteral("Exported iCloud directory to a local path.")
                              : QStringLiteral("Exported iCloud file to a local path.")};
}

} // namespace vesk
