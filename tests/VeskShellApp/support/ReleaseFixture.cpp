/*
 * Builds release fixtures for update tests. bundleEntries describes a minimal app bundle as
 * TarEntry records. makeTar packs any such list into an in-memory tar through libarchive,
 * gzip-compressed unless told otherwise. installRelease lays the same records out on disk under
 * root/versions/<name> and points root/current at them, and treeListing snapshots a tree so a test
 * can compare it before and after. Because one entry list feeds both the archive and the on-disk
 * install, a packed release and an installed release describe the same bundle.
 */
#include "tests/VeskShellApp/support/ReleaseFixture.h"

#include "tests/support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

namespace vesk::testing {

namespace {

// The three values fill %1, %2 and %3 in order, so version "1.4.0", build "112" and channel
// "stable" become the short version string, the bundle version and the release-channel key.
QByteArray infoPlist(const QString& version, const QString& build, const QString& channel)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                          "<key>CFBundleExecutable</key><string>VeskShellApp</string>\n"
                          "<key>CFBundleShortVersionString</key><string>%1</string>\n"
                          "<key>CFBundleVersion</key><string>%2</string>\n"
                          "<key>VeskReleaseChannel</key><string>%3</string>\n"
                          "</dict>\n</plist>\n")
        .arg(version, build, channel)
        .toUtf8();
}

} // namespace

// Parents are listed before their children, and installRelease walks the list in this order.
// Entries with type 0040000 and no contents are folders. The Resources/Current entry has type
// 0120000, and its target "../MacOS" is relative to its own folder.
QList<TarEntry> bundleEntries(const QString& version, const QString& build, const QString& channel)
{
    return {
        {QStringLiteral("Vesk.app"), {}, 0040000, 0755},
        {QStringLiteral("Vesk.app/Contents"), {}, 0040000, 0755},
        {QStringLiteral("Vesk.app/Contents/Info.plist"), infoPlist(version, build, channel)},
        {QStringLiteral("Vesk.app/Contents/MacOS"), {}, 0040000, 0755},
        {QStringLiteral("Vesk.app/Contents/MacOS/VeskShellApp"), "#!/bin/sh\nexit 0\n", 0100000, 0755},
        {QStringLiteral("Vesk.app/Contents/Resources"), {}, 0040000, 0755},
        {QStringLiteral("Vesk.app/Contents/Resources/Current"), {}, 0120000, 0777, QStringLiteral("../MacOS")},
    };
}

QByteArray makeTar(const QList<TarEntry>& entries, bool gzip)
{
    // The archive is written into a preallocated 4 MiB buffer, and libarchive keeps `used` at the
    // number of bytes it has filled so far.
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    if (gzip)
        archive_write_add_filter_gzip(writer);
    QByteArray buffer(4 * 1024 * 1024, '\0');
    size_t used = 0;
    archive_write_open_memory(writer, buffer.data(), size_t(buffer.size()), &used);
    for (const TarEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.toUtf8().constData());
        // A hard link carries only its target path: it gets no file type, its size is zero and no
        // data follows its header.
        if (item.hardLink) {
            archive_entry_set_hardlink(entry, item.linkTarget.toUtf8().constData());
        } else {
            archive_entry_set_filetype(entry, item.type);
            if (item.type == 0120000)
                archive_entry_set_symlink(entry, item.linkTarget.toUtf8().constData());
        }
        archive_entry_set_perm(entry, mode_t(item.mode));
        // Only regular, non-link entries have a size, so folders and links are headers alone. For
        // example, the executable script "#!/bin/sh\nexit 0\n" is 17 bytes.
        archive_entry_set_size(entry, item.type == 0100000 && !item.hardLink ? item.contents.size() : 0);
        archive_write_header(writer, entry);
        if (item.type == 0100000 && !item.hardLink)
            archive_write_data(writer, item.contents.constData(), size_t(item.contents.size()));
        archive_entry_free(entry);
    }
    // Closing flushes the gzip filter and the tar end blocks into the buffer, so `used` is final
    // only after this call. Truncating earlier would cut off the tail.
    archive_write_close(writer);
    archive_write_free(writer);
    buffer.truncate(qsizetype(used));
    return buffer;
}

QString installRelease(const QString& root, const QString& name, const QString& version, const QString& build)
{
    // Each entry is created under root/versions/<name> in list order. Type 0040000 goes through
    // mkpath, and type 0120000 becomes a link to its target as written. Anything else is written
    // as a file with owner read, write and execute only, whatever mode the entry carries. The
    // channel is the default "stable".
    const QString bundle = root + "/versions/" + name + "/Vesk.app";
    for (const TarEntry& entry : bundleEntries(version, build)) {
        const QString path = root + "/versions/" + name + u'/' + entry.path;
        if (entry.type == 0040000) {
            QDir().mkpath(path);
        } else if (entry.type == 0120000) {
            QFile::link(entry.linkTarget, path);
        } else {
            writeTestFile(path, entry.contents);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    // Any earlier current link is removed first, because symlink() fails on an existing path. The
    // new link is relative ("versions/<name>"), so it resolves against root itself.
    QFile::remove(root + "/current");
    ::symlink(QFile::encodeName("versions/" + name).constData(), QFile::encodeName(root + "/current").constData());
    return bundle;
}

// Each line is a path relative to root. A link adds " -> target", a file adds a space and the
// SHA-256 hex of its contents, and a folder is the bare path. Sorting removes any dependence on
// iteration order, so listings of an unchanged tree compare equal.
QStringList treeListing(const QString& root)
{
    QStringList listing;
    QDirIterator walk(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry(walk.next());
        // Cutting root.size() characters keeps the leading slash: under root "/tmp/r", the path
        // "/tmp/r/current" becomes "/current".
        QString line = entry.filePath().mid(root.size());
        if (entry.isSymLink()) {
            line += " -> " + QFile::symLinkTarget(entry.filePath());
        } else if (entry.isFile()) {
            QFile file(entry.filePath());
            file.open(QIODevice::ReadOnly);
            line += u' '
                    + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        }
        listing.append(line);
    }
    listing.sort();
    return listing;
}

} // namespace vesk::testing
