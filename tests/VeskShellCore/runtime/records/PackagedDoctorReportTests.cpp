/*
 * Checks the doctor report: five required top-level keys plus nested sections for directories, the
 * bot, provider, auth, native bridge, platform tools, onboarding and issues. Each section falls
 * back to a default when missing or null. A section that is present is decoded by its own strict
 * rules, and any failure inside it fails the whole report. Most tests start from a minimal reply,
 * add one member through decodeWith, and then compare the result with defaults, check the written
 * keys or call requiredPlatformToolsReady.
 */
#include "VeskShellCore/runtime/records/PackagedDoctorReport.h"
#include "tests/support/RecordFixtures.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

using Report = PackagedDoctorReport;

// Holds only the five required keys, leaving every section to its default.
constexpr const char* minimalReport = R"({"runtimeMode": "packaged", "ready": true, "onboardingCompleted": true,
    "settingsPath": "/s/settings.json", "appSupportDir": "/s"})";

// The minimal report with one more top-level member.
Report decodeWith(const char* key, const char* valueJson)
{
    // insert replaces a key already present, so decodeWith can also override a required key such
    // as onboardingCompleted.
    QJsonObject object = parseObject(minimalReport);
    object.insert(QString::fromUtf8(key), parseJson(valueJson));
    return Report::fromJson(object);
}

TEST(PackagedDoctorReport, MinimalReplyTakesEveryDefault)
{
    // A minimal reply yields an empty directories map, empty lists, default sections and
    // settingsPresent false.
    const Report report = decode<Report>(minimalReport);
    EXPECT_EQ(report.runtimeMode, QStringLiteral("packaged"));
    EXPECT_FALSE(report.settingsPresent);
    EXPECT_TRUE(report.directories.isEmpty());
    EXPECT_EQ(report.telegram, Report::TelegramStatus{});
    EXPECT_EQ(report.provider, Report::ProviderStatus{});
    EXPECT_EQ(report.auth, Report::AuthStatus{});
    EXPECT_EQ(report.native, Report::NativeStatus{});
    EXPECT_TRUE(report.requiredPlatformTools.isEmpty());
    EXPECT_TRUE(report.issues.isEmpty());
    // The default onboarding section follows the report's own flag, both ways.
    EXPECT_TRUE(report.onboarding.completed);
    // readyToComplete defaults to false whatever the top-level flag is.
    EXPECT_FALSE(report.onboarding.readyToComplete);
    const Report notCompleted = decodeWith("onboardingCompleted", "false");
    EXPECT_FALSE(notCompleted.onboarding.completed);
}

