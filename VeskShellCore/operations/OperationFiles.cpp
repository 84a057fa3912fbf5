/*
 * Shared file helpers for operations that write an output file: path standardising, folder
 * creation that throws PlatformError, folder and same-file tests through stat, and removal limited
 * to non-folders.
 */
#include "VeskShellCore/operations/OperationFiles.h"

#include "VeskShellCore/base/PlatformError.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vesk {

QString standardizedFilePath(const QString& path)
{
    // A relative path resolves against the process's current folder at the moment of the call.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

void createFolder(const QString& folder)
{
    std::error_code error;
    // create_directories reports no error when the folder already exists.
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), error);
    if (error) {
        throw PlatformError::posix(error.value(), QStringLiteral("Couldn't create the folder \u201c%1\u201d: %2.")
                                                      .arg(folder, QString::fromStdString(error.message())));
    }
}

bool namesFolder(const QString& path)
{
    struct stat status {};
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(QFile::encodeName(standardizedFilePath(path)).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool sameFile(const QString& first, const QString& second)
{
    // Textually equal paths match without touching the disk, even if the file doesn't exist.
    if (standardizedFilePath(first) == standardizedFilePath(second))
        return true;
    struct stat a {};
    struct stat b {};
    return ::stat(QFile::encodeName(first).constData(), &a) == 0
           && ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int removeFileOrLink(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    // lstat doesn't follow links, so a link to a folder is unlinked rather than refused.
    if (::lstat(encoded.constData(), &status) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    // A file that vanishes between lstat and unlink also counts as success.
    return ::unlink(encoded.constData()) == 0 || errno == ENOENT ? 0 : errno;
}

} // namespace vesk
