#include "VeskShellCore/platform/DriveFileSystem.h"

#include "VeskShellCore/base/PlatformError.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace vesk {

bool DriveFileSystem::isDirectoryEntry(unsigned char type, const QString& path)
{
    if (type != DT_UNKNOWN)
        return type == DT_DIR;
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

int DriveFileSystem::readDirectory(const QString& path, const std::function<bool(const DirectoryEntry&)>& visit) const
{
    DIR* folder = ::opendir(QFile::encodeName(path).constData());
    if (!folder)
        return errno;
    while (const dirent* entry = ::readdir(folder)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!visit({name, isDirectoryEntry(entry->d_type, path + u'/' + name)}))
            break;
    }
    ::closedir(folder);
    return 0;
}

void DriveFileSystem::copyItem(const QString& source, const QString& destination) const
{
    std::error_code error;
    std::filesystem::copy(QFile::encodeName(source).toStdString(), QFile::encodeName(destination).toStdString(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                          error);
    if (error)
        throw PlatformError::posix(error.value(), QString::fromLocal8Bit(error.message().c_str()));
}

} // namespace vesk
