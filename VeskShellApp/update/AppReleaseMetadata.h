#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace vesk {

// What the running build says about itself in its Info dictionary: version, build number,
// release channel, the product website and where its release manifest lives.
struct AppReleaseMetadata {
    // "Unknown" when the Info dictionary gives none.
    QString shortVersion;
    // The resolved shortVersion when the Info dictionary gives none.
    QString buildVersion;
    // "stable" when the Info dictionary gives none; whether it is supported is the channel
    // policy's question.
    QString channel;
    std::optional<QUrl> websiteURL;
    // None: the build offers no release checks.
    std::optional<QUrl> manifestURL;
    // The trimmed text that manifestURL was parsed from. The release check compares this text
    // with the channel's pinned location, because QUrl lower-cases the host and re-encodes,
    // which would let through a location that differs from the pinned one. A value built by
    // hand without it fails that comparison.
    std::optional<QString> manifestURLText;

    // Only text values count (any other type is a missing key); texts are trimmed of white
    // space and line breaks, and one that is empty after that is missing too.
    static AppReleaseMetadata fromInfoDictionary(const QVariantMap& info);
    // The main bundle's; never fails.
    static AppReleaseMetadata current();

    friend bool operator==(const AppReleaseMetadata&, const AppReleaseMetadata&) = default;
};

// An Info entry as a trimmed text; absent when it is missing, not a text, or blank.
std::optional<QString> infoText(const QVariantMap& info, const QString& key);

// A URL is a non-empty text that QUrl accepts in strict mode, taken as it stands (so a text
// with an embedded space does not parse).
std::optional<QUrl> parseReleaseURL(const QString& text);

} // namespace vesk
