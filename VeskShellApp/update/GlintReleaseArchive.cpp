#include "VeskShellApp/update/GlintReleaseArchive.h"

#include "VeskShellApp/update/AppReleaseMetadata.h"
#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QHash>

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace vesk::GlintReleaseArchive {

namespace {

const QString bundleName = QStringLiteral("Vesk.app");

struct ReadFree {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriteFree {
    void operator()(archive* handle) const { archive_write_free(handle); }
};

[[noreturn]] void refuse(const QString& reason)
{
    throw Error(QStringLiteral("The update archive was refused: %1.").arg(reason));
}

// The entry's path with a leading "./" removed, when it lies inside Vesk.app; else absent.
std::optional<QString> pathInsideBundle(const char* raw)
{
    if (!raw)
        return std::nullopt;
    QString path = QString::fromUtf8(raw);
    if (path.startsWith(u"./"))
        path = path.mid(2);
    while (path.endsWith(u'/'))
        path.chop(1);
    const QStringList parts = path.split(u'/');
    if (path.isEmpty() || path.startsWith(u'/') || parts.first() != bundleName)
        return std::nullopt;
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return std::nullopt;
    }
    return path;
}

// Whether a link at `linkPath` (inside the bundle) pointing at `target` stays in the bundle,
// followed as the kernel would: through every link in `links` (bundle paths to their targets)
// met on the way, a ".." after a link stepping up from where the link led. Leaving Vesk.app
// counts as out, even for a way back in.
bool linkStaysInside(const QString& linkPath, const QString& target, const QHash<QString, QString>& links)
{
    // More hops than the kernel's own limit means a loop, which leads nowhere safe either.
    constexpr int maximumHops = 40;
    QStringList resolved = linkPath.split(u'/');
    resolved.removeLast();
    QStringList pending = target.split(u'/');
    int hops = 0;
    if (target.isEmpty() || target.startsWith(u'/'))
        return false;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..") {
            if (resolved.size() <= 1)
                return false;
            resolved.removeLast();
            continue;
        }
        resolved.append(part);
        const auto link = links.constFind(resolved.join(u'/'));
        if (link == links.cend())
            continue;
        if (++hops > maximumHops || link->isEmpty() || link->startsWith(u'/'))
            return false;
        resolved.removeLast();
        pending = link->split(u'/') + pending;
    }
    return !resolved.isEmpty() && resolved.first() == bundleName;
}

// A failed write is the disk's doing, not the archive's: say so, with the system's reason.
void checkWrite(archive* writer, int status)
{
    if (status == ARCHIVE_OK)
        return;
    const int error = archive_errno(writer);
    throw Error(QStringLiteral("The update could not be unpacked: %1.")
                    .arg(error > 0 ? QString::fromLocal8Bit(std::strerror(error))
                                   : QString::fromUtf8(archive_error_string(writer))));
}

// Whether every file holds the bytes the archive gave it: a write the disk cut short must not
// become part of a release.
void checkSizes(const QString& root, const QHash<QString, qint64>& sizes)
{
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        struct stat info {};
        if (::lstat(QFile::encodeName(root + it.key()).constData(), &info) != 0 || !S_ISREG(info.st_mode)
            || info.st_size != it.value())
            throw Error(QStringLiteral("The update could not be unpacked: %1 is not whole.").arg(it.key()));
    }
}

} // namespace

