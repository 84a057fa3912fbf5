/*
 * Tests AppReleaseMetadata::fromInfoDictionary. Text values are trimmed, and blank or non-text
 * values count as missing. Version and build default to "Unknown", and a missing build takes the
 * version. The channel defaults to "stable" and keeps its case. URLs that do not parse are
 * dropped. The manifest location is kept both as a parsed QUrl and as its trimmed text, so the
 * release check can compare the exact text. current() must read the running bundle without leaving
 * any field empty.
 */
#include "VeskShellApp/update/AppReleaseMetadata.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

struct MetadataCase {
    const char* name;
    QVariantMap info;
    AppReleaseMetadata expected;
};

// Supplying a manifest sets the parsed URL and its text together, as the reader is expected to.
AppReleaseMetadata metadata(const char* shortVersion, const char* buildVersion, const char* channel,
                            std::optional<QUrl> website = std::nullopt, std::optional<QString> manifest = std::nullopt)
{
    AppReleaseMetadata result;
    result.shortVersion = QString::fromUtf8(shortVersion);
    result.buildVersion = QString::fromUtf8(buildVersion);
    result.channel = QString::fromUtf8(channel);
    result.websiteURL = std::move(website);
    if (manifest) {
        result.manifestURL = QUrl(*manifest);
        result.manifestURLText = manifest;
    }
    return result;
}

class AppReleaseMetadataFromInfo : public ::testing::TestWithParam<MetadataCase> {};

TEST_P(AppReleaseMetadataFromInfo, ReadsWithDefaults)
{
    EXPECT_EQ(AppReleaseMetadata::fromInfoDictionary(GetParam().info), GetParam().expected);
}

// The trimmed form of the location. The "everything" case wraps it in whitespace.
const QString manifestText = QStringLiteral("https://releases.example/macos/stable/latest.json");

// In "everything" every value carries stray whitespace that must be trimmed. A blank build takes
// the version, giving 1.2.0 twice. Integers, booleans and lists count as missing. A URL with a
// space or a bad escape leaves both manifest fields empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppReleaseMetadataFromInfo,
    ::testing::Values(
        MetadataCase{"empty", {}, metadata("Unknown", "Unknown", "stable")},
        MetadataCase{"everything",
                     {{"CFBundleShortVersionString", " 1.2.0 "},
                      {"CFBundleVersion", "100\n"},
                      {"VeskReleaseChannel", "\tbeta\n"},
                      {"VeskWebsiteURL", " https://vesk.example/ "},
                      {"VeskReleaseManifestURL", "\n" + manifestText + " "}},
                     metadata("1.2.0", "100", "beta", QUrl("https://vesk.example/"), manifestText)},
        MetadataCase{"blankBuildTakesTheVersion",
                     {{"CFBundleShortVersionString", "1.2.0"}, {"CFBundleVersion", "   "}},
                     metadata("1.2.0", "1.2.0", "stable")},
        MetadataCase{"blankEverything",
                     {{"CFBundleShortVersionString", " \n"},
                      {"CFBundleVersion", ""},
                      {"VeskReleaseChannel", " "},
                      {"VeskWebsiteURL", "\t"},
                      {"VeskReleaseManifestURL", ""}},
                     metadata("Unknown", "Unknown", "stable")},
        // An <integer> or any other value that is not text counts as missing.
        MetadataCase{"notText",
                     {{"CFBundleShortVersionString", qint64(3)},
                      {"CFBundleVersion", qint64(100)},
                      {"VeskReleaseChannel", qint64(1)},
                      {"VeskWebsiteURL", true},
                      {"VeskReleaseManifestURL", QVariantList{manifestText}}},
                     metadata("Unknown", "Unknown", "stable")},
        MetadataCase{"channelCaseKept", {{"VeskReleaseChannel", "Beta"}}, metadata("Unknown", "Unknown", "Beta")},
        MetadataCase{"urlsThatDoNotParse",
                     {{"VeskWebsiteURL", "https://vesk.example/a page"},
                      {"VeskReleaseManifestURL", "https://exa mple/latest.json"}},
                     metadata("Unknown", "Unknown", "stable")},
        MetadataCase{"urlWithABadEscape",
                     {{"VeskReleaseManifestURL", "https://releases.example/%zz"}},
                     metadata("Unknown", "Unknown", "stable")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppReleaseMetadata, KeepsTheManifestTextAsWritten)
{
    // QUrl lower-cases the host; the kept text does not, so the release check sees the difference.
    const auto read = AppReleaseMetadata::fromInfoDictionary(
        {{"VeskReleaseManifestURL", "https://Releases.Example/macos/stable/latest.json"}});
    // Stops if parsing failed, so the text comparison below only runs on a parsed location.
    ASSERT_TRUE(read.manifestURL);
    EXPECT_EQ(read.manifestURLText, QStringLiteral("https://Releases.Example/macos/stable/latest.json"));
}

TEST(AppReleaseMetadata, CurrentReadsTheMainBundleWithoutFailing)
{
    // Only non-emptiness is checked, so the defaults of an empty dictionary would also pass.
    const AppReleaseMetadata current = AppReleaseMetadata::current();
    EXPECT_FALSE(current.shortVersion.isEmpty());
    EXPECT_FALSE(current.buildVersion.isEmpty());
    EXPECT_FALSE(current.channel.isEmpty());
}

} // namespace
