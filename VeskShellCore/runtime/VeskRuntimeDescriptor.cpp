/*
 * Derives a runtime descriptor from a manifest path: the manifest's folder becomes the root, the
 * programs sit at fixed names under bin, and the daemon doubles as the bootstrap and settings
 * command-line tool.
 */
#include "VeskShellCore/runtime/VeskRuntimeDescriptor.h"

#include <QFileInfo>

namespace vesk {

namespace {

QString appending(const QString& folder, const QString& relative)
{
    // Adds a slash only when one is missing: "/" gives "/bin/vesk-daemon", and "/opt/rt" gives
    // "/opt/rt/bin/vesk-daemon".
    return folder.endsWith(u'/') ? folder + relative : folder + u'/' + relative;
}

} // namespace

VeskRuntimeDescriptor VeskRuntimeDescriptor::forManifest(Source source, const QString& manifestPath)
{
    const QString root = QFileInfo(manifestPath).path();
    const QString daemon = appending(root, QStringLiteral("bin/vesk-daemon"));
    return VeskRuntimeDescriptor{
        .source = source,
        .manifestPath = manifestPath,
        .runtimeRoot = root,
        .daemonPath = daemon,
        .agentPath = appending(root, QStringLiteral("bin/vesk-agent")),
        .bootstrapCLIPath = daemon,
        .settingsCLIPath = daemon,
        .launcherPath = appending(root, QStringLiteral("bin/vesk-launcher")),
    };
}

QString VeskRuntimeDescriptor::sourceLabel() const
{
    switch (source) {
    case Source::explicitEnvironment: return QStringLiteral("Explicit runtime manifest");
    case Source::bundledResource: return QStringLiteral("Bundled runtime");
    case Source::repoBuild: return QStringLiteral("Repo packaged runtime");
    }
    // Reached only by a value outside the three enumerators.
    Q_UNREACHABLE();
    return {};
}

} // namespace vesk
