#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vesk {

// Where a personal-data store keeps its folders: the folder `overrideVariable` names, when
// set, else "<data home>/vesk/<folderName>", the data home being $XDG_DATA_HOME when it is
// absolute and "<account home>/.local/share" otherwise.
QString personalDataRoot(const QProcessEnvironment& environment, const QString& overrideVariable,
                         const QString& folderName);

// The folders in `path` (a source's collections, an account's address books), by name.
QStringList personalDataFolders(const QString& path);

} // namespace vesk
