/*
 * Answers file-manager style probes with direct POSIX calls and turns each errno into the error a
 * file manager would report. existence relies on stat alone, while listFolder reads a folder to
 * its end. readOneByte opens without blocking and reads one byte. The last two throw through
 * fileError, which maps ENOENT and EACCES or EPERM to file-domain errors that wrap the POSIX one.
 */
#include "VeskShellCore/platform/FileProbe.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

PlatformError FileProbe::fileError(int errorNumber, const QString& path)
{
    // The message names the last path component, or the whole path when there is none:
    // "/tmp/a.txt" gives "a.txt", but "/tmp/" gives "/tmp/".
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    const PlatformError posix = PlatformError::posix(errorNumber, QString::fromLocal8Bit(std::strerror(errorNumber)));
    if (errorNumber == ENOENT)
        return PlatformError(
            QString::fromLatin1(PlatformError::fileDomain), PlatformError::noSuchFile,
            QStringLiteral("The file “%1” couldn’t be opened because there is no such file.").arg(name), posix);
    if (errorNumber == EACCES || errorNumber == EPERM)
        return PlatformError(
            QString::fromLatin1(PlatformError::fileDomain), PlatformError::noReadPermission,
            QStringLiteral("The file “%1” couldn’t be opened because you don’t have permission to view it.").arg(name),
            posix);
    return posix;
}

FileProbe::Existence FileProbe::existence(const QString& path) const
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {true, S_ISDIR(status.st_mode)};
}

void FileProbe::listFolder(const QString& path) const
{
    DIR* folder = ::opendir(QFile::encodeName(path).constData());
    if (!folder)
        throw fileError(errno, path);
    // readdir leaves errno untouched at the end of a folder and sets it on failure. errno is
    // therefore cleared first and saved before closedir can change it.
    errno = 0;
    while (::readdir(folder)) {}
    const int readError = errno;
    ::closedir(folder);
    if (readError != 0)
        throw fileError(readError, path);
}

void FileProbe::readOneByte(const QString& path) const
{
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer or on a device.
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        throw fileError(errno, path);
    char byte = 0;
    const ssize_t read = ::read(file, &byte, 1);
    // errno is saved before close can overwrite it.
    const int readError = errno;
    ::close(file);
    // A FIFO whose writer has nothing to say yet was opened all the same.
    if (read < 0 && readError != EAGAIN && readError != EWOULDBLOCK)
        throw fileError(readError, path);
}

} // namespace vesk
