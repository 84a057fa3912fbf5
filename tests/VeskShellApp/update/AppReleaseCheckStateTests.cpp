/*
 * Tests determineAppReleaseCheckState, which compares the running build's metadata with a fetched
 * manifest. It first verifies the source: manifest location, schema, channel, version form and
 * artifact URLs. Only then does it compare build numbers, and it uses the version only to break a
 * tie. The helpers running() and genuine() build a matching pair from ReleaseChannelPolicy's
 * locations. Each parameterised case breaks one piece of that pair and expects the fixed
 * unverified message. The file also pins the description text of every state and when two states
 * are equal.
 */
#include "VeskShellApp/update/AppReleaseCheckState.h"
#include "VeskShellCore/update/ReleaseChannelPolicy.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Every unverifiable case must yield exactly this text, since states are compared by equality.
const QString unverified = QStringLiteral("Vesk couldn't verify this update source.");

// Reads metadata as the app would from its info dictionary. The manifest URL is added only when
// ReleaseChannelPolicy has a location for the channel, so an unknown channel gets none.
AppReleaseMetadata running(const char* version = "1.2.0", const char* build = "100",
                           const QString& channel = QStringLiteral("stable"))
{
    QVariantMap info{
        {"CFBundleShortVersionString", version}, {"CFBundleVersion", build}, {"VeskReleaseChannel", channel}};
    if (auto location = ReleaseChannelPolicy::manifestLocation(channel))
        info.insert("VeskReleaseManifestURL", *location);
    return AppReleaseMetadata::fromInfoDictionary(info);
}

// A genuine manifest of `channel` for the release.
AppReleaseManifest genuine(const QString& version, const QString& build, const QString& channel = "stable")
{
    // The appcast and every release file live under downloadRoot() plus the channel, with release
    // files under versions/<version>. For 1.3.0 the zip ends in /versions/1.3.0/ followed by the
    // file name. The refusal cases show the check compares these exact texts.
    const QString folder = ReleaseChannelPolicy::downloadRoot() + channel;
    const QString release = folder + "/versions/" + version;
    AppReleaseManifest manifest;
    manifest.schemaVersion = 1;
    manifest.channel = channel;
    manifest.version = version;
    manifest.buildVersion = build;
    manifest.appcastURL = folder + "/appcast.xml";
    manifest.releaseNotesURL = release + "/release-notes.html";
    // Artifact fields are url, sha256, size and signature, in the order the manifest tests use.
    // Only the URL is set here.
    manifest.artifacts.dmg = AppReleaseManifest::Artifact{release + "/Vesk-" + version + ".dmg", {}, {}, {}};
    manifest.artifacts.zip = AppReleaseManifest::Artifact{release + "/Vesk-" + version + ".zip", {}, {}, {}};
    return manifest;
}

TEST(DetermineAppReleaseCheckState, NewerBuildIsAvailableWhateverTheVersion)
{
    const auto current = running("1.2.0", "100");
    const auto latest = genuine("1.1.0", "101");
    // Build 101 beats 100 even though 1.1.0 is older than 1.2.0. The available payload pairs the
    // latest manifest with the running metadata.
    EXPECT_EQ(determineAppReleaseCheckState(current, latest), AppReleaseCheckState::available({latest, current}));
}

TEST(DetermineAppReleaseCheckState, OlderBuildIsCurrentWhateverTheVersion)
{
    const auto latest = genuine("2.0.0", "99");
    EXPECT_EQ(determineAppReleaseCheckState(running("1.2.0", "100"), latest), AppReleaseCheckState::current(latest));
}

TEST(DetermineAppReleaseCheckState, SameBuildFallsBackToTheVersion)
{
    const auto current = running("1.2.0", "100");
    const auto same = genuine("1.2.0", "100");
    // With equal builds the version decides: an equal 1.2.0 is current, while 1.2.1 is offered.
    EXPECT_EQ(determineAppReleaseCheckState(current, same), AppReleaseCheckState::current(same));
    const auto newer = genuine("1.2.1", "100");
    EXPECT_EQ(determineAppReleaseCheckState(current, newer), AppReleaseCheckState::available({newer, current}));
}

TEST(DetermineAppReleaseCheckState, BuildWithoutVersionKeysIsNeverOfferedANumberedRelease)
{
    // With no version keys, both version and build default to "Unknown". Such a build is reported
    // current rather than being offered 1.2.3.
    const auto current = AppReleaseMetadata::fromInfoDictionary(
        {{"VeskReleaseManifestURL", *ReleaseChannelPolicy::manifestLocation(u"stable")}});
    const auto latest = genuine("1.2.3", "123");
    EXPECT_EQ(determineAppReleaseCheckState(current, latest), AppReleaseCheckState::current(latest));
}

TEST(DetermineAppReleaseCheckState, BetaChannelVerifiesAgainstItsOwnLocations)
{
    // A beta install gets beta's manifest location, and the beta manifest's paths verify against
    // it.
    const auto current = running("1.2.3-beta.1", "100", "beta");
    const auto latest = genuine("1.2.3-beta.2", "101", "beta");
    EXPECT_EQ(determineAppReleaseCheckState(current, latest), AppReleaseCheckState::available({latest, current}));
}

// name becomes the test's name. change mutates the running metadata, the manifest, or both.
struct UnverifiedCase {
    const char* name;
    std::function<void(AppReleaseMetadata&, AppReleaseManifest&)> change;
};

class DetermineAppReleaseCheckStateRefuses : public ::testing::TestWithParam<UnverifiedCase> {};

