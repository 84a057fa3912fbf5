/*
 * Tests how a request file's JSON is decoded. The full NativeBridgeRequest decoder either yields a
 * whole request or throws DecodingError, while NativeBridgeRequestOrdering reads only what
 * ordering needs and gives an empty optional when it cannot. A parameterised table runs both
 * decoders over each case, and one test checks that every key is read by its own name. Two more
 * check the bytes of the success and error envelopes, including the fixed fallback.
 */
#include "VeskShellApp/bridge/NativeBridgeRequest.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Expected outcome of each decoder for one JSON text; name also becomes the generated test's name,
// so it must be unique and a valid identifier.
struct DecodeCase {
    const char* name;
    QByteArray json;
    bool requestDecodes;
    bool orderingDecodes;
};

class NativeBridgeRequestDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(NativeBridgeRequestDecoding, DecodesWholeOrNotAtAll)
{
    const DecodeCase& c = GetParam();
    bool decoded = true;
    try {
        NativeBridgeRequest::decode(c.json);
    } catch (const DecodingError&) {
        decoded = false;
    }
    EXPECT_EQ(decoded, c.requestDecodes);
    // The ordering decode fails only when the text is not a JSON object or requestPriority has the
    // wrong type; any other bad field still lets the file be ordered.
    EXPECT_EQ(NativeBridgeRequestOrdering::decode(c.json).has_value(), c.orderingDecodes);
}

// The cases show the request decoder ignoring unknown keys and keys that differ only in case, and
// reading enum strings case-sensitively. limit must be a whole number or null, allDay a bool,
// normalizedX a number, and id and capability strings. Each input needs a path and each contact
// field a value.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeBridgeRequestDecoding,
    ::testing::Values(
        DecodeCase{"extras", R"({"id":"1","action":"status","Action":"x","extra":[1,2]})", true, true},
        DecodeCase{"kindLower", R"({"id":"1","action":"request_capability","kind":"calendar"})", true, true},
        DecodeCase{"kindCapital", R"({"id":"1","action":"request_capability","kind":"Calendar"})", false, true},
        DecodeCase{"limitAsText", R"({"id":"1","action":"x","limit":"5"})", false, true},
        DecodeCase{"limitNull", R"({"id":"1","action":"x","limit":null})", true, true},
        DecodeCase{"limitFraction", R"({"id":"1","action":"x","limit":1.5})", false, true},
        DecodeCase{"allDayNumber", R"({"id":"1","action":"x","allDay":1})", false, true},
        DecodeCase{"xAsText", R"({"id":"1","action":"x","normalizedX":"0.5"})", false, true},
        DecodeCase{"emptyInputs", R"({"id":"1","action":"x","inputs":[]})", true, true},
        DecodeCase{"inputWithoutPath", R"({"id":"1","action":"x","inputs":[{"kind":"image"}]})", false, true},
        DecodeCase{"noId", R"({"action":"status"})", false, true},
        DecodeCase{"numericId", R"({"id":7,"action":"status"})", false, true},
        DecodeCase{"capabilityNumber", R"({"id":"1","action":"status","capability":3})", false, true},
        DecodeCase{"noAction", R"({"id":"1"})", false, true},
        DecodeCase{"array", R"([{"id":"1","action":"status"}])", false, false},
        DecodeCase{"priorityAsText", R"({"id":"1","action":"status","requestPriority":"5"})", false, false},
        DecodeCase{"notJson", "{nope", false, false},
        DecodeCase{"contactFieldWithoutValue", R"({"id":"1","action":"x","phones":[{"label":"home"}]})", false, true}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Edge values are read as given: a negative createdAtMs, a requestPriority at the qint64 maximum,
// a 0 and a false that are not taken for absent, and an empty array kept as an empty list rather
// than none. snake_case strings map to their enum cases.
TEST(NativeBridgeRequest, ReadsEveryKeyByItsName)
{
    const NativeBridgeRequest request = NativeBridgeRequest::decode(R"({
        "id": "r1", "action": "media_compose", "createdAtMs": -3, "requestPriority": 9223372036854775807,
        "kind": "system_audio", "view": "today", "mailView": "flagged", "scope": "app_documents",
        "button": "right", "modifiers": ["command", "shift"], "paperSize": "a4", "profile": "instagram_reel",
        "inputs": [{"path": "/tmp/a.png"}], "imageDurationSeconds": 4.5, "normalizedX": 0, "overwrite": false,
        "excludeCalendarNames": [], "addresses": [{"label": "work", "city": "Bern"}]})");
    EXPECT_EQ(request.createdAtMs, -3);
    EXPECT_EQ(request.requestPriority, std::numeric_limits<qint64>::max());
    EXPECT_EQ(request.kind, CapabilityKind::systemAudio);
    EXPECT_EQ(request.view, CapabilityTodoView::today);
    EXPECT_EQ(request.mailView, CapabilityMailView::flagged);
    EXPECT_EQ(request.scope, CapabilityICloudScope::appDocuments);
    EXPECT_EQ(request.button, CapabilityMouseButton::right);
    EXPECT_EQ(request.modifiers,
              (QList<CapabilityKeyModifier>{CapabilityKeyModifier::command, CapabilityKeyModifier::shift}));
    EXPECT_EQ(request.paperSize, CapabilityPDFPaperSize::a4);
    ASSERT_TRUE(request.inputs);
    EXPECT_EQ(request.inputs->at(0).path, "/tmp/a.png");
    EXPECT_EQ(request.imageDurationSeconds, 4.5);
    EXPECT_EQ(request.normalizedX, 0.0);
    EXPECT_EQ(request.overwrite, false);
    EXPECT_EQ(request.excludeCalendarNames, QStringList());
    ASSERT_TRUE(request.addresses);
    EXPECT_EQ(request.addresses->at(0).city, "Bern");
    // Counts the keys in the member table, so adding or dropping one fails here until the 62 is
    // updated.
    EXPECT_EQ(std::tuple_size_v<decltype(NativeBridgeRequest::jsonMembers())>, 62u);
}

