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
    return FileError(path, QString::fromLocal8Bit(std::strerror(errorNumber)));
}

FileError tooLarge(const QString& path, qint64 maxBytes)
{
    return FileError(path, QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
}

UniqueFd openAt(int folder, const QByteArray& name, int linkFlag, const QString& path, qint64 maxBytes)
{
    UniqueFd file(::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | linkFlag));
    if (!file)
        throw systemFailure(path, errno);
    requireRegularFile(file.get(), path, maxBytes);
    return file;
}

} // namespace

UniqueFd openRegularFile(const QString& path, qint64 maxBytes)
{
    return openAt(AT_FDCWD, QFile::encodeName(path), 0, path, maxBytes);
}

void requireRegularFile(int fd, const QString& path, qint64 maxBytes)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw systemFailure(path, errno);
    if (!S_ISREG(status.st_mode))
        throw FileError(path, QStringLiteral("it is not a regular file"));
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
        if (bytes.size() + count > maxBytes)
            throw tooLarge(path, maxBytes);
        bytes.append(buffer, count);
    }
}

QByteArray readRegularFile(const QString& path, qint64 maxBytes)
{
    const UniqueFd file = openRegularFile(path, maxBytes);
    return readToEnd(file.get(), path, maxBytes);
}

QByteArray readRegularFileAt(int folder, const QString& name, const QString& path, qint64 maxBytes)
{
    const UniqueFd file = openAt(folder, QFile::encodeName(name), O_NOFOLLOW, path, maxBytes);
    return readToEnd(file.get(), path, maxBytes);
}

} // namespace vesk
