#pragma once

#include "VeskShellCore/base/Json.h"

#include <QString>

namespace vesk {

// Where the packaged assistant runtime lies and which of its programs to run.
struct VeskRuntimeDescriptor {
    // Which candidate the manifest came from.
    enum class Source { explicitEnvironment, bundledResource, repoBuild };

    Source source{};
    QString manifestPath; // as given to forManifest: the located runtime's real path
    QString runtimeRoot;  // the manifest's folder
    QString daemonPath;
    QString agentPath;
    QString bootstrapCLIPath; // the daemon: `bootstrap` command lines run through it
    QString settingsCLIPath;  // the daemon: `settings` command lines run through it
    QString launcherPath;     // never required to exist

    // The descriptor of the runtime whose manifest lies at `manifestPath`; the program
    // paths follow from the manifest's folder.
    static VeskRuntimeDescriptor forManifest(Source source, const QString& manifestPath);

    QString sourceLabel() const;

    friend bool operator==(const VeskRuntimeDescriptor&, const VeskRuntimeDescriptor&) = default;
};

template <>
struct EnumStrings<VeskRuntimeDescriptor::Source> {
    static constexpr std::string_view typeName = "VeskRuntimeDescriptor.Source";
    static constexpr std::array<std::pair<VeskRuntimeDescriptor::Source, std::string_view>, 3> entries{{
        {VeskRuntimeDescriptor::Source::explicitEnvironment, "env"},
        {VeskRuntimeDescriptor::Source::bundledResource, "bundle"},
        {VeskRuntimeDescriptor::Source::repoBuild, "repo"},
    }};
};

} // namespace vesk
