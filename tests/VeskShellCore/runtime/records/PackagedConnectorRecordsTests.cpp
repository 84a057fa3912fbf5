/*
 * Checks the connector records: the per-connector status, the catalogue and detail reports that
 * contain it, and the account and auth-status records read from connector output. Status and
 * reports use fixed camelCase keys with strict required sets. Accounts and auth status accept a
 * camelCase key and a snake_case alias for many fields, and always write camelCase. The tests pin
 * down which spelling wins, how nulls and mistyped values are treated under each spelling, and how
 * equality differs from identity.
 */
#include "VeskShellCore/runtime/records/PackagedConnectorRecords.h"
#include "tests/support/RecordFixtures.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

// A full connector object with every known key, including the optional ones beyond the required
// list below.
constexpr const char* connectorJson = R"({"id": "google", "displayName": "Google", "description": "Mail and calendar",
    "binaryName": "vesk-google", "managedByVesk": true, "availability": "available", "installed": true,
    "ready": false, "activeVersion": "1.0.0", "latestVersion": "1.1.0", "updateAvailable": true,
    "binaryPath": "/opt/c/vesk-google", "installRoot": "/opt/c", "authKind": "oauth",
    "authServices": ["gmail", "calendar"], "installable": true})";

// The connector keys that decoding requires. description, the two versions, binaryPath,
// installRoot and authKind are optional.
constexpr std::initializer_list<const char*> requiredConnectorKeys
    = {"id",        "displayName", "binaryName",      "managedByVesk", "availability",
       "installed", "ready",       "updateAvailable", "authServices",  "installable"};

// Short decoding helpers that keep the case tables below readable.
PackagedConnectorAccount account(const char* json)
{
    return decode<PackagedConnectorAccount>(json);
}

PackagedConnectorAuthStatus authStatus(const char* json)
{
    return decode<PackagedConnectorAuthStatus>(json);
}

TEST(PackagedConnectorStatus, RequiredKeysAndWrittenKeys)
{
    const QJsonObject full = parseObject(connectorJson);
    expectKeysRequired<PackagedConnectorStatus>(full, requiredConnectorKeys);

    // The full object is written back unchanged, so every optional key is read and written under
    // one name.
    expectWrittenBack<PackagedConnectorStatus>(full);

    // Built from the required keys only, with description set to null and authServices empty. The
    // null leaves the optional empty, and the written keys are exactly the required ones.
    QJsonObject minimal;
    for (const char* key : requiredConnectorKeys)
        minimal.insert(QString::fromUtf8(key), full[QString::fromUtf8(key)]);
    minimal.insert(u"description", QJsonValue::Null);
    minimal.insert(u"authServices", QJsonArray{});
    const auto bare = PackagedConnectorStatus::fromJson(minimal);
    EXPECT_FALSE(bare.description.has_value());
    EXPECT_EQ(bare.toJson().keys(), sortedKeys(requiredConnectorKeys));
}

TEST(PackagedConnectorCatalogReport, OneBadConnectorFailsTheCatalogue)
{
    // runtimeMode may be any text. connectors is required and non-null, and one connector missing
    // a required key fails the whole catalogue.
    expectDecodeOutcomes<PackagedConnectorCatalogReport>({
        {"empty catalogue", R"({"runtimeMode": "anything", "connectors": []})", true},
        {"no connectors", R"({"runtimeMode": "packaged"})", false},
        {"connectors null", R"({"runtimeMode": "packaged", "connectors": null})", false},
        {"connector without installable",
         R"({"runtimeMode": "packaged", "connectors": [{"id": "x", "displayName": "X", "binaryName": "x",
             "managedByVesk": false, "availability": "a", "installed": false, "ready": false,
             "updateAvailable": false, "authServices": []}]})",
         false},
    });
    QJsonObject catalogue{{QStringLiteral("runtimeMode"), QStringLiteral("packaged")},
                          {QStringLiteral("connectors"), QJsonArray{parseObject(connectorJson)}}};
    expectRoundTrip(PackagedConnectorCatalogReport::fromJson(catalogue));
}