TEST(PackagedDoctorReport, NullTopLevelKeysTakeTheDefaultsToo)
{
    // Null on any optional top-level key gives the same report as leaving the key out.
    const Report plain = decode<Report>(minimalReport);
    for (const char* key : {"settingsPresent", "directories", "telegram", "provider", "auth", "native",
                            "requiredPlatformTools", "onboarding", "issues"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(decodeWith(key, "null"), plain);
    }
}

TEST(PackagedDoctorReport, RequiredKeysAndStrictSectionsFailTheWholeReply)
{
    const QJsonObject minimal = parseObject(minimalReport);
    expectKeysRequired<Report>(minimal,
                               {"runtimeMode", "ready", "onboardingCompleted", "settingsPath", "appSupportDir"});

    // The nested onboarding.completed does not stand in for the missing top-level
    // onboardingCompleted flag.
    QJsonObject onlyNestedFlag = minimal;
    onlyNestedFlag.remove(u"onboardingCompleted");
    onlyNestedFlag.insert(u"onboarding",
                          parseJson(R"({"completed": true, "readyToComplete": true, "steps": [], "nextActions": []})"));
    EXPECT_THROW(Report::fromJson(onlyNestedFlag), DecodingError);

    struct SectionCase {
        const char* key;
        const char* json;
        bool decodes;
    };
    // Per-section cases. provider requires apiKeyPresent, and auth requires tokenPresent. native
    // requires bridgeDirectory and rejects an unknown capability kind, an upper-case spelling of a
    // known kind, and a capability entry with state maybe. onboarding requires steps. Bot fields
    // are type-checked, chat ids must be text, and the section must be an object. Directory
    // entries and tools need their required keys, and one bad issue fails the list.
    const SectionCase cases[] = {
        {"provider", R"({"lockedProvider": "x"})", false},
        {"provider", R"({"apiKeyPresent": false})", true},
        {"auth", R"({"baseUrl": "https://a"})", false},
        {"auth", R"({"tokenPresent": true})", true},
        {"native", R"({"bridgeStatePresent": true, "bridgeRunning": true, "bridgeStateFresh": true,
                       "requiredCapabilities": [], "ready": true, "missingCapabilities": [], "capabilities": []})",
         false},
        {"native", R"({"bridgeDirectory": "/b", "bridgeStatePresent": true, "bridgeRunning": true,
                       "bridgeStateFresh": true, "requiredCapabilities": ["teleportation"], "ready": true,
                       "missingCapabilities": [], "capabilities": []})",
         false},
        {"native", R"({"bridgeDirectory": "/b", "bridgeStatePresent": true, "bridgeRunning": true,
                       "bridgeStateFresh": true, "requiredCapabilities": ["icloud"], "ready": true,
                       "missingCapabilities": [], "capabilities": [{"kind": "icloud", "state": "maybe",
                       "detail": "d"}]})",
         false},
        {"native", R"({"bridgeDirectory": "/b", "bridgeStatePresent": true, "bridgeRunning": true,
                       "bridgeStateFresh": true, "requiredCapabilities": ["ICLOUD"], "ready": true,
                       "missingCapabilities": [], "capabilities": []})",
         false},
        {"onboarding", R"({"completed": true, "readyToComplete": true, "nextActions": []})", false},
        {"onboarding", R"({"completed": true, "readyToComplete": true, "steps": [], "nextActions": []})", true},
        {"telegram", R"({"discoveredChatCount": "3"})", false},
        {"telegram", R"({"allowedChatIds": [1]})", false},
        {"telegram", R"({"canReadAllGroupMessages": 0})", false},
        {"telegram", R"([])", false},
        {"directories", R"({"logs": {"path": "/l"}})", false},
        {"directories", R"([])", false},
        {"settingsPresent", R"("true")", false},
        {"requiredPlatformTools", R"([{"name": "n"}])", false},
        {"issues", R"([{"code": "c", "message": "m"}, {"code": "c"}])", false},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.json);
        if (c.decodes)
            EXPECT_NO_THROW(decodeWith(c.key, c.json));
        else
            EXPECT_THROW(decodeWith(c.key, c.json), DecodingError);
    }
}

TEST(PackagedDoctorReport, TelegramSectionMissingNullOrEmptyGiveEqualReports)
{
    // A telegram section that is missing, null or an empty object decodes to the same report, so
    // every field in it has a default.
    const Report missing = decode<Report>(minimalReport);
    EXPECT_EQ(decodeWith("telegram", "null"), missing);
    EXPECT_EQ(decodeWith("telegram", "{}"), missing);
}

// Telegram JSON, with the authorized and pending counts it must decode to.
struct CountCase {
    const char* telegram;
    qint64 authorized;
    qint64 pending;
};

TEST(PackagedDoctorReport, ChatCountsDefaultToTheirListsButKeepWhatIsSent)
{
    // A count that is missing or null falls back to the length of its list, so two allowed ids
    // give 2. A count that is sent is kept even when it contradicts the list, as 0 with two ids or
    // 5 with one. A null list counts as empty.
    for (const CountCase& c : {
             CountCase{R"({"allowedChatIds": ["1", "2"]})", 2, 0},
             CountCase{R"({"allowedChatIds": ["1", "2"], "authorizedChatCount": 0})", 0, 0},
             CountCase{R"({"allowedChatIds": ["1", "2"], "authorizedChatCount": null})", 2, 0},
             CountCase{R"({"pendingChatIds": ["1", "2", "3"]})", 0, 3},
             CountCase{R"({"pendingChatIds": ["1"], "pendingChatCount": 5})", 0, 5},
             CountCase{R"({"allowedChatIds": null, "pendingChatIds": null})", 0, 0},
         }) {
        SCOPED_TRACE(c.telegram);
        const auto status = Report::TelegramStatus::fromJson(parseJson(c.telegram));
        EXPECT_EQ(status.authorizedChatCount, c.authorized);
        EXPECT_EQ(status.pendingChatCount, c.pending);
    }
}

