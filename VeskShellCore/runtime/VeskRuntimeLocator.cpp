#include "VeskShellCore/runtime/VeskRuntimeLocator.h"

#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/base/VeskShellError.h"
#include "VeskShellCore/system/AccountHome.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QSet>

#include <sys/stat.h>

namespace vesk {

namespace {

// The manifest's keys, in the order they are decoded; any other key refuses the manifest.
constexpr std::array<QStringView, 6> runtimeManifestKeys{
    u"runtime_version",   u"daemon_binary",         u"agent_binary", u"default_skill_seed_manifest",
    u"connector_catalog", u"platform_tool_catalog",
};

const QString expectedDaemonBinary = QStringLiteral("bin/vesk-daemon");
const QString expectedAgentBinary = QStringLiteral("bin/vesk-agent");

struct Candidate {
    VeskRuntimeDescriptor::Source source;
    QString path;
};

// Candidate paths are standard: no "." or ".." components and no doubled slash below "/".
QString appending(const QString& folder, const QString& relative)
{
    return QDir::cleanPath(folder + u'/' + relative);
}

QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

VeskRuntimeLocator::VeskRuntimeLocator(std::shared_ptr<const FileAccess> files, QProcessEnvironment environment,
                                       QString currentDirectory, Bundle bundle, uint currentUserId,
                                       PrivateGroupCheck isPrivateGroup)
    : m_files(std::move(files)),
      m_environment(std::move(environment)),
      m_currentDirectory(std::move(currentDirectory)),
      m_bundle(std::move(bundle)),
      m_currentUserId(currentUserId),
      m_isPrivateGroup(std::move(isPrivateGroup))
{}

VeskRuntimeDescriptor VeskRuntimeLocator::resolve(std::optional<bool> preferBundledResources) const
{
    using Source = VeskRuntimeDescriptor::Source;

    QList<Candidate> candidates;
    const QString explicitPath = text::trimmed(m_environment.value(QStringLiteral("VESK_RUNTIME_MANIFEST")));
    if (!explicitPath.isEmpty()) {
        candidates.append({Source::explicitEnvironment, QDir::isAbsolutePath(explicitPath)
                                                            ? explicitPath
                                                            : appending(m_currentDirectory, explicitPath)});
    }
    const Candidate resource{Source::bundledResource,
                             appending(m_bundle.resourcePath(), QStringLiteral("vesk-runtime/manifest.json"))};
    if (shouldPreferBundledResources(preferBundledResources))
        candidates.prepend(resource);
    else
        candidates.append(resource);
    for (const QString& folder : ascendingDirectories(QDir::cleanPath(m_currentDirectory)))
        candidates.append({Source::repoBuild, appending(folder, QStringLiteral(".build/vesk-runtime/manifest.json"))});

    QStringList tried;
    for (const Candidate& candidate : candidates) {
        if (m_files->exists(candidate.path))
            return descriptor(candidate.source, candidate.path);
        tried.append(candidate.path);
    }
    throw VeskShellError::runtimeManifestNotFound(tried);
}

bool VeskRuntimeLocator::shouldPreferBundledResources(std::optional<bool> preferBundledResources) const
{
    if (preferBundledResources)
        return *preferBundledResources;
    if (m_environment.value(QStringLiteral("VESK_SHELL_ALLOW_ENV_OVERRIDE")) == u"1")
        return false;
    // Inside an .app the runtime packaged with it wins; a bare development build does not.
    return QFileInfo(m_bundle.bundlePath()).suffix() == u"app";
}

VeskRuntimeDescriptor VeskRuntimeLocator::descriptor(VeskRuntimeDescriptor::Source source,
                                                     const QString& manifestPath) const
{
    // Everything is checked and later run at its real path: a link on the way, which its
    // owner could retarget once the checks have passed, is followed here once and never again.
    VeskRuntimeDescriptor found = VeskRuntimeDescriptor::forManifest(source, m_files->resolvingSymlinks(manifestPath));
    found.daemonPath = m_files->resolvingSymlinks(found.daemonPath);
    found.agentPath = m_files->resolvingSymlinks(found.agentPath);
    found.bootstrapCLIPath = found.daemonPath;
    found.settingsCLIPath = found.daemonPath;
    // The search walks up through folders other people may control (a shared /tmp, a
    // colleague's checkout), and we go on to run what the manifest names: only a runtime
    // that we or root own, and that nobody else can change, may be used.
    requireTrustedDownTo(QStringLiteral("manifest"), found.manifestPath, found);

    const QByteArray bytes = m_files->readAll(found.manifestPath);
    QJsonValue root;
    try {
        root = json::parse(bytes);
    } catch (const DecodingError& error) {
        throw VeskShellError::invalidManifest(error.description());
    }
    if (!root.isObject())
        throw VeskShellError::invalidManifest(QStringLiteral("manifest root must be an object"));

    QStringList unsupported;
    for (const QString& key : root.toObject().keys()) {
        if (std::find(runtimeManifestKeys.begin(), runtimeManifestKeys.end(), key) == runtimeManifestKeys.end())
            unsupported.append(key);
    }
    if (!unsupported.isEmpty()) {
        unsupported.sort();
        throw VeskShellError::invalidManifest(QStringLiteral("unsupported fields: ")
                                              + unsupported.join(QStringLiteral(", ")));
    }

    QStringList values;
    try {
        const json::ObjectReader reader(root);
        for (const QStringView key : runtimeManifestKeys)
            values.append(reader.required<QString>(key));
    } catch (const DecodingError& error) {
        throw VeskShellError::invalidManifest(error.description());
    }
    if (values.at(1) != expectedDaemonBinary)
        throw VeskShellError::invalidManifest(QStringLiteral("daemon_binary must be bin/vesk-daemon"));
    if (values.at(2) != expectedAgentBinary)
        throw VeskShellError::invalidManifest(QStringLiteral("agent_binary must be bin/vesk-agent"));
    if (!m_files->isExecutableFile(found.daemonPath))
        throw VeskShellError::invalidManifest(QStringLiteral("daemon_binary is not executable at ") + found.daemonPath);
    if (!m_files->isExecutableFile(found.agentPath))
        throw VeskShellError::invalidManifest(QStringLiteral("agent_binary is not executable at ") + found.agentPath);

    requireTrustedDownTo(QStringLiteral("daemon_binary"), found.daemonPath, found);
    requireTrustedDownTo(QStringLiteral("agent_binary"), found.agentPath, found);
    return found;
}

void VeskRuntimeLocator::requireTrustedDownTo(const QString& role, const QString& path,
                                              const VeskRuntimeDescriptor& runtime) const
{
    const QString programFolder = appending(runtime.runtimeRoot, QStringLiteral("bin"));
    QStringList folders;
    for (QString folder = parentPath(path);; folder = parentPath(folder)) {
        folders.prepend(folder);
        if (folder == u"/")
            break;
    }
    // Whoever may rename a folder on the way may swap what lies below it. The sticky bit (as
    // on /tmp) keeps others from renaming or removing what is ours, so a shared folder above
    // the runtime is fine; the runtime's own folders must be closed to everybody else.
    for (const QString& folder : folders) {
        if (folder == runtime.runtimeRoot)
            requireTrusted(QStringLiteral("runtime root"), folder, false);
        else if (folder == programFolder)
            requireTrusted(QStringLiteral("program folder"), folder, false);
        else
            requireTrusted(QStringLiteral("folder"), folder, true);
    }
    requireTrusted(role, path, false);
}

void VeskRuntimeLocator::requireTrusted(const QString& role, const QString& path, bool stickyIsEnough) const
{
    const std::optional<FileStatus> status = m_files->status(path);
    if (!status)
        throw VeskShellError::invalidManifest(QStringLiteral("%1 cannot be inspected at %2").arg(role, path));
    if (status->ownerId != 0 && status->ownerId != m_currentUserId)
        throw VeskShellError::invalidManifest(QStringLiteral("%1 belongs to another user at %2").arg(role, path));
    const bool sticky = (status->mode & S_ISVTX) != 0;
    // A group of the owner alone (a private group, where the usual umask is 002) adds nobody.
    const bool othersMayWrite
        = (status->mode & S_IWOTH) != 0
          || ((status->mode & S_IWGRP) != 0 && !m_isPrivateGroup(status->ownerId, status->groupId));
    if (othersMayWrite && !(stickyIsEnough && sticky))
        throw VeskShellError::invalidManifest(
            QStringLiteral("%1 is writable by group or others at %2").arg(role, path));
}

QString VeskRuntimeLocator::normalizedDirectoryPath(const QString& path) const
{
    const QString standard = QDir::cleanPath(m_files->resolvingSymlinks(path));
    if (standard.isEmpty())
        return QStringLiteral("/");
    if (standard == u"~" || standard.startsWith(u"~/"))
        return accountHomeFolder() + standard.mid(1);
    return standard;
}

QStringList VeskRuntimeLocator::ascendingDirectories(const QString& path) const
{
    QString current = normalizedDirectoryPath(path);
    QStringList result;
    QSet<QString> visited{current};
    for (;;) {
        result.append(current);
        if (current == u"/")
            break;
        const QString parent = parentPath(current);
        if (visited.contains(parent))
            break;
        visited.insert(parent);
        current = parent;
    }
    return result;
}

} // namespace vesk
