/*
 * Checks the rules that tie a release manifest to the installed channel. Only the exact names
 * stable and beta are supported, and each maps to fixed manifest and feed URLs under one HTTPS
 * download root. A manifest payload is accepted only when its channel matches the installed one,
 * its version fits that channel's pattern, and its appcast, notes, disk image and zip locations
 * equal the expected texts exactly. Payload starts as a valid stable 1.2.3 manifest, and each test
 * alters one piece of it. betaPayload builds consistent locations for a given beta version, so a
 * refusal can be traced to the version rather than the paths.
 */
#include "VeskShellCore/update/ReleaseChannelPolicy.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

QString root()
{
    return ReleaseChannelPolicy::downloadRoot();
}

// The four locations of a genuine stable 1.2.3 manifest, each replaceable.
struct Payload {
    QString channel = QStringLiteral("stable");
    QString version = QStringLiteral("1.2.3");
    // The locations are optional so a test can drop one; a missing location makes the payload
    // refused.
    std::optional<QString> appcast = root() + "stable/appcast.xml";
    std::optional<QString> notes = root() + "stable/versions/1.2.3/release-notes.html";
    std::optional<QString> dmg = root() + "stable/versions/1.2.3/Vesk-1.2.3.dmg";
    std::optional<QString> zip = root() + "stable/versions/1.2.3/Vesk-1.2.3.zip";

    bool matches(const QString& installed = QStringLiteral("stable")) const
    {
        return ReleaseChannelPolicy::manifestPayloadMatchesInstalledChannel(installed, channel, version, appcast, notes,
                                                                            dmg, zip);
    }
};

Payload betaPayload(const QString& version)
{
    Payload payload;
    payload.channel = QStringLiteral("beta");
    payload.version = version;
    // All three release files sit in root + "beta/versions/<version>/", and the disk image and zip
    // names embed the same version.
    const QString release = root() + "beta/versions/" + version;
    payload.appcast = root() + "beta/appcast.xml";
    payload.notes = release + "/release-notes.html";
    payload.dmg = release + "/Vesk-" + version + ".dmg";
    payload.zip = release + "/Vesk-" + version + ".zip";
    return payload;
}

} // namespace

TEST(ReleaseChannelPolicy, DownloadRootIsAnHttpsFolderOnTheBuildsHost)
{
    EXPECT_TRUE(root().startsWith(u"https://"));
    // Every channel URL is built by appending to this root, so it must end with a slash.
    EXPECT_TRUE(root().endsWith(u"/macos/"));
}

TEST(ReleaseChannelPolicy, SupportsExactlyStableAndBeta)
{
    for (const char* name : {"stable", "beta"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ReleaseChannelPolicy::isSupported(QString::fromUtf8(name)));
        EXPECT_TRUE(
            ReleaseChannelPolicy::manifestMatchesInstalledChannel(QString::fromUtf8(name), QString::fromUtf8(name)));
        EXPECT_EQ(ReleaseChannelPolicy::manifestURL(QString::fromUtf8(name)),
                  QUrl(root() + QString::fromUtf8(name) + "/latest.json"));
        EXPECT_EQ(ReleaseChannelPolicy::glintFeedURL(QString::fromUtf8(name)),
                  QUrl(root() + QString::fromUtf8(name) + "/appcast.xml"));
    }
    // Channel names match exactly. Changed case, surrounding spaces, empty or unknown names are
    // unsupported and yield no URLs, and even a self-consistent payload under such a name fails.
    for (const char* name : {"Stable", "BETA", " stable", "stable ", "", "nightly"}) {
        SCOPED_TRACE(name);
        const QString channel = QString::fromUtf8(name);
        EXPECT_FALSE(ReleaseChannelPolicy::isSupported(channel));
        EXPECT_EQ(ReleaseChannelPolicy::manifestURL(channel), std::nullopt);
        EXPECT_EQ(ReleaseChannelPolicy::manifestLocation(channel), std::nullopt);
        EXPECT_EQ(ReleaseChannelPolicy::glintFeedURL(channel), std::nullopt);
        EXPECT_FALSE(ReleaseChannelPolicy::manifestMatchesInstalledChannel(channel, channel));
        Payload payload;
        payload.channel = channel;
        EXPECT_FALSE(payload.matches(channel));
    }
}

TEST(ReleaseChannelPolicy, ChannelsMustAgree)
{
    EXPECT_FALSE(ReleaseChannelPolicy::manifestMatchesInstalledChannel(u"stable", u"beta"));
    EXPECT_FALSE(ReleaseChannelPolicy::manifestMatchesInstalledChannel(u"beta", u"stable"));
    EXPECT_FALSE(Payload().matches(QStringLiteral("beta")));
    EXPECT_FALSE(betaPayload(QStringLiteral("1.2.3-beta.1")).matches(QStringLiteral("stable")));
}

