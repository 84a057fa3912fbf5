#include "VeskShellCore/platform/PersonalDataItem.h"

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/AtomicFile.h"
#include "VeskShellCore/system/FileAccess.h"
#include "VeskShellCore/system/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

QStringList personalDataItemNames(const QString& folder, const QString& suffix)
{
    return QDir(folder).entryList({QStringLiteral("*") + suffix},
                                  QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

std::optional<QByteArray> readPersonalDataItem(const QString& path)
{
    try {
        return readRegularFile(path, personalDataItemLimit);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

namespace {

// Where the open descriptor really is: every link on the way followed.
QByteArray realPathOf(int fd)
{
    char path[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), path, sizeof path);
    return length > 0 && size_t(length) < sizeof path ? QByteArray(path, length) : QByteArray();
}

bool isInside(const QByteArray& path, const QByteArray& folder)
{
    return !folder.isEmpty() && path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

} // namespace

PersonalDataItemFile::PersonalDataItemFile(int folder, const QString& name, const QString& root)
    : m_folder(folder), m_name(name)
{
    const QByteArray entry = QFile::encodeName(name);
    struct stat status {};
    if (::fstatat(folder, entry.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISLNK(status.st_mode)) {
        m_mode = status.st_mode & 07777;
        return;
    }
    // A sync tool may keep an item as a link to a file of its own; a rename over the link would
    // cut it loose from that file. Where the link leads is judged as reading follows it: every
    // link on the way followed, the store's folders where they really are.
    const UniqueFd target(::openat(folder, entry.constData(), O_PATH | O_CLOEXEC));
    // A link that leads nowhere is read as nothing.
    if (!target)
        return;
    const QByteArray real = realPathOf(target.get());
    if (real.isEmpty()
        || (!isInside(real, realPathOf(folder))
            && !isInside(real, QFile::encodeName(QFileInfo(root).canonicalFilePath()))))
        throw Error(QStringLiteral("The item %1 links to a place outside the store.").arg(name));
    const qsizetype slash = real.lastIndexOf('/');
    m_linkedFolder.reset(::open(slash > 0 ? real.left(slash).constData() : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    m_linkedName = QFile::decodeName(real.mid(slash + 1));
    // That folder was opened by its path: it must still hold the very file the link led to.
    struct stat linked {};
    if (!m_linkedFolder || ::fstat(target.get(), &linked) != 0
        || ::fstatat(m_linkedFolder.get(), real.mid(slash + 1).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0
        || status.st_dev != linked.st_dev || status.st_ino != linked.st_ino)
        throw Error(QStringLiteral("The item %1 was moved while it was saved.").arg(name));
    m_mode = status.st_mode & 07777;
}

std::optional<QByteArray> PersonalDataItemFile::read() const
{
    const QString& name = m_linkedFolder ? m_linkedName : m_name;
    try {
        return readRegularFileAt(bytesFolder(), QFile::encodeName(name), name, personalDataItemLimit);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

void PersonalDataItemFile::write(const QByteArray& bytes) const
{
    writeFileAtomically(bytesFolder(), QFile::encodeName(m_linkedFolder ? m_linkedName : m_name), bytes, m_mode);
}

bool PersonalDataItemFile::remove() const
{
    return ::unlinkat(m_folder, QFile::encodeName(m_name).constData(), 0) == 0;
}

} // namespace vesk
