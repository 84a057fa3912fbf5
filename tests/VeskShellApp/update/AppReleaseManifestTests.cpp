/*
 * Tests AppReleaseManifest::decode and preferredDownloadURL. A full document must decode every
 * known field, ignore keys it does not list, and leave an unknown artifact kind unread even when
 * that kind is malformed. Null optional fields decode as absent. The helpers without, with and
 * withDmg each derive a bad document from the full one by a single change. Each bad document must
 * fail as a whole with a DecodingError of the expected kind and key path, and the error's
 * description must contain no value from the document. preferredDownloadURL takes the dmg, then
 * the zip, then the website, skipping any text that does not parse as written.
 */
#include "VeskShellApp/update/AppReleaseManifest.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace vesk;

namespace {

// The "pkg" entry has a numeric url, yet decoding succeeds, showing that unknown artifact kinds
// are not read.
const QByteArray fullDocument = R"({
    "schema_version": 1,
    "channel": "stable",
    "version": "1.2.3",
    "build_version": "123",
    "published_at": "2026-01-02T03:04:05Z",
    "website_url": "https://vesk.example/",
    "appcast_url": "https://releases.example/macos/stable/appcast.xml",
    "release_notes_url": "https://releases.example/macos/stable/versions/1.2.3/release-notes.html",
    "minimum_system_version": "14.0",
    "notes": "ignored, as is every key not listed",
    "artifacts": {
        "dmg": {"url": "https://releases.example/macos/stable/versions/1.2.3/Vesk-1.2.3.dmg",
                "sha256": "abc", "size": 1234, "glint_ed_signature": "sig"},
        "zip": {"url": "https://releases.example/macos/stable/versions/1.2.3/Vesk-1.2.3.zip"},
        "pkg": {"url": 3}
    }
})";

// Parses afresh on every call, so each helper mutates its own copy.
QJsonObject fullObject()
{
    return QJsonDocument::fromJson(fullDocument).object();
}

// Serialises back to bytes, because decode takes the raw document.
QByteArray written(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

TEST(AppReleaseManifest, DecodesEveryField)
{
    AppReleaseManifest expected;
    expected.schemaVersion = 1;
    expected.channel = "stable";
    expected.version = "1.2.3";
    expected.buildVersion = "123";
    expected.publishedAt = "2026-01-02T03:04:05Z";
    expected.websiteURL = "https://vesk.example/";
    expected.appcastURL = "https://releases.example/macos/stable/appcast.xml";
    expected.releaseNotesURL = "https://releases.example/macos/stable/versions/1.2.3/release-notes.html";
    expected.minimumSystemVersion = "14.0";
    // Artifact fields are url, sha256, size and signature. The zip, given only a url, leaves the
    // other three empty.
    expected.artifacts.dmg = AppReleaseManifest::Artifact{
        "https://releases.example/macos/stable/versions/1.2.3/Vesk-1.2.3.dmg", "abc", 1234, "sig"};
    expected.artifacts.zip = AppReleaseManifest::Artifact{
        "https://releases.example/macos/stable/versions/1.2.3/Vesk-1.2.3.zip", {}, {}, {}};
    EXPECT_EQ(AppReleaseManifest::decode(fullDocument), expected);
}

TEST(AppReleaseManifest, NullOptionalsAreAbsentAndEmptyArtifactsDecode)
{
    QJsonObject object = fullObject();
    for (const char* key :
         {"published_at", "website_url", "appcast_url", "release_notes_url", "minimum_system_version"})
        object.insert(QString::fromUtf8(key), QJsonValue::Null);
    // artifacts with only a null dmg decodes to no artifacts at all, so there is no download URL.
    object.insert("artifacts", QJsonObject{{"dmg", QJsonValue::Null}});
    const AppReleaseManifest manifest = AppReleaseManifest::decode(written(object));
    EXPECT_EQ(manifest.publishedAt, std::nullopt);
    EXPECT_EQ(manifest.websiteURL, std::nullopt);
    EXPECT_EQ(manifest.appcastURL, std::nullopt);
    EXPECT_EQ(manifest.releaseNotesURL, std::nullopt);
    EXPECT_EQ(manifest.minimumSystemVersion, std::nullopt);
    EXPECT_EQ(manifest.artifacts, AppReleaseManifest::Artifacts{});
    EXPECT_EQ(manifest.preferredDownloadURL(), std::nullopt);
}

// A case's name, the document builder, the expected error kind and the dotted key path the error
// must report.
struct BadDocumentCase {
    const char* name;
    std::function<QByteArray()> document;
    DecodingError::Kind kind;
    const char* path;
};

QByteArray without(const char* key)
{
    QJsonObject object = fullObject();
    object.remove(QString::fromUtf8(key));
    return written(object);
}

QByteArray with(const char* key, QJsonValue value)
{
    QJsonObject object = fullObject();
    object.insert(QString::fromUtf8(key), value);
    return written(object);
}

// Passing QJsonValue::Undefined removes the key. The nested objects are copied out, changed and
// written back, because QJsonObject returns copies.
QByteArray withDmg(const char* key, QJsonValue value)
{
    QJsonObject object = fullObject();
    QJsonObject artifacts = object.value("artifacts").toObject();
    QJsonObject dmg = artifacts.value("dmg").toObject();
    if (value.isUndefined())
        dmg.remove(QString::fromUtf8(key));
    else
        dmg.insert(QString::fromUtf8(key), value);
    artifacts.insert("dmg", dmg);
    object.insert("artifacts", artifacts);
    return written(object);
}

class AppReleaseManifestBadDocument : public ::testing::TestWithParam<BadDocumentCase> {};

TEST_P(AppReleaseManifestBadDocument, FailsAsAWholeNamingTheKeyNotTheValue)
{
    const auto& c = GetParam();
    try {
        AppReleaseManifest::decode(c.document());
        FAIL() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.path(), QString::fromUtf8(c.path));
        // These are values that occur in the bad documents, so none of them may leak into the
        // error text.
        for (const char* secretish : {"1.2.3", "stable", "12.5", "https", "<html>"})
            EXPECT_FALSE(error.description().contains(QString::fromUtf8(secretish)))
                << error.description().toStdString();
    }
}

