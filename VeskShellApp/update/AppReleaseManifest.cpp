/*
 * Decodes a release manifest from JSON and picks where to send a user to download the release.
 */
#include "VeskShellApp/update/AppReleaseManifest.h"

#include "VeskShellApp/update/AppReleaseMetadata.h"

namespace vesk {

AppReleaseManifest AppReleaseManifest::decode(const QByteArray& document)
{
    return json::decodeDocument<AppReleaseManifest>(document);
}

std::optional<QUrl> AppReleaseManifest::preferredDownloadURL() const
{
    // The disk image is tried before the zip; an artifact whose URL text does not parse is skipped
    // rather than ending the search.
    for (const auto& artifact : {artifacts.dmg, artifacts.zip}) {
        if (!artifact)
            continue;
        if (auto url = parseReleaseURL(artifact->url))
            return url;
    }
    // Reached only when neither artifact gives a URL; a website text that does not parse yields
    // none.
    if (websiteURL)
        return parseReleaseURL(*websiteURL);
    return std::nullopt;
}

} // namespace vesk
