#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

namespace vesk::testing {

// One entry of a test archive; made with libarchive, so an archive can hold what a careful
// tar would never write.
struct TarEntry {
    QString path;
    QByteArray contents;
    mode_t type = 0100000; // a regular file
    int mode = 0644;
    QString linkTarget = {};
    bool hardLink = false;
};

// The entries of a Vesk.app whose Info.plist names this release, with its executable.
QList<TarEntry> bundleEntries(const QString& version, const QString& build, const QString& channel = "stable");

// A tar of the entries, gzip-compressed unless told otherwise.
QByteArray makeTar(const QList<TarEntry>& entries, bool gzip = true);

// Makes <root>/versions/<name>/Vesk.app of this release and <root>/current pointing at it;
// gives back the bundle's path.
QString installRelease(const QString& root, const QString& name, const QString& version, const QString& build);

// Every path under `root`, links not followed, with each file's contents: what a test
// compares to say that nothing changed.
QStringList treeListing(const QString& root);

} // namespace vesk::testing