TEST(ReleaseChannelPolicy, VersionsFollowTheInstalledChannelsPattern)
{
    // `$` also matches before a final line break, as in ICU's syntax.
    for (const char* version : {"1.2.3", "10.0.12", "01.2.3", "1.2.3\n"}) {
        Payload payload;
        payload.version = QString::fromUtf8(version);
        const QString release = root() + "stable/versions/" + payload.version;
        payload.notes = release + "/release-notes.html";
        payload.dmg = release + "/Vesk-" + payload.version + ".dmg";
        payload.zip = release + "/Vesk-" + payload.version + ".zip";
        EXPECT_TRUE(payload.matches()) << version;
    }
    // Each refused version gets stable locations built from that same version, so only the pattern
    // rejects it: too few or too many groups, a prefix, a prerelease suffix, a leading space, or a
    // full-width digit.
    for (const char* version : {"1.2", "1.2.3.4", "v1.2.3", "1.2.3-beta.1", "1.2.3\n\n", " 1.2.3", "１.2.3"}) {
        Payload payload = betaPayload(QString::fromUtf8(version));
        payload.channel = QStringLiteral("stable");
        const QString release = root() + "stable/versions/" + payload.version;
        payload.appcast = root() + "stable/appcast.xml";
        payload.notes = release + "/release-notes.html";
        payload.dmg = release + "/Vesk-" + payload.version + ".dmg";
        payload.zip = release + "/Vesk-" + payload.version + ".zip";
        EXPECT_FALSE(payload.matches()) << version;
    }
    // Beta needs a "-beta.N" suffix where N is a positive number without a leading zero, so
    // beta.10 passes, while beta.0, beta.01, a missing number, "Beta" and a plain version fail.
    for (const char* version : {"1.2.3-beta.1", "1.2.3-beta.10"})
        EXPECT_TRUE(betaPayload(QString::fromUtf8(version)).matches(QStringLiteral("beta"))) << version;
    for (const char* version :
         {"1.2.3-beta.0", "1.2.3-beta.01", "1.2.3-beta", "1.2.3", "1.2.3-Beta.1", "1.2.3-beta.1\n\n"})
        EXPECT_FALSE(betaPayload(QString::fromUtf8(version)).matches(QStringLiteral("beta"))) << version;
}

TEST(ReleaseChannelPolicy, ExpectedLocationsAreTheDocumentedTexts)
{
    EXPECT_TRUE(Payload().matches());
    // The manifest location is the channel folder plus "latest.json", while the feed sits in the
    // channel folder rather than under a version.
    EXPECT_EQ(ReleaseChannelPolicy::manifestLocation(u"stable"), root() + "stable/latest.json");
    // The feed belongs to the channel, not to a version.
    EXPECT_FALSE(ReleaseChannelPolicy::glintFeedURL(u"stable")->toString().contains(u"/versions/"));
}

struct WrongLocationCase {
    const char* name;
    std::function<void(Payload&)> change;
};

// Each parameter changes one location of an otherwise valid stable payload. Locations are compared
// as exact text, so changed case, percent-encoding, plain http, a trailing slash, a version-scoped
// appcast, another version's file, swapped zip and disk image, or a missing entry are all refused.
class ReleaseChannelPolicyWrongLocation : public ::testing::TestWithParam<WrongLocationCase> {};

TEST_P(ReleaseChannelPolicyWrongLocation, IsRefused)
{
    Payload payload;
    GetParam().change(payload);
    EXPECT_FALSE(payload.matches());
}

// Rewrites an optional location in place; it dereferences the optional, so it is applied only to
// locations that are present.
const auto replace = [](const char* from, const char* to) {
    return [=](std::optional<QString>& location) { location = location->replace(from, to); };
};

// Each generated test takes its name from the case's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseChannelPolicyWrongLocation,
    ::testing::Values(
        WrongLocationCase{"noZip", [](Payload& p) { p.zip.reset(); }},
        WrongLocationCase{"noAppcast", [](Payload& p) { p.appcast.reset(); }},
        WrongLocationCase{"notesWithTrailingSlash", [](Payload& p) { *p.notes += '/'; }},
        WrongLocationCase{"notesOverPlainHttp", [](Payload& p) { replace("https:", "http:")(p.notes); }},
        WrongLocationCase{"dmgInUpperCase", [](Payload& p) { replace("Vesk-", "VESK-")(p.dmg); }},
        WrongLocationCase{"hostInUpperCase", [](Payload& p) { *p.appcast = p.appcast->toUpper(); }},
        WrongLocationCase{"zipPercentEncoded", [](Payload& p) { replace("Vesk-", "Vesk%2D")(p.zip); }},
        WrongLocationCase{"appcastOfAVersion",
                          [](Payload& p) { replace("stable/appcast", "stable/versions/1.2.3/appcast")(p.appcast); }},
        WrongLocationCase{"dmgOfAnotherVersion", [](Payload& p) { replace("1.2.3.dmg", "1.2.4.dmg")(p.dmg); }},
        WrongLocationCase{"zipAndDmgSwapped", [](Payload& p) { std::swap(p.zip, p.dmg); }}),
    [](const auto& info) { return std::string(info.param.name); });