TEST(PackagedConnectorAccount, ReadsSnakeCaseKeysAndWritesCamelCase)
{
    // The snake_case display_name and the auth alias fill displayName and authKind. Missing
    // services and scopes become empty lists that are still written, while absent optional texts
    // are not written.
    const auto fromSnake = account(R"({"id": "a1", "display_name": "Ada", "auth": "oauth"})");
    EXPECT_EQ(fromSnake.displayName, QStringLiteral("Ada"));
    EXPECT_EQ(fromSnake.authKind, QStringLiteral("oauth"));
    EXPECT_TRUE(fromSnake.services.isEmpty());
    EXPECT_TRUE(fromSnake.scopes.isEmpty());
    EXPECT_EQ(fromSnake.toJson(),
              parseObject(R"({"id": "a1", "displayName": "Ada", "services": [], "scopes": [], "authKind": "oauth"})"));
    expectRoundTrip(fromSnake);

    // The same account in either spelling decodes equal and writes identical camelCase JSON.
    const auto allSnake = account(R"({"id": "a1", "display_name": "Ada", "author_urn": "urn:li:person:1",
        "created_at": "2026-01-02T03:04:05Z", "auth": "oauth", "services": ["mail"], "scopes": ["read"]})");
    const auto allCamel = account(R"({"id": "a1", "displayName": "Ada", "authorUrn": "urn:li:person:1",
        "createdAt": "2026-01-02T03:04:05Z", "authKind": "oauth", "services": ["mail"], "scopes": ["read"]})");
    EXPECT_EQ(allSnake, allCamel);
    EXPECT_EQ(allSnake.toJson(), allCamel.toJson());
}

// One alias case: a label, the account JSON, whether it decodes, and the expected displayName, or
// nullopt for none.
struct EitherKeyCase {
    const char* label;
    const char* json;
    bool decodes;
    std::optional<const char*> displayName;
};

TEST(PackagedConnectorAccount, CamelCaseKeyWinsWheneverItGivesAValue)
{
    // The camelCase key is read first and wins unless it is missing or null; only then is the
    // snake_case key read. An empty string counts as a value. A mistyped camelCase value fails
    // rather than falling back, while a mistyped snake_case value fails only when it is actually
    // reached.
    for (const EitherKeyCase& c : {
             EitherKeyCase{"both texts", R"({"id": "a", "displayName": "Camel", "display_name": "Snake"})", true,
                           "Camel"},
             EitherKeyCase{"camel null", R"({"id": "a", "displayName": null, "display_name": "Snake"})", true, "Snake"},
             EitherKeyCase{"camel empty", R"({"id": "a", "displayName": "", "display_name": "Snake"})", true, ""},
             EitherKeyCase{"camel mistyped", R"({"id": "a", "displayName": 1, "display_name": "Snake"})", false,
                           std::nullopt},
             EitherKeyCase{"snake mistyped but unread", R"({"id": "a", "displayName": "Camel", "display_name": 1})",
                           true, "Camel"},
             EitherKeyCase{"snake mistyped and read", R"({"id": "a", "display_name": 1})", false, std::nullopt},
             EitherKeyCase{"both null", R"({"id": "a", "displayName": null, "display_name": null})", true,
                           std::nullopt},
         }) {
        SCOPED_TRACE(c.label);
        if (!c.decodes) {
            EXPECT_THROW(account(c.json), DecodingError);
            continue;
        }
        const auto decoded = account(c.json);
        if (c.displayName)
            EXPECT_EQ(decoded.displayName, QString::fromUtf8(*c.displayName));
        else
            EXPECT_FALSE(decoded.displayName.has_value());
    }
}

TEST(PackagedConnectorAccount, SingleKeyFieldsAreReadFromThatKeyAlone)
{
    // Fields without an alias are read from one key. id is required text, services may be null but
    // not text, and createdAt must be text.
    expectDecodeOutcomes<PackagedConnectorAccount>({
        {"no id", R"({"email": "a@example.com"})", false},
        {"id null", R"({"id": null})", false},
        {"numeric id", R"({"id": 7})", false},
        {"services null", R"({"id": "a", "services": null})", true},
        {"services mistyped", R"({"id": "a", "services": "mail"})", false},
        {"created at as number", R"({"id": "a", "createdAt": 1767323045})", false},
    });
    // Only the listed fields have a second key.
    const auto bare = account(R"({"id": "a", "e_mail": "x@example.com", "Client": "cli"})");
    // Spellings such as e_mail and Client are unknown keys, so email and client stay empty.
    EXPECT_FALSE(bare.email.has_value());
    EXPECT_FALSE(bare.client.has_value());
}

