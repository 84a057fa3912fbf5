#pragma once

#include "VeskShellCore/system/FileAccess.h"
#include "VeskShellCore/system/UniqueFd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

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

    // Removes a folder of the updater's with everything in it; a removal that fails is logged,
    // as nothing else would ever say why a folder was left behind.
    static void removeFolder(const QString& folder);

    // Throws Error unless the root has the layout, "current" names the running bundle's
    // release, and the root and versions/ can be written.
    void check(const QString& runningBundlePath) const;

    // Throws Error, saying how much is needed and how much is free, unless the root's file
    // system has room for a download of `downloadBytes` and its unpacked release, taken to be
    // as large as the installed one.
    void checkRoom(quint64 downloadBytes) const;

    // The staging folders in the root: work in progress, or left by an earlier run.
    QStringList stagingFolders() const;
    // A new owner-only staging folder; stale ones other than `keep` are removed first.
    QString makeStagingFolder(const QString& keep = {}) const;

    // Makes the release unpacked in `unpackedFolder` (which holds Vesk.app) current under a
    // name made from `preferredName`: flushes the file system, renames the folder into
    // versions/ (readable by all: a bundle holds no secret), renames a new link over "current"
    // and flushes the root. Throws Error and leaves "current" and versions/ as they were when
    // any step fails. The new release is on trial (beginTrial) until it has run sound; a
    // roll-back puts `activationRecord`, the activation record's bytes at this moment, back
    // (none: there was none to keep).
    Switch install(const QString& unpackedFolder, const QString& preferredName,
                   const std::optional<QByteArray>& activationRecord = std::nullopt) const;
    // Removes the installed release's folder once "current" no longer names it; failures are
    // logged.
    void discard(const Switch& change) const;
    // Removes every release but the installed and the replaced one; failures are logged.
    void prune(const Switch& change) const;

    // Undoes the installation of the release `version`: links "current" back to the release
    // it replaced, puts the activation record kept at its installation back at `recordPath`,
    // and removes its folder. Throws Error when "current" cannot be linked back.
    void rollBack(const QString& version, const QString& recordPath) const;

    // What a start of a release makes of its trial.
    struct Trial {
        // The release was started before, never ran sound, and the start that ran it has
        // ended: it is not trusted again and must be rolled back.
        std::optional<QString> untrustedVersion;
        // Held by the start that runs the trial for as long as it runs: a later start that can
        // take it knows that start has ended.
        UniqueFd lock;
    };

    // At every start of the bundle at `runningBundlePath`, when "current" names it and it is on
    // trial: its first start takes the trial; a later start while that one runs leaves
    // everything as it is; a later start once it has ended gives back its version.
    Trial beginTrial(const QString& runningBundlePath) const;
    // The release at `runningBundlePath` ran sound: it is trusted from now on.
    void endTrial(const QString& runningBundlePath) const;

private:
    QString currentVersion() const;
    // The name of the version folder of a bundle in this root's versions/, when "current"
    // names it.
    std::optional<QString> currentVersionOf(const QString& bundlePath) const;
    void pointCurrentAt(const QString& version) const;

    QString m_path;
    std::shared_ptr<const FileAccess> m_files;
};

} // namespace vesk