TEST(NativeBridgeResponse, EnvelopesSortTheirKeys)
{
    const QByteArray success = nativebridge::successResponse(QJsonObject{{"z", 1}, {"a", "/x"}});
    // Keys come out in byte order at every level: ok before payload, a before z inside the
    // payload, and error before ok.
    EXPECT_LT(success.indexOf("\"ok\""), success.indexOf("\"payload\""));
    EXPECT_LT(success.indexOf("\"a\""), success.indexOf("\"z\""));
    EXPECT_EQ(QJsonDocument::fromJson(success).object().value("ok"), true);

    const QByteArray failure = nativebridge::errorResponse("Missing todo id.");
    EXPECT_LT(failure.indexOf("\"error\""), failure.indexOf("\"ok\""));
    const QJsonObject parsed = QJsonDocument::fromJson(failure).object();
    EXPECT_EQ(parsed.value("ok"), false);
    EXPECT_EQ(parsed.value("error"), "Missing todo id.");
}

TEST(NativeBridgeResponse, FallsBackToTheFixedTextWhenTheEnvelopeCannotBeEncoded)
{
    const QByteArray fallback = nativebridge::errorResponse(
        "anything", [](const QJsonObject&) -> QByteArray { throw std::runtime_error("encoder broke"); });
    EXPECT_EQ(fallback, R"({"ok":false,"error":"Unknown native bridge error."})");
    // The fallback is fixed bytes, 51 of them, with ok before error, unlike the sorted envelope.
    EXPECT_EQ(fallback.size(), 51);
    const QJsonObject parsed = QJsonDocument::fromJson(fallback).object();
    EXPECT_EQ(parsed.value("error"), "Unknown native bridge error.");
}

} // namespace
