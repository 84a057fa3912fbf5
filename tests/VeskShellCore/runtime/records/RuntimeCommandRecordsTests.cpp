/*
 * Checks the JSON that runtime command payloads write and the replies they decode. Payloads go out
 * with snake_case keys and only the fields that are set, while replies come back in camelCase and
 * are decoded strictly by type. Two local helpers build the inputs: connectorDetailJson gives a
 * full connector detail object, and withMembers splices extra members into a parsed object. That
 * lets nested replies loaded from test data files sit inside raw JSON texts.
 */
#include "VeskShellCore/runtime/records/RuntimeCommandRecords.h"
#include "tests/support/RecordFixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testing::dataObject;
using testing::parseObject;

// A complete connector detail reply, used as the nested "detail" member wherever a connector
// envelope must decode.
QJsonObject connectorDetailJson()
{
    return parseObject(R"({"runtimeMode": "packaged", "connectionState": "connected", "detail": "Signed in",
        "connector": {"id": "google", "displayName": "Google", "binaryName": "vesk-google", "managedByVesk": true,
                      "availability": "available", "installed": true, "ready": true, "updateAvailable": false,
                      "authServices": [], "installable": true}})");
}

// Takes the object by value and inserts every member of more into that copy, replacing any member
// with the same key. For example, adding authorizationUrl to connectorReply yields a new reply and
// leaves connectorReply unchanged.
QJsonObject withMembers(QJsonObject object, const QJsonObject& more)
{
    for (auto it = more.begin(); it != more.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// Each case compares the whole written object, so a missing key, an extra key for an unset field
// or a changed value all fail. Values pass through exactly as given, such as the slash in the key
// and the spaces around the bot token.
TEST(RuntimeCommandPayloadTests, WriteExactlyTheirSnakeCaseKeys)
{
    struct Case {
        const char* label;
        QJsonObject written;
        const char* expected;
    };
    ConnectorConnectPayload apiKeyOnly;
    apiKeyOnly.apiKey = QStringLiteral("sk-1/2");
    ConnectorConnectPayload everything;
    everything.email = QStringLiteral("ada@example.com");
    everything.apiKey = QStringLiteral("k");
    everything.clientState = QStringLiteral("s");
    everything.grant = QStringLiteral("g");
    PackagedMemoryMutationPayload memory;
    memory.text = QStringLiteral("Prefers tea");
    // A copy of memory with only the conversation added, so the two memory cases differ solely in
    // whether conversation_id is written.
    PackagedMemoryMutationPayload memoryInConversation = memory;
    memoryInConversation.conversationId = QStringLiteral("c-1");
    TelegramBotTokenValidationPayload token;
    token.botToken = QStringLiteral(" 123:abc ");
    const Case cases[] = {
        {"api key alone", apiKeyOnly.toJson(), R"({"api_key": "sk-1/2"})"},
        {"every connect field", everything.toJson(),
         R"({"email": "ada@example.com", "api_key": "k", "client_state": "s", "grant": "g"})"},
        {"memory without conversation", memory.toJson(), R"({"text": "Prefers tea"})"},
        {"memory in a conversation", memoryInConversation.toJson(),
         R"({"text": "Prefers tea", "conversation_id": "c-1"})"},
        {"token untrimmed", token.toJson(), R"({"bot_token": " 123:abc "})"},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case it came from, since all cases share one expectation
        // line.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.written, parseObject(c.expected));
    }
}

TEST(RuntimeCommandPayloadTests, OutcomeCarriesEightFieldsWithALowerCaseIdentifier)
{
    // The source identifier is given in upper case, and the expected output holds it in lower case
    // without braces. Every other value the record carries beyond the eight listed fields is
    // expected to be left out.
    const AppUpdateActivationRecord record(
        1, QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")),
        AppUpdateReleaseIdentity(QStringLiteral("1.4.0"), QStringLiteral("140"), QStringLiteral("stable")),
        AppUpdateReleaseIdentity(QStringLiteral("1.5.0"), QStringLiteral("150"), QStringLiteral("stable")), true, false,
        77, AppUpdateActivationPhase::activationFailed, QDateTime::currentDateTimeUtc(),
        QDateTime::currentDateTimeUtc(), 3, QStringLiteral("assistant_stop_timeout"));
    const QJsonObject written = UpdateActivationOutcomePayload::fromRecord(record).toJson();
    EXPECT_EQ(written, parseObject(R"({"update_id": "0f8fad5b-d9cb-469f-a165-70867728950e",
        "source_version": "1.4.0", "source_build": "140", "target_version": "1.5.0", "target_build": "150",
        "channel": "stable", "assistant_was_running": false, "recovery_attempts": 3})"));
    // Pins the JSON types on their own: the flag must be a real boolean, and toInteger returns the
    // fallback -1 for anything that is not an integer, so only an integral 3 passes.
    EXPECT_TRUE(written.value(QStringLiteral("assistant_was_running")).isBool());
    EXPECT_EQ(written.value(QStringLiteral("recovery_attempts")).toInteger(-1), 3);
}

TEST(RuntimeCommandReplyTests, RequireEveryListedKey)
{
    // The nested status and doctor reports come from test data files, so the envelopes carrying
    // them hold full members.
    const QJsonObject status = dataObject("service-status.json");
    const QJsonObject doctor = dataObject("doctor-report.json");
    // Each call pairs a full reply with the keys that reply type is expected to require.
    testing::expectKeysRequired<GenericOKResponse>(parseObject(R"({"ok": true})"), {"ok"});
    testing::expectKeysRequired<SettingsMutationResponse>(parseObject(R"({"ok": true, "settingsPath": "/s.json"})"),
                                                          {"ok", "settingsPath"});
    testing::expectKeysRequired<SecretsMutationResponse>(parseObject(R"({"ok": true, "wroteAccounts": []})"),
                                                         {"ok", "wroteAccounts"});
    testing::expectKeysRequired<SecretDeletionResponse>(parseObject(R"({"ok": true, "account": "openai"})"),
                                                        {"ok", "account"});
    testing::expectKeysRequired<CompleteOnboardingResponse>(
        withMembers(parseObject(R"({"ok": true})"), {{QStringLiteral("doctor"), doctor}}), {"ok", "doctor"});
    testing::expectKeysRequired<LaunchAgentOperationEnvelope>(
        withMembers(parseObject(R"({"ok": true, "runtimeMode": "packaged", "action": "stop",
                                    "label": "com.vesk.assistant", "plistPath": "/p.plist"})"),
                    {{QStringLiteral("status"), status}}),
        {"ok", "runtimeMode", "action", "label", "plistPath", "status"});
    testing::expectKeysRequired<ConnectorOperationEnvelope>(
        withMembers(parseObject(R"({"ok": true, "runtimeMode": "packaged", "action": "install",
                                    "connectorId": "google"})"),
                    {{QStringLiteral("detail"), connectorDetailJson()}}),
        {"ok", "runtimeMode", "action", "connectorId", "detail"});
}

