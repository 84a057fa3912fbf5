#pragma once

#include "VeskShellCore/system/FileAccess.h"

#include <QString>

#include <memory>

namespace vesk {

// Where the application is installed, in the one layout an update can switch atomically:
//
//   <root>/current -> versions/<name>     a relative symbolic link, the installed release
//   <root>/versions/<name>/Vesk.app       every release kept
//
// A new release is unpacked beside the installed one, moved into versions/ and made current
// by renaming a new link over "current", so a crash at any moment leaves one whole release
// current. Work in progress lives in hidden staging folders in the root, on the same file
// system, so every move is a rename.
class GlintInstallRoot {
public:
    // The switch an installation made, to undo or to tidy up after.
    struct Switch {
        QString installedVersion;
        QString replacedVersion;
        // <root>/versions/<installedVersion>/Vesk.app
        QString bundlePath;
    };

    explicit GlintInstallRoot(QString path, std::shared_ptr<const FileAccess> files = std::make_shared<FileAccess>());

    // The root of a bundle at <root>/versions/<name>/Vesk.app.
    static QString rootOfBundle(const QString& bundlePath);

    const QString& path() const noexcept { return m_path; }

    // Throws Error unless the root has the layout, "current" names the running bundle's
    // release, and the root and versions/ can be written.
    void check(const QString& runningBundlePath) const;

    // Throws Error, saying how much is needed and how much is free, unless the root's file
    // system has room for a download of `downloadBytes` and its unpacked release, taken to be
    // as large as the installed one.
    void checkRoom(quint64 downloadBytes) const;

    // A new owner-only staging folder; stale ones other than `keep` are removed first.
    QString makeStagingFolder(const QString& keep = {}) const;

    // Makes the release unpacked in `unpackedFolder` (which holds Vesk.app) current under a
    // name made from `preferredName`: flushes the file system, renames the folder into
    // versions/ (readable by all: a bundle holds no secret), renames a new link over "current"
    // and flushes the root. Throws Error and leaves "current" and versions/ as they were when
    // any step fails.
    Switch install(const QString& unpackedFolder, const QString& preferredName) const;
    // Links "current" back to the replaced release. Throws Error when it cannot.
    void switchBack(const Switch& change) const;
    // Removes the installed release's folder once "current" no longer names it; failures are
    // ignored.
    void discard(const Switch& change) const;
    // Removes every release but the installed and the replaced one; failures are ignored.
    void prune(const Switch& change) const;

private:
    QString currentVersion() const;
    void pointCurrentAt(const QString& version) const;

    QString m_path;
    std::shared_ptr<const FileAccess> m_files;
};

} // namespace vesk
