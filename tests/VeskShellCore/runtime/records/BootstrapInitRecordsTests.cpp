/*
 * Checks the JSON records exchanged around bootstrap: the init payload the shell writes, the
 * token-validation and binding-status replies it reads, and the init response. Each test builds
 * records from literal JSON or shared fixtures and compares what toJson writes with parsed
 * expected objects. Together the tests pin down four things for each record: which keys it
 * requires, which it accepts as null or ignores, how each key must be spelled, and which fields it
 * writes back.
 */
#include "VeskShellCore/runtime/records/BootstrapInitRecords.h"
#include "tests/support/RecordFixtures.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

// One payload case: a trace label, the payload to write, and the JSON text that its toJson output
// must equal once parsed.
struct PayloadCase {
    const char* label;
    BootstrapInitPayload payload;
    const char* written;
};

// The two switches are optionals. The default payload leaves them unset and writes {}, while
// explicit false values are set, so they are written.
TEST(BootstrapInitPayload, WritesOnlyPresentFieldsUnderSnakeCaseKeys)
{
    // This snapshot has only a schema version and one profile field. The nested output therefore
    // shows that settings keys are snake_case too and that unset settings fields are left out.
    PackagedSettings snapshot;
    snapshot.schemaVersion = 1;
    snapshot.profile = ProfileSettings{};
    snapshot.profile->preferredName = QStringLiteral("Ada");

    const PayloadCase cases[] = {
        {"nothing", BootstrapInitPayload{}, "{}"},
        {"sign-in end", BootstrapInitPayload{std::nullopt, false, false},
         R"({"install_core_tools": false, "force_install_core_tools": false})"},
        {"onboarding", BootstrapInitPayload{snapshot, true, false},
         R"({"settings": {"schema_version": 1, "profile": {"preferred_name": "Ada"}}, "install_core_tools": true,
             "force_install_core_tools": false})"},
    };
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Comparing parsed objects makes key order and whitespace in the expected text irrelevant.
        EXPECT_EQ(c.payload.toJson(), parseObject(c.written));
        expectRoundTrip(c.payload);
    }
}

TEST(BootstrapInitPayload, DecodesTheSnapshotByItsOwnRules)
{
    // A null settings value is accepted like a missing one. A settings object that is present is
    // decoded by the snapshot's own rules, so one without a schema version fails the whole
    // payload. Camel-case spellings are simply unknown keys.
    expectDecodeOutcomes<BootstrapInitPayload>({
        {"empty", "{}", true},
        {"settings null", R"({"settings": null})", true},
        {"settings without schema version", R"({"settings": {"app": {}}})", false},
        {"switch as text", R"({"install_core_tools": "yes"})", false},
        {"camel-case switch ignored", R"({"installCoreTools": 1})", true},
    });
}

TEST(TelegramBotTokenValidationResult, DecodesTheRuntimeReply)
{
    // ok is the only key that must appear, and it may not be null. botId must be an integral
    // number. The capitalised botID spelling is ignored as an unknown key.
    expectDecodeOutcomes<TelegramBotTokenValidationResult>({
        {"refusal alone", R"({"ok": false})", true},
        {"refusal with reason", R"({"ok": false, "error": "Unauthorized"})", true},
        {"no ok", R"({"error": "Unauthorized"})", false},
        {"ok null", R"({"ok": null})", false},
        {"bot id as text", R"({"ok": true, "botId": "123"})", false},
        {"bot id with a fraction", R"({"ok": true, "botId": 1.5})", false},
        {"capitalised bot id ignored", R"({"ok": true, "botID": "123"})", true},
    });

    // A refusal with no other keys decodes to the default-constructed result.
    const auto refusal = decode<TelegramBotTokenValidationResult>(R"({"ok": false})");
    EXPECT_EQ(refusal, TelegramBotTokenValidationResult{});
    // The C++ member is botID but the JSON key is botId, so a numeric botID key still leaves the
    // member empty.
    EXPECT_FALSE(decode<TelegramBotTokenValidationResult>(R"({"ok": true, "botID": 123})").botID.has_value());

    const auto accepted = decode<TelegramBotTokenValidationResult>(
        R"({"ok": true, "botUsername": "vesk_bot", "botId": 7000000001, "canReadAllGroupMessages": false})");
    EXPECT_EQ(accepted.botID, 7000000001);
    // Only the optionals that are present are written, under the same camelCase keys that were
    // read.
    EXPECT_EQ(accepted.toJson().keys(), sortedKeys({"ok", "botUsername", "botId", "canReadAllGroupMessages"}));
    expectRoundTrip(accepted);
}

TEST(PackagedTelegramBindingStatus, NeedsBothKeysAndIgnoresOthers)
{
    expectDecodeOutcomes<PackagedTelegramBindingStatus>({
        {"complete", R"({"runtimeMode": "packaged", "ownerBound": true})", true},
        {"extra keys", R"({"runtimeMode": "packaged", "ownerBound": false, "ownerId": "1", "ok": true})", true},
        {"no owner flag", R"({"runtimeMode": "packaged"})", false},
        {"owner flag as number", R"({"runtimeMode": "packaged", "ownerBound": 1})", false},
        {"no mode", R"({"ownerBound": true})", false},
    });
    // Extra keys are dropped on write, and runtimeMode is carried as any text rather than checked
    // against one value.
    const auto status = decode<PackagedTelegramBindingStatus>(R"({"runtimeMode": "dev", "ownerBound": true, "x": 1})");
    EXPECT_EQ(status.toJson(), parseObject(R"({"runtimeMode": "dev", "ownerBound": true})"));
}

TEST(BootstrapInitResponse, MustDecodeAsAWholeThoughNothingIsRead)
{
    // Every key is needed for decoding, although only doctor is compared back from the decoded
    // record.
    const QJsonObject complete{
        {QStringLiteral("ok"), true},
        {QStringLiteral("runtimeMode"), QStringLiteral("packaged")},
        {QStringLiteral("appSupportDir"), QStringLiteral("/s")},
        {QStringLiteral("settingsPath"), QStringLiteral("/s/settings.json")},
        {QStringLiteral("doctor"), dataObject("doctor-report.json")},
    };
    const auto response = BootstrapInitResponse::fromJson(complete);
    EXPECT_EQ(response.doctor, PackagedDoctorReport::fromJson(dataObject("doctor-report.json")));
    EXPECT_EQ(response.toJson(), complete);
    expectRoundTrip(response);

    // These five keys form the response's required set.
    expectKeysRequired<BootstrapInitResponse>(complete,
                                              {"ok", "runtimeMode", "appSupportDir", "settingsPath", "doctor"});
    // This doctor object lacks the report's other required keys and fails the whole response. The
    // nested report is therefore decoded strictly, not kept as raw JSON.
    QJsonObject badDoctor = complete;
    badDoctor.insert(u"doctor", parseJson(R"({"runtimeMode": "packaged", "ready": true})"));
    EXPECT_THROW(BootstrapInitResponse::fromJson(badDoctor), DecodingError);
}

} // namespace