TEST(RuntimeCommandReplyTests, DecodeFalseOkOptionalUrlExtraKeysAndRefuseWrongTypes)
{
    const QJsonObject connectorReply = withMembers(
        parseObject(R"({"ok": false, "runtimeMode": "packaged", "action": "connect", "connectorId": "google",
                        "extra": {"kept": false}})"),
        {{QStringLiteral("detail"), connectorDetailJson()}});
    // A reply with ok false still decodes, and a reply without authorizationUrl gives an empty
    // optional.
    const auto withoutUrl = ConnectorOperationEnvelope::fromJson(connectorReply);
    EXPECT_FALSE(withoutUrl.ok);
    EXPECT_FALSE(withoutUrl.authorizationUrl.has_value());
    // Members the type does not know, such as extra, are not kept through a decode and a rewrite.
    EXPECT_FALSE(withoutUrl.toJson().contains(QStringLiteral("extra")));
    // An explicit JSON null for authorizationUrl is treated the same as a missing key.
    EXPECT_FALSE(ConnectorOperationEnvelope::fromJson(
                     withMembers(connectorReply, {{QStringLiteral("authorizationUrl"), QJsonValue::Null}}))
                     .authorizationUrl.has_value());
    EXPECT_EQ(ConnectorOperationEnvelope::fromJson(
                  withMembers(connectorReply, {{QStringLiteral("authorizationUrl"), QStringLiteral("https://a/b")}}))
                  .authorizationUrl,
              QStringLiteral("https://a/b"));

    // Each case is a label, a JSON text and whether it should decode. ok must be a real boolean,
    // wroteAccounts an array of strings, and the top level an object, with no conversion from text
    // or numbers.
    testing::expectDecodeOutcomes<SecretsMutationResponse>({
        {"accounts listed", R"({"ok": true, "wroteAccounts": ["openai", "anthropic"]})", true},
        {"ok as text", R"({"ok": "true", "wroteAccounts": []})", false},
        {"accounts as text", R"({"ok": true, "wroteAccounts": "openai"})", false},
        {"account not text", R"({"ok": true, "wroteAccounts": [1]})", false},
        {"not an object", R"(["ok"])", false},
    });
    // An envelope whose nested status lacks required keys fails as a whole rather than decoding
    // with a partial status.
    testing::expectDecodeOutcomes<LaunchAgentOperationEnvelope>({
        {"status incomplete", R"({"ok": true, "runtimeMode": "packaged", "action": "stop", "label": "l",
                                  "plistPath": "/p", "status": {"runtimeMode": "packaged"}})",
         false},
    });
}

} // namespace
} // namespace vesk
