/*
 * Builds the head of a capability result from a bundle. Each factory picks the broker path through
 * its own fallback chain, and all of them use appBundlePath for the optional bundle field.
 */
#include "VeskShellCore/operations/CapabilityResultHead.h"

#include <QDir>
#include <QFileInfo>

namespace vesk {

QString CapabilityResultHead::bundleFolderName(const Bundle& bundle)
{
    // A folder named with a trailing slash still has its name as last component.
    return QFileInfo(QDir::cleanPath(bundle.bundlePath())).fileName();
}

std::optional<QString> CapabilityResultHead::appBundlePath(const Bundle& bundle)
{
    const QString folder = QDir::cleanPath(bundle.bundlePath());
    // The suffix check is exact and case-sensitive: "/Applications/Vesk.app" qualifies, while
    // "Vesk.App" and "Vesk.apps" don't.
    if (QFileInfo(folder).suffix() != u"app")
        return std::nullopt;
    return folder;
}

CapabilityResultHead CapabilityResultHead::ofOperation(const Bundle& bundle)
{
    QString brokerPath = bundleFolderName(bundle);
    // An empty folder name falls through to the executable and then to the fixed name.
    if (brokerPath.isEmpty())
        brokerPath = bundle.executablePath();
    if (brokerPath.isEmpty())
        brokerPath = QStringLiteral("Vesk.app");
    return {brokerPath, appBundlePath(bundle)};
}

CapabilityResultHead CapabilityResultHead::ofFileAccess(const Bundle& bundle)
{
    const QString brokerPath = bundleFolderName(bundle);
    return {brokerPath.isEmpty() ? QStringLiteral("Vesk.app") : brokerPath, appBundlePath(bundle)};
}

CapabilityResultHead CapabilityResultHead::ofExecutable(const Bundle& bundle, const QStringList& arguments)
{
    QString brokerPath = bundle.executablePath();
    // The first argument is used only when the bundle reports no executable path.
    if (brokerPath.isEmpty() && !arguments.isEmpty())
        brokerPath = arguments.front();
    if (brokerPath.isEmpty())
        brokerPath = QStringLiteral("VeskCapabilityBroker");
    return {brokerPath, appBundlePath(bundle)};
}

} // namespace vesk
