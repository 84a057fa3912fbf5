/*
 * Resolves the drive folder and container folders under the stored home folder. Being signed in is
 * judged only by whether the drive folder exists, and containerPath makes the container folder
 * before returning it.
 */
#include "VeskShellCore/platform/UbiquityProvider.h"

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/AtomicFile.h"

#include <QFileInfo>

namespace vesk {

UbiquityProvider::UbiquityProvider(QString homeFolder) : m_home(std::move(homeFolder)) {}

QString UbiquityProvider::driveRoot() const
{
    return m_home + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs");
}

bool UbiquityProvider::hasIdentityToken() const
{
    return QFileInfo(driveRoot()).isDir();
}

std::optional<QString> UbiquityProvider::containerPath(const std::optional<QString>& identifier,
                                                       const QStringList& entitledContainers) const
{
    if (!hasIdentityToken())
        return std::nullopt;
    // With no identifier and an empty entitlement list, value(0) gives an empty string, which the
    // check below rejects.
    const QString chosen = identifier ? *identifier : entitledContainers.value(0);
    QString folderName = chosen;
    // Because every dot becomes a tilde, "." or ".." can never survive here to name a parent
    // folder.
    folderName.replace(u'.', u'~');
    // The identifier comes from the build, but it still names exactly one folder in
    // "Mobile Documents" and never another place.
    if (folderName.isEmpty() || folderName.contains(u'/') || folderName.contains(QChar(0)))
        return std::nullopt;
    const QString path = m_home + QStringLiteral("/Library/Mobile Documents/") + folderName;
    // makeFolder reports failure by throwing Error, which becomes an absent result.
    try {
        makeFolder(path, 0700);
    } catch (const Error&) {
        return std::nullopt;
    }
    return path;
}

} // namespace vesk
