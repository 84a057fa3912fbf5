/*
 * Works out where a personal-data store lives and lists the folders inside it: personalDataRoot
 * gives the root path, and personalDataFolders gives the subfolder names beneath a path, sorted by
 * name.
 */
#include "VeskShellCore/platform/PersonalDataRoot.h"

#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/system/AccountHome.h"

#include <QDir>

namespace vesk {

QString personalDataRoot(const QProcessEnvironment& environment, const QString& overrideVariable,
                         const QString& folderName)
{
    // A value that trims to empty falls through to the data-home default, just like an unset
    // variable.
    const QString configured = text::trimmed(environment.value(overrideVariable));
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = accountHomeFolder() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/vesk/") + folderName);
}

QStringList personalDataFolders(const QString& path)
{
    return QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace vesk
