/*
 * Checks PackagedSettings, a settings snapshot keyed in snake_case with a required schema_version
 * and the optional sections app, profile, telegram, admin_web, models, providers and auth. The
 * tests decode fullSnapshot or small inline objects through decode and expectDecodeOutcomes, then
 * compare decoded fields, written keys and equality. They fix that each field is read and written
 * under its snake_case key and that schema_version alone is required. They also fix that wrong
 * JSON types fail while null sections and fields count as absent, that empty sections and lists
 * stay distinct from absent ones, and that unrecognised keys are dropped.
 */
#include "VeskShellCore/runtime/records/PackagedSettings.h"
#include "tests/support/RecordFixtures.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

// Fills every field of every section. Telegram ids are strings even where they look numeric, and
// allowed_user_id lies above 2^53, beyond which a double cannot hold every integer.
constexpr const char* fullSnapshot = R"({
  "schema_version": 1,
  "app": {"onboarding_completed": true, "account_email": "ada@example.com",
          "account_user_id": "user-1", "default_timezone": "Europe/Zurich"},
  "profile": {"preferred_name": "Ada", "profession": "engineer", "city": "Zürich", "postal_code": "8001"},
  "telegram": {"allowed_user_id": "9007199254740993", "allowed_chat_id": "-100200300",
               "allowed_chat_ids": ["-100200300", "42"], "allowed_username": "ada"},
  "admin_web": {"enabled": false, "host": "127.0.0.1", "port": 8080},
  "models": {"assistant_model": "large", "thin_model": "small", "image_sketch_model": "sketch"},
  "providers": {"active_provider": "openai"},
  "auth": {"base_url": "https://auth.example.com", "app_version": "1.2.3"}
})";

TEST(PackagedSettings, WritesEverySectionUnderItsSnakeCaseKeys)
{
    const PackagedSettings snapshot = decode<PackagedSettings>(fullSnapshot);
    const QJsonObject written = snapshot.toJson();

    // Written keys must match the snake_case names exactly; QJsonObject::keys returns them sorted,
    // hence sortedKeys.
    EXPECT_EQ(written.keys(),
              sortedKeys({"schema_version", "app", "profile", "telegram", "admin_web", "models", "providers", "auth"}));
    EXPECT_EQ(written[u"app"].toObject().keys(),
              sortedKeys({"onboarding_completed", "account_email", "account_user_id", "default_timezone"}));
    EXPECT_EQ(written[u"profile"].toObject().keys(),
              sortedKeys({"preferred_name", "profession", "city", "postal_code"}));
    EXPECT_EQ(written[u"telegram"].toObject().keys(),
              sortedKeys({"allowed_user_id", "allowed_chat_id", "allowed_chat_ids", "allowed_username"}));
    EXPECT_EQ(written[u"admin_web"].toObject().keys(), sortedKeys({"enabled", "host", "port"}));
    EXPECT_EQ(written[u"models"].toObject().keys(),
              sortedKeys({"assistant_model", "thin_model", "image_sketch_model"}));
    EXPECT_EQ(written[u"providers"].toObject().keys(), sortedKeys({"active_provider"}));
    EXPECT_EQ(written[u"auth"].toObject().keys(), sortedKeys({"base_url", "app_version"}));
    // Identifiers beyond what a double holds travel as texts, digit for digit.
    EXPECT_EQ(written[u"telegram"][u"allowed_user_id"].toString(), QStringLiteral("9007199254740993"));
    // A false flag is written as an explicit false, not dropped as if it were absent.
    EXPECT_EQ(written[u"admin_web"][u"enabled"], QJsonValue(false));
    expectRoundTrip(snapshot);
}

TEST(PackagedSettings, ReadsEachFieldFromItsOwnKey)
{
    const PackagedSettings snapshot = decode<PackagedSettings>(fullSnapshot);
    // These fields have camelCase names that differ most from their keys, such as accountUserID
    // against account_user_id, so each one confirms its own key mapping.
    EXPECT_EQ(snapshot.schemaVersion, 1);
    EXPECT_EQ(snapshot.app->accountUserID, QStringLiteral("user-1"));
    EXPECT_EQ(snapshot.app->defaultTimezone, QStringLiteral("Europe/Zurich"));
    EXPECT_EQ(snapshot.profile->postalCode, QStringLiteral("8001"));
    EXPECT_EQ(snapshot.telegram->allowedChatID, QStringLiteral("-100200300"));
    EXPECT_EQ(snapshot.telegram->allowedChatIDs, (QList<QString>{QStringLiteral("-100200300"), QStringLiteral("42")}));
    EXPECT_EQ(snapshot.adminWeb->port, 8080);
    EXPECT_EQ(snapshot.models->imageSketchModel, QStringLiteral("sketch"));
    EXPECT_EQ(snapshot.providers->activeProvider, QStringLiteral("openai"));
    EXPECT_EQ(snapshot.auth->baseURL, QStringLiteral("https://auth.example.com"));
}

