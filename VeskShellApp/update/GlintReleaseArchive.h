#pragma once

#include <QString>

#include <functional>

namespace vesk {

// Unpacks a release archive, a gzip-compressed tar holding one Vesk.app, and checks what it
// unpacked. Only ever called for an archive whose signature has been verified; the checks
// still assume nothing of its contents.
namespace GlintReleaseArchive {

struct Limits {
    // Bytes of file contents, counted as they are written rather than as headers announce.
    quint64 maximumUnpackedBytes = quint64(4) * 1024 * 1024 * 1024;
    qsizetype maximumEntries = 200'000;
};

// Unpacks into `destination`, an empty folder. Entries must lie inside "Vesk.app/": no
// absolute paths, no "..", no symbolic link pointing out of the tree, no hard links, devices,
// FIFOs or sockets. Owners are not restored; setuid, setgid, sticky and group or other write
// bits are dropped. `progress` receives the share of the archive read so far. Throws Error
// and leaves whatever was unpacked for the caller to remove.
void extract(const QString& archivePath, const QString& destination, const Limits& limits,
             const std::function<void(double)>& progress);

// Throws Error unless `destination` holds a Vesk.app with its executable whose Info.plist
// names this version, build and channel.
void checkBundle(const QString& destination, const QString& version, const QString& build, const QString& channel);

} // namespace GlintReleaseArchive

} // namespace vesk
