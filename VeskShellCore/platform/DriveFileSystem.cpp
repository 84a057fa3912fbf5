/*
 * Implements drive folder reading and recursive copying with POSIX calls, turning every failure
 * into a PlatformError built from errno. copyItem opens the source as a path-only descriptor
 * without following links and hands it to copyFrom. copyFrom dispatches on the item's type and
 * recurses into a folder by opening each child from that folder's descriptor. A regular file is
 * reopened for reading and streamed by copyBytes. readDirectory works separately, walking a folder
 * by path and asking isDirectoryEntry about each entry.
 */
#include "VeskShellCore/platform/DriveFileSystem.h"

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/system/BeneathRoot.h"
#include "VeskShellCore/system/UniqueFd.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

PlatformError copyFailure(int errorNumber)
{
    // Every copy failure is a POSIX PlatformError carrying the system's text for that errno.
    return PlatformError::posix(errorNumber, QString::fromLocal8Bit(std::strerror(errorNumber)));
}

UniqueFd openOrThrow(int fd)
{
    // errno is read here from the failed open, so no other call may run between the open and this
    // check.
    if (fd < 0)
        throw copyFailure(errno);
    return UniqueFd(fd);
}

void copyBytes(int from, int to)
{
    // A 64 KiB buffer on the stack; copyBytes is only called on a file, never inside a recursion
    // step of its own.
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw copyFailure(errno);
        if (got == 0)
            return;
        // write may take fewer bytes than asked, so the loop resumes from the offset until every
        // byte is out. For example, a read of 65536 bytes followed by a write of 40000 leaves
        // 25536 for the next write.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to, buffer + written, size_t(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                throw copyFailure(errno);
            written += put;
        }
    }
}

// Copies the item `item` (a path-only descriptor of it, never of what a link names) to
// `destination`. A folder's entries are opened from the folder's own descriptor, so a folder
// swapped for a link while the copy runs is copied as that link, never followed.
void copyFrom(const UniqueFd& item, const QByteArray& destination)
{
    struct stat status {};
    if (::fstat(item.get(), &status) != 0)
        throw copyFailure(errno);
    // Only the permission bits are carried over; the 0777 mask drops setuid, setgid and sticky.
    const mode_t mode = status.st_mode & 0777;
    if (S_ISLNK(status.st_mode)) {
        QByteArray target(PATH_MAX, '\0');
        // With an empty name, readlinkat reads the link the descriptor itself refers to. This
        // works because the item was opened with O_PATH and O_NOFOLLOW.
        const ssize_t length = ::readlinkat(item.get(), "", target.data(), size_t(target.size()));
        if (length < 0)
            throw copyFailure(errno);
        // readlinkat does not terminate the text, so the buffer is cut to the returned length
        // before it is used as a C string.
        target.truncate(length);
        if (::symlink(target.constData(), destination.constData()) != 0)
            throw copyFailure(errno);
    } else if (S_ISDIR(status.st_mode)) {
        // Opening "." from the path-only descriptor gives a readable descriptor for the very
        // folder already found, without looking its path up again.
        UniqueFd opened = openOrThrow(::openat(item.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(opened.get()), ::closedir);
        if (!folder)
            throw copyFailure(errno);
        // The DIR now owns the descriptor and closedir will close it, so the UniqueFd gives it up
        // to avoid closing it twice.
        opened.release();
        // The new folder starts owner-only and receives its copied mode only after its contents
        // are in. A read-only mode therefore cannot block adding the entries.
        if (::mkdir(destination.constData(), 0700) != 0)
            throw copyFailure(errno);
        while (const dirent* entry = ::readdir(folder.get())) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            const UniqueFd child
                = openOrThrow(::openat(::dirfd(folder.get()), entry->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
            copyFrom(child, destination + '/' + entry->d_name);
        }
        if (::chmod(destination.constData(), mode) != 0)
            throw copyFailure(errno);
    } else if (S_ISREG(status.st_mode)) {
        // A path-only descriptor cannot be read, so the file is reopened through the path
        // BeneathRoot::pathOf gives for it.
        const UniqueFd from = openOrThrow(
            ::open(QFile::encodeName(BeneathRoot::pathOf(item.get())).constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
        const UniqueFd to = openOrThrow(
            ::open(destination.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        copyBytes(from.get(), to.get());
        if (::fchmod(to.get(), mode) != 0)
            throw copyFailure(errno);
    } else {
        // A FIFO or a device has no contents to copy, and reading one may never end.
        throw copyFailure(ENOTSUP);
    }
}

} // namespace

bool DriveFileSystem::isDirectoryEntry(unsigned char type, const QString& path)
{
    // A type given by readdir is used as is. Only DT_UNKNOWN costs an lstat, and a failing lstat
    // counts as not a folder.
    if (type != DT_UNKNOWN)
        return type == DT_DIR;
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

int DriveFileSystem::readDirectory(const QString& path, const std::function<bool(const DirectoryEntry&)>& visit) const
{
    DIR* folder = ::opendir(QFile::encodeName(path).constData());
    if (!folder)
        return errno;
    while (const dirent* entry = ::readdir(folder)) {
        const QString name = QFile::decodeName(entry->d_name);
        // "." and ".." reach visit like any other entry. When visit returns false the loop stops,
        // and the folder is still closed.
        if (!visit({name, isDirectoryEntry(entry->d_type, path + u'/' + name)}))
            break;
    }
    ::closedir(folder);
    return 0;
}

void DriveFileSystem::copyItem(const QString& source, const QString& destination) const
{
    // The source itself is opened without following links, so a source that is a link is copied as
    // a link.
    copyFrom(openOrThrow(::open(QFile::encodeName(source).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC)),
             QFile::encodeName(destination));
}

} // namespace vesk
