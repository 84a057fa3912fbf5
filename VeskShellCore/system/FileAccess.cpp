/*
 * Implements the default FileAccess on the real file system with POSIX calls, by path or relative
 * to an open folder descriptor. Queries report failure as false or an empty optional, and reads
 * throw FileError. Each writing step throws PlatformError::posix with the errno of the call that
 * failed; open and write are retried when a signal interrupts them.
 */
#include "VeskShellCore/system/FileAccess.h"

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/system/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

// The message always says "read", whichever call raised it; the errno is kept apart from the text.
FileError::FileError(QString path, QString reason, int errorNumber)
    : Error(QStringLiteral("Unable to read %1: %2").arg(path, reason)),
      m_path(std::move(path)),
      m_errorNumber(errorNumber)
{}

bool FileAccess::exists(const QString& path) const
{
    return QFileInfo::exists(path);
}

bool FileAccess::isExecutableFile(const QString& path) const
{
    // access checks the real user and group IDs; a folder fails isFile even when it carries the
    // execute bit.
    return QFileInfo(path).isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

bool FileAccess::isWritableFolder(const QString& path) const
{
    // Search permission is required with write, since entries cannot be made or removed in a
    // folder without it.
    return QFileInfo(path).isDir() && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

QByteArray FileAccess::readAll(const QString& path) const
{
    // Checked first so a folder gets a plain reason, not whatever opening or reading one reports.
    if (QFileInfo(path).isDir())
        throw FileError(path, QStringLiteral("it is a folder"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, file.errorString());
    QByteArray bytes = file.readAll();
    // readAll can stop part-way on an I/O error; without this check a truncated file would pass as
    // whole.
    if (file.error() != QFileDevice::NoError)
        throw FileError(path, file.errorString());
    return bytes;
}

QByteArray FileAccess::readRegularFile(const QString& path, qint64 maxBytes) const
{
    return vesk::readRegularFile(path, maxBytes);
}

namespace {

FileStatus fileStatus(const struct stat& info)
{
    // Permission bits and type are split out of st_mode; time is truncated to ms, so tv_sec 10
    // with tv_nsec 999999999 gives 10999.
    return FileStatus{info.st_uid,
                      info.st_mode & 07777u,
                      info.st_mode & S_IFMT,
                      quint64(info.st_dev),
                      quint64(info.st_ino),
                      qint64(info.st_size),
                      qint64(info.st_mtim.tv_sec) * 1000 + qint64(info.st_mtim.tv_nsec) / 1'000'000,
                      info.st_gid};
}

} // namespace

std::optional<FileStatus> FileAccess::status(const QString& path) const
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return fileStatus(info);
}

std::optional<FileStatus> FileAccess::linkStatus(const QString& path) const
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return fileStatus(info);
}

std::optional<FileStatus> FileAccess::openStatus(int fd) const
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return fileStatus(info);
}

std::optional<FileStatus> FileAccess::linkStatusAt(int folder, const QByteArray& name) const
{
    struct stat info {};
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return fileStatus(info);
}

QString FileAccess::resolvingSymlinks(const QString& path) const
{
    // canonicalFilePath is empty when the path or a link target is missing, so such a path returns
    // unchanged.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void throwErrno(int errorNumber, const QString& action, const QString& path)
{
    throw PlatformError::posix(
        errorNumber,
        QStringLiteral("Unable to %1 %2: %3").arg(action, path, QString::fromLocal8Bit(::strerror(errorNumber))));
}

// Retries a call that a signal interrupted.
template <class Call>
auto retryingInterrupted(Call call)
{
    // Only a negative result with EINTR repeats; errno is read right after the call, before
    // anything can change it.
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

} // namespace

void FileAccess::makeFolder(const QString& path, uint mode) const
{
    const QString clean = QDir::cleanPath(path);
    // Each slash-ended prefix is made in turn: /a/b gives /a then /a/b, a/b gives a then a/b.
    qsizetype next = clean.startsWith(u'/') ? 1 : 0;
    for (;;) {
        const qsizetype slash = clean.indexOf(u'/', next);
        const QString prefix = slash < 0 ? clean : clean.left(slash);
        if (!prefix.isEmpty() && ::mkdir(native(prefix).constData(), mode_t(mode)) != 0) {
            const int failure = errno;
            struct stat info {};
            // An existing entry passes only when stat, following links, shows a folder; anything
            // else there is reported as ENOTDIR.
            if (failure != EEXIST || ::stat(native(prefix).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
                throwErrno(failure == EEXIST ? ENOTDIR : failure, QStringLiteral("create the folder"), prefix);
        }
        if (slash < 0)
            return;
        next = slash + 1;
    }
}

void FileAccess::setMode(const QString& path, uint mode) const
{
    if (::chmod(native(path).constData(), mode_t(mode)) != 0)
        throwErrno(errno, QStringLiteral("set the permissions of"), path);
}

void FileAccess::createExclusive(const QString& path, uint mode) const
{
    const int fd = retryingInterrupted([&] {
        // O_CREAT with O_EXCL fails when any entry exists, a link included; the descriptor is
        // closed at once, as only the empty file is wanted.
        return ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    });
    if (fd < 0)
        throwErrno(errno, QStringLiteral("create"), path);
    ::close(fd);
}

void FileAccess::writeAndSync(const QString& path, const QByteArray& bytes) const
{
    const int fd = retryingInterrupted(
        [&] { return ::open(native(path).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0)
        throwErrno(errno, QStringLiteral("open"), path);
    qsizetype written = 0;
    // write may take fewer bytes than asked, so the loop resumes at the count written; empty input
    // still truncates and syncs.
    while (written < bytes.size()) {
        const ssize_t count = retryingInterrupted(
            [&] { return ::write(fd, bytes.constData() + written, size_t(bytes.size() - written)); });
        if (count < 0) {
            // errno is saved before close can overwrite it, so the write's failure is the one
            // reported.
            const int failure = errno;
            ::close(fd);
            throwErrno(failure, QStringLiteral("write"), path);
        }
        written += count;
    }
    // Data reaches stable storage before success is reported; a failure here is still an error.
    if (::fsync(fd) != 0) {
        const int failure = errno;
        ::close(fd);
        throwErrno(failure, QStringLiteral("flush"), path);
    }
    if (::close(fd) != 0)
        throwErrno(errno, QStringLiteral("close"), path);
}

void FileAccess::rename(const QString& from, const QString& to) const
{
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        throwErrno(errno, QStringLiteral("replace"), to);
}

void FileAccess::remove(const QString& path) const
{
    if (::unlink(native(path).constData()) != 0)
        throwErrno(errno, QStringLiteral("remove"), path);
}

// Flags 0: a folder entry fails, and a link is removed rather than its target.
void FileAccess::removeAt(int folder, const QByteArray& name) const
{
    if (::unlinkat(folder, name.constData(), 0) != 0)
        throwErrno(errno, QStringLiteral("remove"), QFile::decodeName(name));
}

void FileAccess::syncFolder(const QString& path) const
{
    const int fd
        = retryingInterrupted([&] { return ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        throwErrno(errno, QStringLiteral("open"), path);
    // The fsync errno is captured before close, and the descriptor is closed whether or not fsync
    // failed.
    const int failure = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (failure != 0)
        throwErrno(failure, QStringLiteral("flush"), path);
}

} // namespace vesk
