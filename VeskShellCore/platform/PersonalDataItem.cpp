#include "VeskShellCore/platform/PersonalDataItem.h"

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/AtomicFile.h"
#include "VeskShellCore/system/FileAccess.h"
#include "VeskShellCore/system/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace vesk {

QStringList personalDataItemNames(const QString& folder, const QString& suffix)
{
    return QDir(folder).entryList({QStringLiteral("*") + suffix}, QDir::Files | QDir::System, QDir::Name);
}

std::optional<QByteArray> readPersonalDataItem(const QString& path)
{
    try {
        return readRegularFile(path, personalDataItemLimit);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

void writePersonalDataItem(const QString& root, const QString& path, const QByteArray& bytes)
{
    // A sync tool may keep an item as a link to a file of its own; a rename over the link
    // would cut it loose from that file.
    QString target = path;
    if (QFileInfo(path).isSymLink()) {
        target = QFileInfo(path).canonicalFilePath();
        const QString realRoot = QFileInfo(root).canonicalFilePath();
        if (target.isEmpty() || realRoot.isEmpty() || !target.startsWith(realRoot + u'/'))
            throw Error(
                QStringLiteral("The item %1 links to a place outside the store.").arg(QFileInfo(path).fileName()));
    }
    struct stat status {};
    const mode_t mode = ::stat(QFile::encodeName(target).constData(), &status) == 0 ? status.st_mode & 07777 : 0600;
    writeFileAtomically(target, bytes, mode);
}

} // namespace vesk
