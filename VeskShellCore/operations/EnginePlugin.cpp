#include "VeskShellCore/operations/EnginePlugin.h"

#include <QDir>
#include <QPluginLoader>

namespace vesk {

QString EnginePlugin::folderOf(const Bundle& bundle)
{
    return bundle.bundlePath() + QStringLiteral("/Contents/PlugIns");
}

QObject* EnginePlugin::load(const QString& folder, const QString& fileName)
{
    // Never unloaded: the engines keep threads and global state of their libraries.
    QPluginLoader loader(QDir(folder).filePath(fileName));
    return loader.instance();
}

} // namespace vesk