TEST_P(DetermineAppReleaseCheckStateRefuses, EvenANewerRelease)
{
    AppReleaseMetadata current = running();
    AppReleaseManifest latest = genuine("1.3.0", "200");
    // The mutation is applied to an otherwise genuine pair, so each case fails on exactly one
    // check.
    GetParam().change(current, latest);
    EXPECT_EQ(determineAppReleaseCheckState(current, latest), AppReleaseCheckState::unavailable(unverified));
}

// Rebuilds the metadata through fromInfoDictionary, so the parsed URL and its text are derived
// together from the new text. Version, build and channel are kept.
void setManifestText(AppReleaseMetadata& metadata, const QString& text)
{
    metadata = AppReleaseMetadata::fromInfoDictionary({{"CFBundleShortVersionString", metadata.shortVersion},
                                                       {"CFBundleVersion", metadata.buildVersion},
                                                       {"VeskReleaseChannel", metadata.channel},
                                                       {"VeskReleaseManifestURL", text}});
}

// Besides the manifest-location cases, a case with a differently cased channel ("Stable") is
// refused, as is a zip URL that differs only by a trailing "?". Emptying all artifacts is refused
// too.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetermineAppReleaseCheckStateRefuses,
    ::testing::Values(
        UnverifiedCase{"schemaTwo", [](auto&, auto& m) { m.schemaVersion = 2; }},
        UnverifiedCase{"manifestOfAnotherChannel", [](auto&, auto& m) { m = genuine("1.3.0-beta.1", "200", "beta"); }},
        UnverifiedCase{"unsupportedInstalledChannel", [](auto& c, auto&) { c.channel = "Stable"; }},
        UnverifiedCase{"noManifestLocation",
                       [](auto& c, auto&) {
                           // Clearing both the parsed URL and its text models a build with no
                           // manifest location at all.
                           c.manifestURL.reset();
                           c.manifestURLText.reset();
                       }},
        UnverifiedCase{"manifestLocationWithTrailingSlash",
                       [](auto& c, auto&) { setManifestText(c, *c.manifestURLText + "/"); }},
        UnverifiedCase{"manifestLocationOnAnotherHost",
                       [](auto& c, auto&) { setManifestText(c, "https://mirror.example/macos/stable/latest.json"); }},
        // QUrl would call these two equal to the pinned location; the texts are not.
        UnverifiedCase{"manifestLocationHostInUpperCase",
                       [](auto& c, auto&) {
                           // The host comes from the parsed URL and is upper-cased only in the
                           // text.
                           const QString host = c.manifestURL->host();
                           setManifestText(c, c.manifestURLText->replace(host, host.toUpper()));
                       }},
        UnverifiedCase{"manifestLocationPercentEncoded",
                       [](auto& c, auto&) { setManifestText(c, c.manifestURLText->replace("latest", "%6Catest")); }},
        UnverifiedCase{"versionOffPattern",
                       [](auto&, auto& m) {
                           // A two-part version is refused, even though its paths are built the
                           // same way as a valid release's.
                           const auto renamed = genuine("1.3", "200");
                           m = renamed;
                       }},
        UnverifiedCase{"wrongZip", [](auto&, auto& m) { m.artifacts.zip->url += "?"; }},
        UnverifiedCase{"noArtifacts", [](auto&, auto& m) { m.artifacts = {}; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DetermineAppReleaseCheckState, ChecksTheSourceBeforeComparingVersions)
{
    // An older release from a wrong source is reported as unverifiable, not as current.
    AppReleaseManifest latest = genuine("1.0.0", "50");
    // Build 50 is older than 100 and would be current, but schema 2 alone must make the result
    // unverified.
    latest.schemaVersion = 2;
    EXPECT_EQ(determineAppReleaseCheckState(running(), latest), AppReleaseCheckState::unavailable(unverified));
}

TEST(AppReleaseCheckState, DescriptionNamesTheCaseAndPayload)
{
    const auto latest = genuine("1.3.0", "200");
    EXPECT_EQ(AppReleaseCheckState::idle().description(), "idle");
    EXPECT_EQ(AppReleaseCheckState::checking().description(), "checking");
    // A current state without a manifest prints "no manifest" in place of the release fields.
    EXPECT_EQ(AppReleaseCheckState::current().description(), "current(no manifest)");
    EXPECT_EQ(AppReleaseCheckState::current(latest).description(), "current(version=1.3.0 build=200 channel=stable)");
    // An available state prints the manifest's fields, then the running version and build.
    EXPECT_EQ(AppReleaseCheckState::available({latest, running()}).description(),
              "available(version=1.3.0 build=200 channel=stable running=1.2.0 runningBuild=100)");
    EXPECT_EQ(AppReleaseCheckState::unavailable(unverified).description(), "unavailable(" + unverified + ")");
    EXPECT_EQ(AppReleaseCheckState::failed("Update server returned HTTP 404.").description(),
              "failed(Update server returned HTTP 404.)");
}

TEST(AppReleaseCheckState, EqualityNeedsTheSameCaseAndPayload)
{
    // A default-constructed state equals idle.
    EXPECT_EQ(AppReleaseCheckState(), AppReleaseCheckState::idle());
    EXPECT_NE(AppReleaseCheckState::failed("a"), AppReleaseCheckState::unavailable("a"));
    EXPECT_NE(AppReleaseCheckState::failed("a"), AppReleaseCheckState::failed("b"));
    // A current state with a manifest differs from one without.
    EXPECT_NE(AppReleaseCheckState::current(), AppReleaseCheckState::current(genuine("1.3.0", "200")));
}

} // namespace
