#pragma once

// Which release channels exist, where each channel's documents and archives live on the
// release download server, and what a release manifest must name to count as a genuine
// release of the installed build's channel. Locations are pinned to the build's download
// server on purpose: they are the safety of the release check, so nothing overrides them at
// run time. Every comparison is of plain texts, character for character (no URL
// normalisation), so a location in another case, scheme or encoding is refused.

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace vesk::ReleaseChannelPolicy {

inline constexpr QStringView stable = u"stable";
inline constexpr QStringView beta = u"beta";

// "https://" + the build's download host + "/macos/", ending in a slash.
QString downloadRoot();

// Exactly "stable" or "beta": case matters and nothing is trimmed.
bool isSupported(QStringView channel);

bool manifestMatchesInstalledChannel(QStringView installedChannel, QStringView manifestChannel);

// The channel's "latest.json" as text, and as a URL; none for an unsupported channel. The
// release check compares the text, never the parsed URL.
std::optional<QString> manifestLocation(QStringView channel);
std::optional<QUrl> manifestURL(QStringView channel);

// The channel's "appcast.xml"; the same text a manifest must give as its appcast location.
std::optional<QUrl> glintFeedURL(QStringView channel);

// The manifest describes a release of the installed channel whose version fits the
// channel's pattern and whose four locations are exactly the expected ones.
bool manifestPayloadMatchesInstalledChannel(QStringView installedChannel, QStringView manifestChannel,
                                            const QString& version, const std::optional<QString>& appcastURL,
                                            const std::optional<QString>& releaseNotesURL,
                                            const std::optional<QString>& dmgURL, const std::optional<QString>& zipURL);

} // namespace vesk::ReleaseChannelPolicy