TEST(PackagedDoctorReport, SectionsUseTheirOwnKeySpellings)
{
    // Keys are matched exactly. The JSON uses Id and the C++ members use ID, so the capitalised
    // spellings here are unknown keys and leave the members empty.
    const auto capitalID = Report::TelegramStatus::fromJson(
        parseJson(R"({"allowedUserID": "1", "allowedChatIDs": ["2"], "pendingChatIDs": ["3"]})"));
    EXPECT_FALSE(capitalID.allowedUserID.has_value());
    EXPECT_TRUE(capitalID.allowedChatIDs.isEmpty());
    EXPECT_TRUE(capitalID.pendingChatIDs.isEmpty());

    // auth reads baseUrl, not baseURL.
    EXPECT_FALSE(Report::AuthStatus::fromJson(parseJson(R"({"tokenPresent": true, "baseURL": "https://a"})"))
                     .baseURL.has_value());
    EXPECT_EQ(Report::AuthStatus::fromJson(parseJson(R"({"tokenPresent": true, "baseUrl": "https://a"})")).baseURL,
              QStringLiteral("https://a"));

    const QJsonObject full = dataObject("doctor-report.json");
    const Report report = Report::fromJson(full);
    // The user id is held as text and compared digit for digit.
    EXPECT_EQ(report.telegram.allowedUserID, QStringLiteral("9007199254740993"));
    EXPECT_EQ(report.auth.baseURL, QStringLiteral("https://auth.example.com"));
    EXPECT_EQ(report.native.capabilityReportUpdatedAtMs, 1765531200123);
    // Missing capabilities decode from their JSON names into CapabilityKind values.
    EXPECT_EQ(report.native.missingCapabilities, QList<CapabilityKind>{CapabilityKind::iCloud});
    // Every member of the fixture is written back exactly as it was read.
    EXPECT_EQ(report.toJson(), full);
}

TEST(PackagedDoctorReport, WritesAllFourteenKeysAndEveryNonOptionalSectionField)
{
    // Even a minimal report writes all fourteen top-level keys, with directories and issues as an
    // empty object and an empty array. Each section writes only its non-optional fields, so
    // optional texts such as the auth baseURL are left out.
    const Report report = decode<Report>(minimalReport);
    const QJsonObject written = report.toJson();
    EXPECT_EQ(written.keys(), sortedKeys({"runtimeMode", "ready", "settingsPresent", "onboardingCompleted",
                                          "settingsPath", "appSupportDir", "directories", "telegram", "provider",
                                          "auth", "native", "requiredPlatformTools", "onboarding", "issues"}));
    EXPECT_EQ(written[u"directories"], QJsonValue(QJsonObject{}));
    EXPECT_EQ(written[u"issues"], QJsonValue(QJsonArray{}));
    // The telegram section writes all five counts even when they came from defaults.
    EXPECT_EQ(
        written[u"telegram"].toObject().keys(),
        sortedKeys({"botTokenPresent", "allowlistConfigured", "bootstrapUsernameConfigured", "ownerConfigured",
                    "ownerBound", "groupChatsConfigured", "allowedChatIds", "pendingChatIds", "discoveredChatCount",
                    "authorizedChatCount", "pendingChatCount", "reachableChatCount", "unreachableChatCount"}));
    EXPECT_EQ(written[u"provider"].toObject().keys(), sortedKeys({"apiKeyPresent"}));
    EXPECT_EQ(written[u"auth"].toObject().keys(), sortedKeys({"tokenPresent"}));
    EXPECT_EQ(written[u"native"].toObject().keys(),
              sortedKeys({"bridgeDirectory", "bridgeStatePresent", "bridgeRunning", "bridgeStateFresh",
                          "requiredCapabilities", "ready", "missingCapabilities", "capabilities"}));
    EXPECT_EQ(written[u"onboarding"].toObject().keys(),
              sortedKeys({"completed", "readyToComplete", "steps", "nextActions"}));
    expectRoundTrip(report);
    expectRoundTrip(Report::fromJson(dataObject("doctor-report.json")));
}

TEST(PackagedDoctorReport, UnknownGroupMessageReadingStaysUnknown)
{
    // canReadAllGroupMessages has three states. When missing it stays unknown and is not written,
    // while false is written and compares unequal to unknown.
    const auto unknown = Report::TelegramStatus::fromJson(parseJson("{}"));
    const auto cannot = Report::TelegramStatus::fromJson(parseJson(R"({"canReadAllGroupMessages": false})"));
    EXPECT_FALSE(unknown.toJson().contains(u"canReadAllGroupMessages"));
    EXPECT_EQ(cannot.toJson()[u"canReadAllGroupMessages"], QJsonValue(false));
    EXPECT_NE(unknown, cannot);
}

// Tools JSON, with the readiness expected from requiredPlatformToolsReady.
struct ToolsCase {
    const char* label;
    const char* tools;
    bool ready;
};

TEST(PackagedDoctorReport, PlatformToolsReadyOnlyWhenEveryListedToolIsUsable)
{
    // Every listed tool must be installed, even one not marked required. When browserRequired is
    // true, browserReady must be true, and unknown counts as not ready; when no browser is needed,
    // browserReady is ignored. An empty list is ready, and any one failing tool makes the list not
    // ready.
    for (const ToolsCase& c : {
             ToolsCase{"no tools", "[]", true},
             ToolsCase{
                 "installed, no browser",
                 R"([{"name": "a", "version": "1", "required": true, "installed": true, "browserRequired": false}])",
                 true},
             ToolsCase{
                 "optional tool missing",
                 R"([{"name": "a", "version": "1", "required": false, "installed": false, "browserRequired": false}])",
                 false},
             ToolsCase{
                 "browser readiness unknown",
                 R"([{"name": "a", "version": "1", "required": true, "installed": true, "browserRequired": true}])",
                 false},
             ToolsCase{"browser not ready",
                       R"([{"name": "a", "version": "1", "required": true, "installed": true, "browserRequired": true,
                           "browserReady": false}])",
                       false},
             ToolsCase{"browser ready",
                       R"([{"name": "a", "version": "1", "required": true, "installed": true, "browserRequired": true,
                           "browserReady": true}])",
                       true},
             ToolsCase{"unneeded browser not ready",
                       R"([{"name": "a", "version": "1", "required": true, "installed": true, "browserRequired": false,
                           "browserReady": false}])",
                       true},
             ToolsCase{"second of two missing",
                       R"([{"name": "a", "version": "1", "required": true, "installed": true, "browserRequired": false},
                           {"name": "b", "version": "1", "required": true, "installed": false, "browserRequired": false}])",
                       false},
         }) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(decodeWith("requiredPlatformTools", c.tools).requiredPlatformToolsReady(), c.ready);
    }
}

