/*
 * Derives every channel location from downloadRoot, whose host the build fixes, and checks a
 * release manifest against those locations. The layout is the root plus the channel, then
 * "/latest.json", "/appcast.xml", and "/versions/<version>/" for the release notes and both
 * archives. The payload check runs in order: both channels supported and equal, the version
 * fitting the channel's pattern, then all four locations equal as exact strings.
 */
#include "VeskShellCore/update/ReleaseChannelPolicy.h"

#include <QRegularExpression>

#ifndef VESK_RELEASE_DOWNLOAD_HOST
#error "VESK_RELEASE_DOWNLOAD_HOST comes from the build settings"
#endif

namespace vesk::ReleaseChannelPolicy {

namespace {

QString channelFolder(QStringView channel)
{
    return downloadRoot() + channel.toString();
}

QString versionFolder(QStringView channel, const QString& version)
{
    return channelFolder(channel) + QStringLiteral("/versions/") + version;
}

QString feedLocation(QStringView channel)
{
    return channelFolder(channel) + QStringLiteral("/appcast.xml");
}

// Anchored at both ends and searched without options, so the whole text must match; as in
// ICU's syntax, `$` also matches just before one final line break.
bool versionMatchesChannel(QStringView channel, const QString& version)
{
    // Stable takes "1.2.3". Beta takes "1.2.3-beta.4", whose beta number has no leading zero, so
    // "-beta.0" and "-beta.01" fail.
    static const QRegularExpression stablePattern(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+$"));
    static const QRegularExpression betaPattern(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+-beta\\.[1-9][0-9]*$"));
    // Any channel other than stable gets the beta pattern; the caller reaches this only after both
    // channels have been checked as supported.
    const QRegularExpression& pattern = channel == stable ? stablePattern : betaPattern;
    return pattern.match(version).hasMatch();
}

bool isExactly(const std::optional<QString>& given, const QString& expected)
{
    return given && *given == expected;
}

} // namespace

QString downloadRoot()
{
    // Adjacent string literals join at compile time, so the host cannot change at run time.
    return QStringLiteral("https://" VESK_RELEASE_DOWNLOAD_HOST "/macos/");
}

bool isSupported(QStringView channel)
{
    return channel == stable || channel == beta;
}

bool manifestMatchesInstalledChannel(QStringView installedChannel, QStringView manifestChannel)
{
    // Unsupported channels fail even when they are equal, so "nightly" against "nightly" is false.
    return isSupported(installedChannel) && isSupported(manifestChannel) && installedChannel == manifestChannel;
}

std::optional<QString> manifestLocation(QStringView channel)
{
    if (!isSupported(channel))
        return std::nullopt;
    return channelFolder(channel) + QStringLiteral("/latest.json");
}

std::optional<QUrl> manifestURL(QStringView channel)
{
    if (auto location = manifestLocation(channel))
        return QUrl(*location, QUrl::StrictMode);
    return std::nullopt;
}

std::optional<QUrl> glintFeedURL(QStringView channel)
{
    if (!isSupported(channel))
        return std::nullopt;
    return QUrl(feedLocation(channel), QUrl::StrictMode);
}

bool manifestPayloadMatchesInstalledChannel(QStringView installedChannel, QStringView manifestChannel,
                                            const QString& version, const std::optional<QString>& appcastURL,
                                            const std::optional<QString>& releaseNotesURL,
                                            const std::optional<QString>& dmgURL, const std::optional<QString>& zipURL)
{
    if (!manifestMatchesInstalledChannel(installedChannel, manifestChannel))
        return false;
    if (!versionMatchesChannel(installedChannel, version))
        return false;
    // For beta and "1.2.0-beta.3", the dmg must be the root plus
    // "beta/versions/1.2.0-beta.3/Vesk-1.2.0-beta.3.dmg".
    const QString release = versionFolder(installedChannel, version);
    // An absent location fails isExactly, so all four must be present.
    return isExactly(appcastURL, feedLocation(installedChannel))
           && isExactly(releaseNotesURL, release + QStringLiteral("/release-notes.html"))
           && isExactly(dmgURL, release + QStringLiteral("/Vesk-") + version + QStringLiteral(".dmg"))
           && isExactly(zipURL, release + QStringLiteral("/Vesk-") + version + QStringLiteral(".zip"));
}

} // namespace vesk::ReleaseChannelPolicy
