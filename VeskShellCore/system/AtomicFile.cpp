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
#include <sys/file.h>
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

// Removes the copy `name` (`listed`, as the listing found it) unless a writer holds it: a
// writer locks its copy until the rename, while it runs and while it is stopped, and the
// kernel drops the lock when it dies. The copy is removed under the lock taken here, and only
// while its name still names the file locked.
void removeUnheldCopy(int folder, const char* name, const struct stat& listed)
{
    const UniqueFd copy(::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat locked {};
    if (!copy || ::flock(copy.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(copy.get(), &locked) != 0
        || locked.st_dev != listed.st_dev || locked.st_ino != listed.st_ino)
        return;
    ::unlinkat(folder, name, 0);
}

// Locks a new copy for its writer; false when a sweep took it first (its name is gone already:
// on a file system whose clock lags, a copy looks old from its start). A file system that
// cannot lock leaves the copy as unguarded as it always was.
bool holdCopy(int file)
{
    while (::flock(file, LOCK_EX) != 0) {
        if (errno != EINTR)
            return true;
    }
    struct stat status {};
    return ::fstat(file, &status) != 0 || status.st_nlink > 0;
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
        if (!isOwn(entry->d_name) || ::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0
            || (status.st_mode & S_IFMT) != type || status.st_uid != ::geteuid() || status.st_mtime >= staleBefore)
            continue;
        // A link cannot be locked: its age alone decides.
        if (type == S_IFLNK)
            ::unlinkat(folder, entry->d_name, 0);
        else
            removeUnheldCopy(folder, entry->d_name, status);
    }
    ::closedir(entries);
}

void writeInto(int folder, const QByteArray& name, const QString& shownAs, const QByteArray& bytes, mode_t mode)
{
    removeStaleTemporariesAt(folder, &isOurTemporary, S_IFREG);
    QByteArray temporary;
    UniqueFd file;
    // A name taken already is another writer's (or a planted entry), and a copy a sweep took
    // before this writer held it is gone: draw again.
    for (int attempt = 0; !file; ++attempt) {
        temporary = newTemporaryName();
        file.reset(::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file && (errno != EEXIST || attempt == 8))
            throw writeFailure(shownAs, errno);
        if (file && !holdCopy(file.get())) {
            file.reset();
            if (attempt == 8)
                throw writeFailure(shownAs, ENOENT);
        }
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
    // The lock on the copy lasts while any descriptor of it is open: this one keeps it through
    // the rename, so that no sweep takes the copy between the close and the rename.
    const UniqueFd held(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    if (!held && failure == 0)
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
    const QByteArray name = QFile::encodeName(absolute);
    if (::mkdir(name.constData(), mode) != 0 && errno != EEXIST)
        throw Error(QStringLiteral("Unable to create the folder %1: %2")
                        .arg(absolute, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat status {};
    const int found = ::stat(name.constData(), &status) == 0 ? 0 : errno;
    if (found == 0 && S_ISDIR(status.st_mode))
        return;
    throw Error(QStringLiteral("Unable to create the folder %1: %2")
                    .arg(absolute, found == ELOOP ? QStringLiteral("it is a loop of links")
                                                  : QStringLiteral("a file is in the way")));
}

} // namespace vesk
