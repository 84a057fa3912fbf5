/*
 * Reads the running build's release details from the bundle's info dictionary, substituting
 * defaults for absent keys, and parses release URLs strictly.
 */
#include "VeskShellApp/update/AppReleaseMetadata.h"

#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/system/Bundle.h"

namespace vesk {

std::optional<QString> infoText(const QVariantMap& info, const QString& key)
{
    const QVariant value = info.value(key);
    // An absent key or a non-string value yields none; only string values are passed through
    // text::trimmedOrAbsent.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return text::trimmedOrAbsent(value.toString());
}

std::optional<QUrl> parseReleaseURL(const QString& text)
{
    // Empty text yields none. StrictMode makes QUrl reject malformed text instead of correcting
    // it.
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

AppReleaseMetadata AppReleaseMetadata::fromInfoDictionary(const QVariantMap& info)
{
    AppReleaseMetadata metadata;
    metadata.shortVersion
        = infoText(info, QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("Unknown"));
    // The build falls back to the short version, which is itself Unknown when absent, so both can
    // read Unknown.
    metadata.buildVersion = infoText(info, QStringLiteral("CFBundleVersion")).value_or(metadata.shortVersion);
    metadata.channel = infoText(info, QStringLiteral("VeskReleaseChannel")).value_or(QStringLiteral("stable"));
    if (auto website = infoText(info, QStringLiteral("VeskWebsiteURL")))
        metadata.websiteURL = parseReleaseURL(*website);
    if (auto manifest = infoText(info, QStringLiteral("VeskReleaseManifestURL"))) {
        metadata.manifestURL = parseReleaseURL(*manifest);
        // The raw text is kept only when it parses, so isGenuine compares the exact text the
        // bundle gave.
        if (metadata.manifestURL)
            metadata.manifestURLText = *manifest;
    }
    return metadata;
}

AppReleaseMetadata AppReleaseMetadata::current()
{
    return fromInfoDictionary(Bundle::main().infoDictionary());
}

} // namespace vesk