using Kind = DecodingError::Kind;

// A missing key and a null value are different kinds. A JSON value of the wrong type is
// typeMismatch, and a fraction such as 1.5 where an integer is needed is corruptedData. Input that
// is not JSON is invalidDocument, and a top-level array is typeMismatch; both report an empty
// path. Nested keys are reported dotted, e.g. artifacts.dmg.size.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppReleaseManifestBadDocument,
    ::testing::Values(
        BadDocumentCase{"notJson", [] { return QByteArray("<html>stable 1.2.3</html>"); }, Kind::invalidDocument, ""},
        BadDocumentCase{"notAnObject", [] { return QByteArray(R"(["stable"])"); }, Kind::typeMismatch, ""},
        BadDocumentCase{"noSchema", [] { return without("schema_version"); }, Kind::missingKey, "schema_version"},
        BadDocumentCase{"noChannel", [] { return without("channel"); }, Kind::missingKey, "channel"},
        BadDocumentCase{"noVersion", [] { return without("version"); }, Kind::missingKey, "version"},
        BadDocumentCase{"noBuild", [] { return without("build_version"); }, Kind::missingKey, "build_version"},
        BadDocumentCase{"noArtifacts", [] { return without("artifacts"); }, Kind::missingKey, "artifacts"},
        BadDocumentCase{"nullSchema", [] { return with("schema_version", QJsonValue::Null); }, Kind::missingValue,
                        "schema_version"},
        BadDocumentCase{"nullChannel", [] { return with("channel", QJsonValue::Null); }, Kind::missingValue, "channel"},
        BadDocumentCase{"nullArtifacts", [] { return with("artifacts", QJsonValue::Null); }, Kind::missingValue,
                        "artifacts"},
        BadDocumentCase{"schemaAsText", [] { return with("schema_version", "1"); }, Kind::typeMismatch,
                        "schema_version"},
        BadDocumentCase{"schemaFraction", [] { return with("schema_version", 1.5); }, Kind::corruptedData,
                        "schema_version"},
        BadDocumentCase{"versionAsNumber", [] { return with("version", 12.5); }, Kind::typeMismatch, "version"},
        BadDocumentCase{"optionalOfWrongType", [] { return with("website_url", true); }, Kind::typeMismatch,
                        "website_url"},
        BadDocumentCase{"artifactsAsArray", [] { return with("artifacts", QJsonArray()); }, Kind::typeMismatch,
                        "artifacts"},
        BadDocumentCase{"dmgWithoutURL", [] { return withDmg("url", QJsonValue::Undefined); }, Kind::missingKey,
                        "artifacts.dmg.url"},
        BadDocumentCase{"sizeAsText", [] { return withDmg("size", "12"); }, Kind::typeMismatch, "artifacts.dmg.size"},
        BadDocumentCase{"sizeFraction", [] { return withDmg("size", 1.5); }, Kind::corruptedData,
                        "artifacts.dmg.size"}),
    [](const auto& info) { return std::string(info.param.name); });

// An absent field leaves that part of the manifest at its default. expected is the URL that must
// be chosen, or none.
struct DownloadCase {
    const char* name;
    std::optional<const char*> dmg;
    std::optional<const char*> zip;
    std::optional<const char*> website;
    std::optional<const char*> expected;
};

class AppReleaseManifestPreferredDownload : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(AppReleaseManifestPreferredDownload, TakesTheFirstThatParses)
{
    const auto& c = GetParam();
    AppReleaseManifest manifest;
    if (c.dmg)
        manifest.artifacts.dmg = AppReleaseManifest::Artifact{QString::fromUtf8(*c.dmg), {}, {}, {}};
    if (c.zip)
        manifest.artifacts.zip = AppReleaseManifest::Artifact{QString::fromUtf8(*c.zip), {}, {}, {}};
    if (c.website)
        manifest.websiteURL = QString::fromUtf8(*c.website);
    const std::optional<QUrl> expected
        = c.expected ? std::optional(QUrl(QString::fromUtf8(*c.expected))) : std::nullopt;
    EXPECT_EQ(manifest.preferredDownloadURL(), expected);
}

// An empty dmg, or one with a leading space, falls through to the zip. A dmg with an inner space
// and no zip falls through to the website. A website with a trailing space is refused, leaving
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppReleaseManifestPreferredDownload,
    ::testing::Values(DownloadCase{"dmgFirst", "https://d/a.dmg", "https://d/a.zip", "https://w/", "https://d/a.dmg"},
                      DownloadCase{"emptyDmgSkipped", "", "https://d/a.zip", "https://w/", "https://d/a.zip"},
                      DownloadCase{"spacedDmgSkipped", " https://d/a.dmg", "https://d/a.zip", {}, "https://d/a.zip"},
                      DownloadCase{"websiteLast", "https://d/a b.dmg", {}, "https://w/", "https://w/"},
                      DownloadCase{"untrimmedWebsiteRefused", {}, {}, "https://w/ ", {}},
                      DownloadCase{"nothing", {}, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
