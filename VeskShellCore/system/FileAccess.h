#pragma once

#include "VeskShellCore/base/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// A file that could not be read, as the file system reported it.
class FileError : public Error {
public:
    // `errorNumber`: the POSIX error that says what happened; 0 when none was given.
    FileError(QString path, QString reason, int errorNumber = 0);

    const QString& path() const noexcept { return m_path; }
    int errorNumber() const noexcept { return m_errorNumber; }

private:
    QString m_path;
    int m_errorNumber;
};

// Who owns a file and its permission bits (st_uid and st_mode & 07777), symbolic links followed.
struct FileStatus {
    uint ownerId = 0;
    uint mode = 0;
    // What the entry is (st_mode & S_IFMT), where it lives, how big it is and when its
    // content last changed (ms since 1970, truncated).
    uint type = 0;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedAtMs = 0;
    // st_gid.
    uint groupId = 0;
};

// The file system as the components that search and trust files see it. The production
// default is the real file system; tests override single questions (for example file
// ownership, which a test running as root cannot change meaningfully).
class FileAccess {
public:
    virtual ~FileAccess() = default;

    // A file or a folder, symbolic links followed.
    virtual bool exists(const QString& path) const;
    // A regular file (links followed) that the current user may execute.
    virtual bool isExecutableFile(const QString& path) const;
    // The whole file; throws FileError when it cannot be read (a folder, no permission).
    virtual QByteArray readAll(const QString& path) const;
    // The whole of a file someone else may have placed: opened without blocking, and only a
    // regular file (links followed) of at most `maxBytes`; throws FileError for anything else.
    virtual QByteArray readRegularFile(const QString& path, qint64 maxBytes) const;
    virtual std::optional<FileStatus> status(const QString& path) const;
    // The entry itself, a symbolic link not followed.
    virtual std::optional<FileStatus> linkStatus(const QString& path) const;
    // A folder (links followed) in which the current user may make and remove entries.
    virtual bool isWritableFolder(const QString& path) const;
    // Symbolic links resolved; the path unchanged when it does not exist.
    virtual QString resolvingSymlinks(const QString& path) const;
    // Writing, one system call a step, so a test can fail any single step with a chosen
    // errno (tests run as root, where permissions cannot make a step fail). Each throws
    // PlatformError::posix with the errno of its failure.

    // The folder and any missing parents, each made with `mode` (less the umask); an
    // existing folder is no error.
    virtual void makeFolder(const QString& path, uint mode) const;
    virtual void setMode(const QString& path, uint mode) const;
    // A new, empty file with `mode`; fails when anything, a symbolic link included, is there.
    virtual void createExclusive(const QString& path, uint mode) const;
    // Writes the whole of `bytes` over an existing file, not through a symbolic link, and
    // flushes them to stable storage before closing it.
    virtual void writeAndSync(const QString& path, const QByteArray& bytes) const;
    // The POSIX rename: replaces `to` atomically within one file system.
    virtual void rename(const QString& from, const QString& to) const;
    virtual void remove(const QString& path) const;
    // Flushes a folder's entries, so a rename inside it survives a power cut.
    virtual void syncFolder(const QString& path) const;

    // Folders held open (the bridge's), so that a folder swapped for a link cannot redirect
    // the work: `name` is one entry of the folder open at `folder`, never followed, as the
    // bytes the folder lists (a name need not be UTF-8).

    // What is open at `fd`.
    virtual std::optional<FileStatus> openStatus(int fd) const;
    virtual std::optional<FileStatus> linkStatusAt(int folder, const QByteArray& name) const;
    // Removes the entry itself: a link goes, its target stays.
    virtual void removeAt(int folder, const QByteArray& name) const;
};

} // namespace vesk