TEST(PackagedConnectorAuthStatus, BooleansFallBackToFalseAcrossBothKeys)
{
    // Every auth field is optional. An empty object gives the default record, which still writes
    // both flags as false and an empty accounts list.
    const auto empty = authStatus("{}");
    EXPECT_EQ(empty, PackagedConnectorAuthStatus{});
    EXPECT_EQ(empty.toJson(),
              parseObject(R"({"credentialsPresent": false, "serviceAccountConfigured": false, "accounts": []})"));

    // Flags follow the same order as account texts: camelCase wins when it holds a value, null
    // defers to snake_case, and both missing gives false.
    EXPECT_TRUE(authStatus(R"({"credentials_present": true})").credentialsPresent);
    EXPECT_FALSE(authStatus(R"({"credentialsPresent": false, "credentials_present": true})").credentialsPresent);
    EXPECT_TRUE(authStatus(R"({"credentialsPresent": null, "credentials_present": true})").credentialsPresent);
    EXPECT_TRUE(authStatus(R"({"service_account_configured": true})").serviceAccountConfigured);
    EXPECT_TRUE(authStatus(R"({"accounts": null})").accounts.isEmpty());

    // Each entry in accounts is decoded strictly, so an account without id fails the status. Flags
    // and texts must also have their JSON types under either spelling.
    expectDecodeOutcomes<PackagedConnectorAuthStatus>({
        {"account without id", R"({"accounts": [{}]})", false},
        {"flag as text", R"({"credentials_present": "yes"})", false},
        {"snake text mistyped", R"({"keyring_backend": false})", false},
    });

    // A status written entirely in snake_case writes exactly these camelCase keys, with the nested
    // account included under accounts.
    const auto snake = authStatus(R"({"primary_account_id": "a1", "primary_email": "ada@example.com",
        "primary_display_name": "Ada", "auth_preferred": "oauth", "credentials_present": true,
        "credentials_path": "/c.json", "service_account_configured": false, "keyring_backend": "secret-service",
        "keyring_source": "default", "accounts": [{"id": "a1", "display_name": "Ada"}]})");
    const QJsonObject written = snake.toJson();
    EXPECT_EQ(written.keys(), sortedKeys({"primaryAccountId", "primaryEmail", "primaryDisplayName", "authPreferred",
                                          "credentialsPresent", "credentialsPath", "serviceAccountConfigured",
                                          "keyringBackend", "keyringSource", "accounts"}));
    expectRoundTrip(snake);
}

TEST(PackagedConnectorDetailReport, AuthorisationStateIsOptionalButKeptApartFromEmpty)
{
    // The detail report requires these four keys, while authStatus is optional.
    QJsonObject withoutAuth{{QStringLiteral("runtimeMode"), QStringLiteral("packaged")},
                            {QStringLiteral("connector"), parseObject(connectorJson)},
                            {QStringLiteral("connectionState"), QStringLiteral("connected")},
                            {QStringLiteral("detail"), QStringLiteral("Signed in as Ada.")}};
    expectKeysRequired<PackagedConnectorDetailReport>(withoutAuth,
                                                      {"runtimeMode", "connector", "connectionState", "detail"});
    const auto bare = PackagedConnectorDetailReport::fromJson(withoutAuth);
    EXPECT_FALSE(bare.authStatus.has_value());

    // An empty authStatus object is present with defaults, so it compares unequal to an absent
    // one.
    QJsonObject withEmptyAuth = withoutAuth;
    withEmptyAuth.insert(u"authStatus", QJsonObject{});
    const auto empty = PackagedConnectorDetailReport::fromJson(withEmptyAuth);
    ASSERT_TRUE(empty.authStatus.has_value());
    EXPECT_EQ(*empty.authStatus, PackagedConnectorAuthStatus{});
    EXPECT_NE(empty, bare);

    // The nested auth status is decoded strictly, so an account without id fails the whole report.
    QJsonObject withBadAccount = withoutAuth;
    withBadAccount.insert(u"authStatus", parseJson(R"({"accounts": [{"email": "a@example.com"}]})"));
    EXPECT_THROW(PackagedConnectorDetailReport::fromJson(withBadAccount), DecodingError);

    // Unknown keys such as ok are dropped, so the written report equals the input without them.
    QJsonObject withExtras = withoutAuth;
    withExtras.insert(u"ok", true);
    EXPECT_EQ(PackagedConnectorDetailReport::fromJson(withExtras).toJson(), withoutAuth);
    expectRoundTrip(empty);
}

TEST(PackagedConnectorRecords, IdentityIsSeparateFromEqualityAndTextsCompareCanonically)
{
    // Texts compare by canonical equivalence across spellings: the precomposed display name and a
    // decomposed one read through the alias are equal.
    const auto first = account(R"({"id": "a1", "displayName": "Ren\u00e9"})");
    const auto decomposed = account(R"({"id": "a1", "display_name": "Rene\u0301"})");
    EXPECT_EQ(first, decomposed);
    // Accounts sharing an id still differ when any other field differs, because equality covers
    // every field.
    const auto renamed = account(R"({"id": "a1", "displayName": "Renate"})");
    EXPECT_EQ(first.id, renamed.id);
    EXPECT_NE(first, renamed);

    // Lists compare in order, and an empty email is distinct from a missing one.
    EXPECT_NE(account(R"({"id": "a", "services": ["a", "b"]})"), account(R"({"id": "a", "services": ["b", "a"]})"));
    EXPECT_NE(account(R"({"id": "a", "email": ""})"), account(R"({"id": "a"})"));
}

} // namespace