TEST(PackagedSettings, DecodesOnlyWellTypedSnapshots)
{
    // Each row gives a label, the JSON text and whether decoding must succeed. schema_version must
    // be a whole number of any sign under its snake_case key. Sections must be objects or null,
    // and the top level must be an object. Telegram ids must be strings, and a chat list may not
    // mix in numbers. port must be a number, and a null field is accepted.
    expectDecodeOutcomes<PackagedSettings>({
        {"schema version alone", R"({"schema_version": 1})", true},
        {"any schema version", R"({"schema_version": -7})", true},
        {"empty object", R"({})", false},
        {"schema version null", R"({"schema_version": null})", false},
        {"schema version as text", R"({"schema_version": "1"})", false},
        {"schema version with a fraction", R"({"schema_version": 1.5})", false},
        {"camel-case schema version", R"({"schemaVersion": 1})", false},
        {"not an object", R"([{"schema_version": 1}])", false},
        {"section null", R"({"schema_version": 1, "app": null})", true},
        {"section as array", R"({"schema_version": 1, "app": []})", false},
        {"section as text", R"({"schema_version": 1, "auth": "x"})", false},
        {"user id as text", R"({"schema_version": 1, "telegram": {"allowed_user_id": "123"}})", true},
        {"user id as number", R"({"schema_version": 1, "telegram": {"allowed_user_id": 123}})", false},
        {"chat id as number", R"({"schema_version": 1, "telegram": {"allowed_chat_id": 5}})", false},
        {"chat id list holding a number", R"({"schema_version": 1, "telegram": {"allowed_chat_ids": ["1", 2]}})",
         false},
        {"port as number", R"({"schema_version": 1, "admin_web": {"port": 8080}})", true},
        {"port as text", R"({"schema_version": 1, "admin_web": {"port": "8080"}})", false},
        {"flag as text", R"({"schema_version": 1, "app": {"onboarding_completed": "true"}})", false},
        {"field null", R"({"schema_version": 1, "models": {"thin_model": null}})", true},
    });
}

TEST(PackagedSettings, EmptySectionIsPresentAndWrittenAsEmptyObject)
{
    const PackagedSettings withEmptyApp = decode<PackagedSettings>(R"({"schema_version": 1, "app": {}})");
    ASSERT_TRUE(withEmptyApp.app.has_value());
    // An empty app object is present with default fields and is written back as {}.
    EXPECT_EQ(*withEmptyApp.app, AppSettings{});
    EXPECT_EQ(withEmptyApp.toJson()[u"app"], QJsonValue(QJsonObject{}));

    // A null app is left out when writing and compares unequal to the empty one.
    const PackagedSettings withoutApp = decode<PackagedSettings>(R"({"schema_version": 1, "app": null})");
    EXPECT_FALSE(withoutApp.app.has_value());
    EXPECT_EQ(withoutApp.toJson(), parseObject(R"({"schema_version": 1})"));
    EXPECT_NE(withEmptyApp, withoutApp);
}

TEST(PackagedSettings, EmptyChatListDiffersFromAbsentOne)
{
    // An empty allowed_chat_ids array keeps the list present and is written back as []. Omitting
    // it leaves the list absent, so the two snapshots differ.
    const auto empty = decode<PackagedSettings>(R"({"schema_version": 1, "telegram": {"allowed_chat_ids": []}})");
    const auto absent = decode<PackagedSettings>(R"({"schema_version": 1, "telegram": {}})");
    ASSERT_TRUE(empty.telegram->allowedChatIDs.has_value());
    EXPECT_TRUE(empty.telegram->allowedChatIDs->isEmpty());
    EXPECT_EQ(empty.toJson()[u"telegram"][u"allowed_chat_ids"], QJsonValue(QJsonArray{}));
    EXPECT_NE(empty, absent);
}

TEST(PackagedSettings, IgnoresKeysItDoesNotListAndDropsThemWhenWriting)
{
    // camelCase adminWeb, extra_section and the telegram bot_token are not recognised fields, so
    // all three are absent after decoding and missing from the written object.
    const auto snapshot = decode<PackagedSettings>(R"({"schema_version": 1, "adminWeb": {"port": 1},
        "extra_section": {}, "telegram": {"allowed_username": "ada", "bot_token": "secret"}})");
    EXPECT_FALSE(snapshot.adminWeb.has_value());
    EXPECT_EQ(snapshot.toJson(), parseObject(R"({"schema_version": 1, "telegram": {"allowed_username": "ada"}})"));
}

TEST(PackagedSettings, EqualityIsCanonicalForTextsAndStrictForEverythingElse)
{
    // "Zürich" with a precomposed ü against u followed by a combining diaeresis.
    const auto composed = decode<PackagedSettings>(R"({"schema_version": 1, "profile": {"city": "Z\u00fcrich"}})");
    const auto decomposed = decode<PackagedSettings>(R"({"schema_version": 1, "profile": {"city": "Zu\u0308rich"}})");
    EXPECT_EQ(composed, decomposed);

    // Numbers compare exactly, so a changed schema_version breaks equality.
    PackagedSettings otherVersion = composed;
    otherVersion.schemaVersion = 2;
    EXPECT_NE(composed, otherVersion);

    PackagedSettings reordered = decode<PackagedSettings>(fullSnapshot);
    PackagedSettings original = reordered;
    // Swapping the two chat ids breaks equality, so list order counts even though texts compare
    // canonically.
    std::swap((*reordered.telegram->allowedChatIDs)[0], (*reordered.telegram->allowedChatIDs)[1]);
    EXPECT_NE(original, reordered);
}

} // namespace