void extract(const QString& archivePath, const QString& destination, const Limits& limits,
             const std::function<void(double)>& progress)
{
    const qint64 archiveSize = QFileInfo(archivePath).size();
    const std::unique_ptr<archive, ReadFree> reader(archive_read_new());
    const std::unique_ptr<archive, WriteFree> writer(archive_write_disk_new());
    if (!reader || !writer)
        throw Error(QStringLiteral("The update archive could not be opened."));
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // No owners; our own checks come first, these guard the writes themselves.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                                     | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        refuse(QString::fromUtf8(archive_error_string(reader.get())));

    const QString root = QDir(destination).absolutePath() + u'/';
    QHash<QString, QString> links;
    QHash<QString, qint64> sizes;
    quint64 unpacked = 0;
    qsizetype entries = 0;
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
            refuse(QStringLiteral("it is not gzip-compressed"));
        if (++entries > limits.maximumEntries)
            refuse(QStringLiteral("it holds too many entries"));
        const auto path = pathInsideBundle(archive_entry_pathname(entry));
        if (!path)
            refuse(QStringLiteral("an entry lies outside Vesk.app"));
        if (archive_entry_hardlink(entry))
            refuse(QStringLiteral("it holds a hard link"));
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            const QString target = QString::fromUtf8(archive_entry_symlink(entry));
            if (!linkStaysInside(*path, target, links))
                refuse(QStringLiteral("a symbolic link points outside Vesk.app"));
            links.insert(*path, target);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            refuse(QStringLiteral("it holds a device, FIFO or socket"));
        }
        archive_entry_set_pathname(entry, QFile::encodeName(root + *path).constData());
        // A folder its owner cannot write could never be removed again, by a failed update or
        // by the next one's tidying.
        archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0755) | (type == AE_IFDIR ? 0700 : 0));
        if (type == AE_IFREG) {
            // The size the entry gives, holes of a sparse file included: that is what it may
            // take on a disk that does not keep holes, and what the unpacked file must measure.
            unpacked += quint64(std::max<la_int64_t>(0, archive_entry_size(entry)));
            if (unpacked > limits.maximumUnpackedBytes)
                refuse(QStringLiteral("it unpacks to more than allowed"));
        }
        checkWrite(writer.get(), archive_write_header(writer.get(), entry));
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int read = ARCHIVE_OK;
            while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK)
                checkWrite(writer.get(), archive_write_data_block(writer.get(), block, size, offset));
            if (read != ARCHIVE_EOF)
                refuse(QString::fromUtf8(archive_error_string(reader.get())));
            sizes.insert(*path, archive_entry_size(entry));
        }
        checkWrite(writer.get(), archive_write_finish_entry(writer.get()));
        if (progress && archiveSize > 0)
            progress(std::min(1.0, double(archive_filter_bytes(reader.get(), -1)) / double(archiveSize)));
    }
    if (status != ARCHIVE_EOF)
        refuse(QString::fromUtf8(archive_error_string(reader.get())));
    if (entries == 0)
        refuse(QStringLiteral("it is empty"));
    checkWrite(writer.get(), archive_write_close(writer.get()));
    // A link made harmless by the links before it can be turned by one that comes after.
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        if (!linkStaysInside(it.key(), it.value(), links))
            refuse(QStringLiteral("a symbolic link points outside Vesk.app"));
    }
    checkSizes(root, sizes);
}

void checkBundle(const QString& destination, const QString& version, const QString& build, const QString& channel)
{
    const QStringList top = QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (top != QStringList{bundleName})
        refuse(QStringLiteral("it does not hold exactly one Vesk.app"));
    const QString bundlePath = destination + u'/' + bundleName;
    if (QFileInfo(bundlePath).isSymLink() || !QFileInfo(bundlePath).isDir())
        refuse(QStringLiteral("Vesk.app is not a folder"));
    const Bundle bundle(bundlePath);
    const QFileInfo executable(bundle.executablePath());
    const QString inside = QFileInfo(bundlePath).canonicalFilePath() + QStringLiteral("/Contents/MacOS/");
    if (bundle.executablePath().isEmpty() || executable.isSymLink() || !executable.isFile()
        || !executable.isExecutable() || !executable.canonicalFilePath().startsWith(inside))
        refuse(QStringLiteral("Vesk.app has no executable"));
    const QVariantMap& info = bundle.infoDictionary();
    const AppReleaseMetadata metadata = AppReleaseMetadata::fromInfoDictionary(info);
    if (infoText(info, QStringLiteral("CFBundleShortVersionString")) != version
        || infoText(info, QStringLiteral("CFBundleVersion")) != build || metadata.channel != channel)
        refuse(QStringLiteral("its Info.plist names another release"));
}

} // namespace vesk::GlintReleaseArchive
