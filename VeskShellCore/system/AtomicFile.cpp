#include "VeskShellCore/system/AtomicFile.h"

#include "VeskShellCore/base/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

Error writeFailure(const QString& path, int errorNumber)
{
    return Error(
        QStringLiteral("Unable to write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errorNumber))));
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const QFileInfo target(path);
    QByteArray temporary = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                                             + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw writeFailure(path, errno);
    int failure = 0;
    if (::fchmod(fd, mode) != 0)
        failure = errno;
    for (qsizetype written = 0; failure == 0 && written < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno != EINTR)
            failure = errno;
        else if (count > 0)
            written += count;
    }
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temporary.constData());
        throw writeFailure(path, failure);
    }
}

void makeFolder(const QString& path, mode_t mode)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute)
        makeFolder(parent, mode);
    if (::mkdir(QFile::encodeName(absolute).constData(), mode) != 0 && errno != EEXIST)
        throw Error(QStringLiteral("Unable to create the folder %1: %2")
                        .arg(absolute, QString::fromLocal8Bit(std::strerror(errno))));
    if (!QFileInfo(absolute).isDir())
        throw Error(QStringLiteral("Unable to create the folder %1: a file is in the way").arg(absolute));
}

} // namespace vesk
