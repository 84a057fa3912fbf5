#include "VeskShellCore/system/AtomicFile.h"

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// Our temporaries' names: the marker, then exactly this many random letters and digits.
constexpr char temporaryMarker[] = ".vesk-write-";
constexpr size_t temporaryMarkerLength = sizeof temporaryMarker - 1;
constexpr size_t temporaryRandomLength = 16;
constexpr char temporaryLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isLetterOrDigit(char letter)
{
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z') || (letter >= '0' && letter <= '9');
}

// The shape is checked whole: a user's ".vesk-write-notes.txt" or a longer name that only
// begins like ours is not ours.
bool isOurTemporary(const char* name)
{
    if (std::strncmp(name, temporaryMarker, temporaryMarkerLength) != 0
        || std::strlen(name) != temporaryMarkerLength + temporaryRandomLength)
        return false;
    for (const char* letter = name + temporaryMarkerLength; *letter; ++letter) {
        if (!isLetterOrDigit(*letter))
            return false;
    }
    return true;
}

QByteArray newTemporaryName()
{
    QByteArray name(temporaryMarker);
    for (size_t i = 0; i < temporaryRandomLength; ++i)
        name.append(temporaryLetters[QRandomGenerator::global()->bounded(int(sizeof temporaryLetters - 1))]);
    return name;
}

Error writeFailure(const QString& shownAs, int errorNumber)
{
    return Error(
        QStringLiteral("Unable to write %1: %2").arg(shownAs, QString::fromLocal8Bit(std::strerror(errorNumber))));
}

void removeStaleTemporariesAt(int folder, const std::function<bool(const char* name)>& isOwn, mode_t type)
{
    // The listing reads through a descriptor of its own: the caller's keeps its position.
    const int listingFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listingFd < 0)
        return;
    DIR* entries = ::fdopendir(listingFd);
    if (!entries) {
        ::close(listingFd);
        return;
    }
    const time_t staleBefore = std::time(nullptr) - 60;
    while (const dirent* entry = ::readdir(entries)) {
        struct stat status {};
        if (isOwn(entry->d_name) && ::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
            && (status.st_mode & S_IFMT) == type && status.st_uid == ::geteuid() && status.st_mtime < staleBefore)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

void writeInto(int folder, const QByteArray& name, const QString& shownAs, const QByteArray& bytes, mode_t mode)
{
    removeStaleTemporariesAt(folder, &isOurTemporary, S_IFREG);
    QByteArray temporary;
    UniqueFd file;
    // A name taken already is another writer's (or a planted entry): draw again.
    for (int attempt = 0; !file; ++attempt) {
        temporary = newTemporaryName();
        file.reset(::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file && (errno != EEXIST || attempt == 8))
            throw writeFailure(shownAs, errno);
    }
    int failure = 0;
    // The umask took bits from the mode at creation.
    if (::fchmod(file.get(), mode) != 0)
        failure = errno;
    for (qsizetype written = 0; failure == 0 && written < bytes.size();) {
        const ssize_t count = ::write(file.get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno != EINTR)
            failure = errno;
        else if (count > 0)
            written += count;
    }
    if (failure == 0 && ::fsync(file.get()) != 0)
        failure = errno;
    if (::close(file.release()) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::renameat(folder, temporary.constData(), folder, name.constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlinkat(folder, temporary.constData(), 0);
        throw writeFailure(shownAs, failure);
    }
}

} // namespace

void removeStaleTemporaries(const QString& folder, const std::function<bool(const char* name)>& isOwn, mode_t type)
{
    const UniqueFd opened(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (opened)
        removeStaleTemporariesAt(opened.get(), isOwn, type);
}

void writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const QFileInfo target(path);
    const UniqueFd folder(
        ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        throw writeFailure(path, errno);
    writeInto(folder.get(), QFile::encodeName(target.fileName()), path, bytes, mode);
}

void writeFileAtomically(int folder, const QByteArray& name, const QByteArray& bytes, mode_t mode)
{
    writeInto(folder, name, QFile::decodeName(name), bytes, mode);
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
