#include "VeskShellCore/system/FileAccess.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

FileError::FileError(QString path, QString reason)
    : Error(QStringLiteral("Unable to read %1: %2").arg(path, reason)), m_path(std::move(path))
{}

bool FileAccess::exists(const QString& path) const
{
    return QFileInfo::exists(path);
}

bool FileAccess::isExecutableFile(const QString& path) const
{
    return QFileInfo(path).isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

QByteArray FileAccess::readAll(const QString& path) const
{
    if (QFileInfo(path).isDir())
        throw FileError(path, QStringLiteral("it is a folder"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(path, file.errorString());
    return bytes;
}

std::optional<FileStatus> FileAccess::status(const QString& path) const
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileStatus{info.st_uid, info.st_mode & 07777u};
}

QString FileAccess::resolvingSymlinks(const QString& path) const
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

} // namespace vesk
