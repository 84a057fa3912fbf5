#include "VeskShellApp/bridge/NativeBridgeFolders.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

Error folderFailure(const QString& path, const QString& reason)
{
    return Error(QStringLiteral("Unable to open the folder %1: %2").arg(path, reason));
}

QString systemReason(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

} // namespace

NativeBridgeFolders::NativeBridgeFolders(QString root, std::shared_ptr<const FileAccess> files)
    : m_rootPath(std::move(root)),
      m_requestsPath(m_rootPath + QStringLiteral("/requests")),
      m_responsesPath(m_rootPath + QStringLiteral("/responses")),
      m_files(std::move(files))
{}

void NativeBridgeFolders::open()
{
    if (!m_root.fd) {
        const QFileInfo root(m_rootPath);
        m_files->makeFolder(root.absolutePath(), 0700);
        const UniqueFd above(
            ::open(QFile::encodeName(root.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!above)
            throw folderFailure(root.absolutePath(), systemReason(errno));
        m_root = openOwnFolder(above.get(), root.fileName(), m_rootPath);
    }
    if (!m_requests.fd)
        m_requests = openOwnFolder(m_root.fd.get(), QStringLiteral("requests"), m_requestsPath);
    if (!m_responses.fd)
        m_responses = openOwnFolder(m_root.fd.get(), QStringLiteral("responses"), m_responsesPath);
}

QStringList NativeBridgeFolders::closeReplaced()
{
    // By its path: the folders above it are the user's, followed as they stand now.
    if (m_root.fd && !m_root.isAt(m_files->linkStatus(m_rootPath))) {
        m_root = {};
        m_requests = {};
        m_responses = {};
        return {m_rootPath};
    }
    QStringList replaced;
    const auto closeIfReplaced = [&](Folder& folder, const char* name, const QString& path) {
        if (folder.fd && !folder.isAt(m_files->linkStatusAt(m_root.fd.get(), name))) {
            folder = {};
            replaced.append(path);
        }
    };
    closeIfReplaced(m_requests, "requests", m_requestsPath);
    closeIfReplaced(m_responses, "responses", m_responsesPath);
    return replaced;
}

bool NativeBridgeFolders::Folder::isAt(const std::optional<FileStatus>& entry) const
{
    return entry && entry->type == S_IFDIR && entry->device == device && entry->inode == inode;
}

NativeBridgeFolders::Folder NativeBridgeFolders::openOwnFolder(int parent, const QString& name,
                                                               const QString& path) const
{
    const QByteArray entry = QFile::encodeName(name);
    if (::mkdirat(parent, entry.constData(), 0700) != 0 && errno != EEXIST)
        throw folderFailure(path, systemReason(errno));
    UniqueFd folder(::openat(parent, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        const int failure = errno;
        const std::optional<FileStatus> what = m_files->linkStatusAt(parent, entry);
        if (what && what->type == S_IFLNK)
            throw folderFailure(path, QStringLiteral("it is a link, which is never followed"));
        if (what && what->type != S_IFDIR)
            throw folderFailure(path, QStringLiteral("it is not a folder"));
        throw folderFailure(path, systemReason(failure));
    }
    const std::optional<FileStatus> status = m_files->openStatus(folder.get());
    if (!status || status->ownerId != ::geteuid())
        throw folderFailure(path, QStringLiteral("it belongs to another account"));
    // Folders an earlier version made with default modes become owner-only.
    if ((status->mode & 0777) != 0700 && ::fchmod(folder.get(), 0700) != 0)
        throw folderFailure(path, systemReason(errno));
    return Folder{std::move(folder), status->device, status->inode};
}

} // namespace vesk
