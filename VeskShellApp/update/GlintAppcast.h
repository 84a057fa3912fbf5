#pragma once

#include "VeskShellApp/update/GlintUpdater.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

namespace vesk {

// The release feed: RSS 2.0 whose items carry our elements in the namespace "urn:vesk:glint":
//
//   <item>
//     <glint:displayVersion>1.2.0</glint:displayVersion>
//     <glint:build>120</glint:build>
//     <glint:releaseNotesURL>https://…/notes.html</glint:releaseNotesURL>   (optional)
//     <glint:informationURL>https://…</glint:informationURL>   (optional: a release to read about)
//     <enclosure url="https://…/Vesk-1.2.0.tar.gz" length="123" glint:ed25519="<base64>"/>
//   </item>
//
// The feed itself is not signed, so every link in it must pass isAllowedURL.
struct GlintAppcastEntry {
    GlintAppcastItem item;
    // Absent for an information-only release.
    std::optional<QUrl> archiveURL;
    quint64 archiveLength = 0;
    // Empty when the feed gives none or a malformed one.
    QByteArray signature;
    // Whether the feed gave one, well-formed or not.
    bool signatureGiven = false;

    friend bool operator==(const GlintAppcastEntry&, const GlintAppcastEntry&) = default;
};

namespace GlintAppcast {

inline constexpr qsizetype maximumFeedSize = 1024 * 1024;
// No release comes near this; a feed announcing more is not believed, as a download that
// large would only fill the disk.
inline constexpr quint64 maximumArchiveLength = quint64(1024) * 1024 * 1024;
inline constexpr QStringView glintNamespace = u"urn:vesk:glint";

// https anywhere; plain http only to 127.0.0.1 or ::1, for tests on this machine.
bool isAllowedURL(const QUrl& url);

// The feed's usable releases in feed order. An item missing a version or a build, with a
// link that is not allowed, or (unless information-only) without an enclosure with an allowed
// url and a positive length is left out; `leftOutBuilds`, when given, receives the builds
// such items named. Throws Error when the document is not an RSS feed.
QList<GlintAppcastEntry> parse(const QByteArray& feed, QStringList* leftOutBuilds = nullptr);

// The newest release by build, when it is newer than `runningBuild`.
std::optional<GlintAppcastEntry> newestUpdate(const QList<GlintAppcastEntry>& entries, const QString& runningBuild);

} // namespace GlintAppcast

} // namespace vesk
