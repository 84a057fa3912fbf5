/*
 * Opens and reads files only when they are regular and within a byte bound, throwing FileError
 * with the path, a reason and an errno otherwise. openAt checks each new descriptor with
 * requireRegularFile before any read. readToEnd then enforces the bound again while reading,
 * because the size checked need not match what the file yields.
 */
#include "VeskShellCore/system/RegularFile.h"

#include "VeskShellCore/system/FileAccess.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace vesk {

namespace {

FileError systemFailure(const QString& path, int errorNumber)
{
    return FileError(path, QString::fromLocal8Bit(std::strerror(errorNumber)), errorNumber);
}

FileError tooLarge(const QString& path, qint64 maxBytes)
{
    return FileError(path, QStringLiteral("it is larger than %1 bytes").arg(maxBytes), EFBIG);
}

// A file that gives more than its size said: one that grew, or one of the kernel's that
// reports no size at all (/proc/self/pagemap reads 0 bytes and holds gigabytes).
FileError grewPastTheBound(int fd, const QString& path, qint64 maxBytes)
{
    struct stat status {};
    // Without a status the error cannot quote the size, so the plain bound message is used.
    if (::fstat(fd, &status) != 0)
        return tooLarge(path, maxBytes);
    return FileError(path,
                     QStringLiteral("it holds more than %1 bytes, although its size reads %2 bytes")
                         .arg(maxBytes)
                         .arg(qint64(status.st_size)),
                     EFBIG);
}

UniqueFd openAt(int folder, const QByteArray& name, int linkFlag, const QString& path, qint64 maxBytes)
{
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer before the type check can reject
    // it, and O_NOCTTY keeps a terminal from becoming the controlling one.
    UniqueFd file(::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | linkFlag));
    if (!file)
        throw systemFailure(path, errno);
    requireRegularFile(file.get(), path, maxBytes);
    return file;
}

} // namespace

UniqueFd openRegularFile(const QString& path, qint64 maxBytes)
{
    // AT_FDCWD resolves a relative path against the working folder, and flag 0 follows links.
    return openAt(AT_FDCWD, QFile::encodeName(path), 0, path, maxBytes);
}

void requireRegularFile(int fd, const QString& path, qint64 maxBytes)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw systemFailure(path, errno);
    if (!S_ISREG(status.st_mode))
        throw FileError(path, QStringLiteral("it is not a regular file"), S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    // A size of exactly maxBytes passes.
    if (status.st_size > maxBytes)
        throw tooLarge(path, maxBytes);
}

QByteArray readToEnd(int fd, const QString& path, qint64 maxBytes)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw systemFailure(path, errno);
        if (count == 0)
            return bytes;
        // With maxBytes 100000, two reads of 65536 reach 131072 and throw before appending, so no
        // more than maxBytes are ever held.
        if (bytes.size() + count > maxBytes)
            throw grewPastTheBound(fd, path, maxBytes);
        bytes.append(buffer, count);
    }
}

QByteArray readRegularFile(const QString& path, qint64 maxBytes)
{
    const UniqueFd file = openRegularFile(path, maxBytes);
    return readToEnd(file.get(), path, maxBytes);
}

QByteArray readRegularFileAt(int folder, const QByteArray& name, const QString& path, qint64 maxBytes)
{
    // O_NOFOLLOW makes openat fail when `name` is itself a link.
    const UniqueFd file = openAt(folder, name, O_NOFOLLOW, path, maxBytes);
    return readToEnd(file.get(), path, maxBytes);
}

} // namespace vesk
