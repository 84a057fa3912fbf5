#pragma once

#include "VeskShellCore/base/Json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

// What the release download server says about the newest release of a channel ("latest.json").
// Decoded only, never written. A decoded manifest is not yet trusted: the release check
// verifies it against the channel policy before anything is offered.
struct AppReleaseManifest {
    struct Artifact {
        QString url;
        // Carried, not verified by the release check.
        std::optional<QString> sha256;
        std::optional<qint64> size;
        std::optional<QString> glintEdSignature;

        static constexpr auto jsonMembers()
        {
            using T = Artifact;
            return std::tuple{json::member(u"url", &T::url), json::member(u"sha256", &T::sha256),
                              json::member(u"size", &T::size),
                              json::member(u"glint_ed_signature", &T::glintEdSignature)};
        }
        VESK_JSON_KEYED_RECORD(Artifact)
    };

    struct Artifacts {
        std::optional<Artifact> dmg;
        std::optional<Artifact> zip;

        VESK_JSON_RECORD(Artifacts, dmg, zip)
    };

    qint64 schemaVersion = 0;
    QString channel;
    QString version;
    QString buildVersion;
    std::optional<QString> publishedAt;
    std::optional<QString> websiteURL;
    std::optional<QString> appcastURL;
    std::optional<QString> releaseNotesURL;
    std::optional<QString> minimumSystemVersion;
    Artifacts artifacts;

    // The release server's keys are snake case. Unknown keys are ignored; a required key
    // missing or null, or any value of the wrong type, fails the whole document.
    static constexpr auto jsonMembers()
    {
        using T = AppReleaseManifest;
        return std::tuple{json::member(u"schema_version", &T::schemaVersion),
                          json::member(u"channel", &T::channel),
                          json::member(u"version", &T::version),
                          json::member(u"build_version", &T::buildVersion),
                          json::member(u"published_at", &T::publishedAt),
                          json::member(u"website_url", &T::websiteURL),
                          json::member(u"appcast_url", &T::appcastURL),
                          json::member(u"release_notes_url", &T::releaseNotesURL),
                          json::member(u"minimum_system_version", &T::minimumSystemVersion),
                          json::member(u"artifacts", &T::artifacts)};
    }
    // The application never publishes a manifest; tests write their documents with toJson().
    VESK_JSON_KEYED_RECORD(AppReleaseManifest)
    // Throws DecodingError (naming the key, never the value) for anything but one manifest.
    static AppReleaseManifest decode(const QByteArray& document);

    // The file a user is sent to when the update cannot happen in place: the disk image, else
    // the zip archive, else the website, skipping texts that do not parse (taken untrimmed).
    std::optional<QUrl> preferredDownloadURL() const;
};

} // namespace vesk
