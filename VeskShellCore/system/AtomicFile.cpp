#include "VeskShellCore/system/AtomicFile.h"

#include "VeskShellCore/base/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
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

// mkstemp's six letters after `prefix`.
bool isTemporaryName(const char* name, const QByteArray& prefix)
{
    if (std::strncmp(name, prefix.constData(), size_t(prefix.size())) != 0 || std::strlen(name) != size_t(prefix.size()) + 6)
        return false;
    for (const char* letter = name + prefix.size(); *letter; ++letter) {
        if (!std::isalnum(static_cast<unsigned char>(*letter)))
            return false;
    }
    return true;
}

} // namespace

void removeStaleTemporaries(const QString& folder, const std::function<bool(const char* name)>& isOwn, mode_t type)
{
    DIR* entries = ::opendir(QFile::encodeName(folder).constData());
    if (!entries)
        return;
    const time_t staleBefore = std::time(nullptr) - 60;
    while (const dirent* entry = ::readdir(entries)) {
        struct stat status {};
        if (isOwn(entry->d_name) && ::fstatat(::dirfd(entries), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
            && (status.st_mode & S_IFMT) == type && status.st_uid == ::geteuid() && status.st_mtime < staleBefore)
            ::unlinkat(::dirfd(entries), entry->d_name, 0);
    }
    ::closedir(entries);
}

void writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const QFileInfo target(path);
    const QByteArray prefix = QFile::encodeName(QStringLiteral(".") + target.fileName() + QStringLiteral("."));
    removeStaleTemporaries(target.absolutePath(), [&](const char* name) { return isTemporaryName(name, prefix); });
    QByteArray temporary = QFile::encodeName(target.absolutePath() + u'/') + prefix + "XXXXXX";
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
