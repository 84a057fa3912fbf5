/*
 * Resolves the broker executable by building an ordered list of candidate paths, skipping a
 * duplicate sibling, and returning the first one FileAccess reports as executable. When none
 * qualifies, the whole list goes into the thrown error.
 */
#include "VeskShellCore/broker/VeskCapabilityBrokerLocator.h"

#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/base/VeskShellError.h"

#include <QFileInfo>

namespace vesk {

QString VeskCapabilityBrokerLocator::resolve(const FileAccess& files, const QProcessEnvironment& environment,
                                             std::optional<bool> preferBundledResources, const Bundle& bundle)
{
    const bool inAppBundle = QFileInfo(bundle.bundlePath()).suffix() == u"app";
    // An explicit preference wins. Otherwise VESK_SHELL_ALLOW_ENV_OVERRIDE set to "1" puts the
    // environment path first; without it, the bundle copy comes first only inside an ".app".
    const bool bundleFirst = preferBundledResources.value_or(
        environment.value(QStringLiteral("VESK_SHELL_ALLOW_ENV_OVERRIDE")) == u"1" ? false : inAppBundle);
    const std::optional<QString> explicitPath
        = text::trimmedOrAbsent(environment.value(QStringLiteral("VESK_CAPABILITY_BROKER")));
    const std::optional<QString> bundled
        = inAppBundle ? std::optional(bundle.bundlePath() + QStringLiteral("/Contents/Helpers/VeskCapabilityBroker"))
                      : std::nullopt;

    QStringList candidates;
    for (const std::optional<QString>& candidate :
         bundleFirst ? std::array{bundled, explicitPath} : std::array{explicitPath, bundled}) {
        if (candidate)
            candidates.append(*candidate);
    }
    // The sibling is added only when not already listed, for example when VESK_CAPABILITY_BROKER
    // names that same path.
    if (!bundle.executablePath().isEmpty()) {
        const QString sibling = QFileInfo(bundle.executablePath()).path() + QStringLiteral("/VeskCapabilityBroker");
        if (!candidates.contains(sibling))
            candidates.append(sibling);
    }
    for (const QString& candidate : candidates) {
        if (files.isExecutableFile(candidate))
            return candidate;
    }
    throw VeskShellError::capabilityBrokerNotFound(candidates);
}

} // namespace vesk
