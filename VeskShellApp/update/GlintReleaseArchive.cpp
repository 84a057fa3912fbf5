#include "VeskShellApp/update/GlintReleaseArchive.h"

#include "VeskShellApp/update/AppReleaseMetadata.h"
#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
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
    throw Error(QStringLiteral("The update archive was refused: %1").arg(reason));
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

// Whether a link at `linkPath` (inside the bundle) pointing at `target` stays in the bundle.
bool linkStaysInside(const QString& linkPath, const char* rawTarget)
{
    if (!rawTarget || *rawTarget == '\0' || *rawTarget == '/')
        return false;
    QStringList resolved = linkPath.split(u'/');
    resolved.removeLast();
    for (const QString& part : QString::fromUtf8(rawTarget).split(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..") {
            // Leaving Vesk.app itself counts as out, even for a way back in.
            if (resolved.size() <= 1)
                return false;
            resolved.removeLast();
        } else {
            resolved.append(part);
        }
    }
    return !resolved.isEmpty() && resolved.first() == bundleName;
}

void checkWrite(archive* writer, int status)
{
    if (status < ARCHIVE_WARN)
        refuse(QString::fromUtf8(archive_error_string(writer)));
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
            if (!linkStaysInside(*path, archive_entry_symlink(entry)))
                refuse(QStringLiteral("a symbolic link points outside Vesk.app"));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            refuse(QStringLiteral("it holds a device, FIFO or socket"));
        }
        archive_entry_set_pathname(entry, QFile::encodeName(root + *path).constData());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        checkWrite(writer.get(), archive_write_header(writer.get(), entry));
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int read = ARCHIVE_OK;
            while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                unpacked += size;
                if (unpacked > limits.maximumUnpackedBytes)
                    refuse(QStringLiteral("it unpacks to more than allowed"));
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                    refuse(QString::fromUtf8(archive_error_string(writer.get())));
            }
            if (read != ARCHIVE_EOF)
                refuse(QString::fromUtf8(archive_error_string(reader.get())));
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
