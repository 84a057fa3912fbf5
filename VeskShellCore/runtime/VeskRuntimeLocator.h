#pragma once

#include "VeskShellCore/runtime/VeskRuntimeDescriptor.h"
#include "VeskShellCore/system/AccountHome.h"
#include "VeskShellCore/system/Bundle.h"
#include "VeskShellCore/system/FileAccess.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace vesk {

// Finds the packaged runtime's manifest among a fixed list of candidates and validates it.
//
// Candidates, in order: the file named by VESK_RUNTIME_MANIFEST and the bundle's
// Resources/vesk-runtime/manifest.json (the bundle's first when running from an .app,
// unless VESK_SHELL_ALLOW_ENV_OVERRIDE is "1"), then .build/vesk-runtime/manifest.json in
// the working folder and each of its parents. The first that exists is used or refused;
// no later candidate is tried. The descriptor names the real paths, links resolved, that
// were checked; the programs must be run there. Throws VeskShellError (or FileError when the manifest
// cannot be read).
class VeskRuntimeLocator {
public:
    // Whether a group is the private group of a user (isPrivateGroupOf).
    using PrivateGroupCheck = std::function<bool(uint userId, uint groupId)>;

    explicit VeskRuntimeLocator(std::shared_ptr<const FileAccess> files = std::make_shared<FileAccess>(),
                                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                                QString currentDirectory = QDir::currentPath(), Bundle bundle = Bundle::main(),
                                uint currentUserId = ::geteuid(), PrivateGroupCheck isPrivateGroup = isPrivateGroupOf);

    // `preferBundledResources`, when given, decides whether the bundle's manifest comes
    // before the one named by the environment.
    VeskRuntimeDescriptor resolve(std::optional<bool> preferBundledResources = std::nullopt) const;

private:
    bool shouldPreferBundledResources(std::optional<bool> preferBundledResources) const;
    VeskRuntimeDescriptor descriptor(VeskRuntimeDescriptor::Source source, const QString& manifestPath) const;
    // `path` and every folder from "/" down to it.
    void requireTrustedDownTo(const QString& role, const QString& path, const VeskRuntimeDescriptor& runtime) const;
    void requireTrusted(const QString& role, const QString& path, bool stickyIsEnough) const;
    QString normalizedDirectoryPath(const QString& path) const;
    QStringList ascendingDirectories(const QString& path) const;

    std::shared_ptr<const FileAccess> m_files;
    QProcessEnvironment m_environment;
    QString m_currentDirectory;
    Bundle m_bundle;
    uint m_currentUserId;
    PrivateGroupCheck m_isPrivateGroup;
};

} // namespace vesk