TEST(PackagedDoctorReport, EqualityIgnoresDictionaryOrderButNotListOrder)
{
    // Directories compare as a map keyed by name, so the pretty-printed object with its keys
    // inserted in reverse order decodes to an equal report.
    const Report first = decodeWith("directories", R"({"a": {"path": "/a", "exists": true},
                                                       "b": {"path": "/b", "exists": false}})");
    QJsonObject reversed;
    reversed.insert(u"b", parseJson(R"({"path": "/b", "exists": false})"));
    reversed.insert(u"a", parseJson(R"({"path": "/a", "exists": true})"));
    EXPECT_EQ(decodeWith("directories", json::encodePretty(reversed).constData()), first);

    // Issues compare in list order.
    EXPECT_NE(decodeWith("issues", R"([{"code": "a", "message": "m"}, {"code": "b", "message": "m"}])"),
              decodeWith("issues", R"([{"code": "b", "message": "m"}, {"code": "a", "message": "m"}])"));

    // Auth texts compare under canonical equivalence, as in the other records.
    EXPECT_EQ(decodeWith("auth", R"({"tokenPresent": true, "accountEmail": "ren\u00e9@example.com"})"),
              decodeWith("auth", R"({"tokenPresent": true, "accountEmail": "rene\u0301@example.com"})"));
}

} // namespace
