/*
 * Checks how PackagedMemoryRecord, PackagedMemoriesReport, PackagedMemoryCreateTarget and
 * PackagedMemoryMutationEnvelope decode from JSON objects and write back to them. Each test starts
 * from the memoryJson and targetJson fixtures and changes one key through memoryWith or
 * QJsonObject insert and remove. It then expects either a DecodingError or a specific decoded
 * value. Together the tests fix which keys are required and which wrongly typed values are
 * refused. They also fix that missing and null optionals decode alike and are never written, that
 * list order counts in equality, and that texts compare after canonical normalisation.
 */
#include "VeskShellCore/runtime/records/PackagedMemoryRecords.h"
#include "tests/support/RecordFixtures.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

// Carries every key, optionals included, so it is the valid baseline from which each test removes
// or replaces a single key.
constexpr const char* memoryJson = R"({"id": 12, "conversationId": "conv-1", "conversationTitle": "Travel plans",
    "conversationShortTitle": "Travel", "conversationSubtitle": "Summer", "text": "Prefers window seats.",
    "kind": "preference", "source": "user", "pinned": true, "createdAt": 1765000000,
    "updatedAt": 1765000000123, "lastUsedAt": 1765500000000})";

constexpr const char* targetJson
    = R"({"conversationId": "conv-1", "source": "user", "conversationTitle": "Travel plans",
    "conversationShortTitle": "Travel", "conversationSubtitle": "Summer"})";

// Holds every fixture key except lastUsedAt and conversationSubtitle, which are the two optionals
// the second test drops or sets to null.
constexpr std::initializer_list<const char*> requiredMemoryKeys
    = {"id",     "conversationId", "conversationTitle", "conversationShortTitle", "text", "kind", "source",
       "pinned", "createdAt",      "updatedAt"};

// Re-parses the fixture on each call so no edit leaks between cases. QJsonObject::insert replaces
// an existing value, so the result differs from memoryJson only under key.
QJsonObject memoryWith(const char* key, const char* valueJson)
{
    QJsonObject memory = parseObject(memoryJson);
    memory.insert(QString::fromUtf8(key), parseJson(valueJson));
    return memory;
}

TEST(PackagedMemoryRecord, RequiredKeysRefusedValuesAndWrittenKeys)
{
    const QJsonObject full = parseObject(memoryJson);
    expectKeysRequired<PackagedMemoryRecord>(full, requiredMemoryKeys);
    expectWrittenBack<PackagedMemoryRecord>(full);

    // Each pair puts a wrongly typed value under one key: a numeric id as text, a boolean as 1, a
    // fractional timestamp, an optional timestamp as text, and a text field as false. Each must be
    // refused rather than coerced.
    for (const auto& [key, value] :
         {std::pair{"id", R"("12")"}, std::pair{"pinned", "1"}, std::pair{"createdAt", "1765000000.5"},
          std::pair{"lastUsedAt", R"("0")"}, std::pair{"conversationSubtitle", "false"}}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(PackagedMemoryRecord::fromJson(memoryWith(key, value)), DecodingError);
    }
    // kind is not checked against a fixed set. Any string decodes and is kept verbatim.
    EXPECT_EQ(PackagedMemoryRecord::fromJson(memoryWith("kind", R"("anything at all")")).kind,
              QStringLiteral("anything at all"));
}

TEST(PackagedMemoryRecord, MissingAndNullOptionalsAreAbsentAndNeverWritten)
{
    QJsonObject withoutOptionals = parseObject(memoryJson);
    withoutOptionals.remove(u"lastUsedAt");
    withoutOptionals.remove(u"conversationSubtitle");
    QJsonObject withNulls = parseObject(memoryJson);
    withNulls.insert(u"lastUsedAt", QJsonValue::Null);
    withNulls.insert(u"conversationSubtitle", QJsonValue::Null);

    const auto missing = PackagedMemoryRecord::fromJson(withoutOptionals);
    EXPECT_FALSE(missing.lastUsedAt.has_value());
    // An explicit null must decode to the same record as a missing key. Writing that record back
    // must reproduce the object with those keys left out, not set to null.
    EXPECT_EQ(PackagedMemoryRecord::fromJson(withNulls), missing);
    EXPECT_EQ(missing.toJson(), withoutOptionals);
    EXPECT_FALSE(containsNull(missing.toJson()));

    // A present lastUsedAt of 0 keeps the optional filled, so the record is unequal to the one
    // where the key is missing.
    EXPECT_NE(PackagedMemoryRecord::fromJson(memoryWith("lastUsedAt", "0")), missing);
}

TEST(PackagedMemoriesReport, OneBadMemoryFailsTheList)
{
    // The same memory with id 13, so the list holds two distinct records.
    const QJsonObject second = memoryWith("id", "13");
    QJsonObject incomplete = second;
    incomplete.remove(u"kind");

    QJsonObject report{{QStringLiteral("runtimeMode"), QStringLiteral("packaged")},
                       {QStringLiteral("memories"), QJsonArray{parseObject(memoryJson), second}},
                       {QStringLiteral("createTarget"), parseObject(targetJson)}};
    // createTarget is not among the required keys; the next test decodes a report that lacks it.
    expectKeysRequired<PackagedMemoriesReport>(report, {"runtimeMode", "memories"});
    expectRoundTrip(PackagedMemoriesReport::fromJson(report));

    QJsonObject failing = report;
    // Only the second element lacks kind, yet the whole report must fail, so a list of memories is
    // never partly decoded.
    failing.insert(u"memories", QJsonArray{parseObject(memoryJson), incomplete});
    EXPECT_THROW(PackagedMemoriesReport::fromJson(failing), DecodingError);

    QJsonObject badTarget = report;
    QJsonObject target = parseObject(targetJson);
    // A createTarget that is present must itself be complete; one without source fails the report.
    target.remove(u"source");
    badTarget.insert(u"createTarget", target);
    EXPECT_THROW(PackagedMemoriesReport::fromJson(badTarget), DecodingError);

    // conversationSubtitle is left out of the required keys here, as it is for the memory record.
    expectKeysRequired<PackagedMemoryCreateTarget>(
        parseObject(targetJson), {"conversationId", "source", "conversationTitle", "conversationShortTitle"});
}

TEST(PackagedMemoriesReport, EmptyListWithoutTargetAndOrderMatters)
{
    // runtimeMode accepts any string, and an empty memories array is valid.
    const auto empty = decode<PackagedMemoriesReport>(R"({"runtimeMode": "anything", "memories": []})");
    EXPECT_TRUE(empty.memories.isEmpty());
    EXPECT_FALSE(empty.createTarget.has_value());
    EXPECT_EQ(decode<PackagedMemoriesReport>(R"({"runtimeMode": "anything", "memories": [], "createTarget": null})"),
              empty);
    // An absent createTarget is not written. QJsonObject::keys returns keys sorted, hence
    // sortedKeys on the expected list.
    EXPECT_EQ(empty.toJson().keys(), sortedKeys({"runtimeMode", "memories"}));

    const QJsonObject first = parseObject(memoryJson);
    const QJsonObject second = memoryWith("id", "13");
    QJsonObject forward{{QStringLiteral("runtimeMode"), QStringLiteral("packaged")},
                        {QStringLiteral("memories"), QJsonArray{first, second}}};
    QJsonObject backward{{QStringLiteral("runtimeMode"), QStringLiteral("packaged")},
                         {QStringLiteral("memories"), QJsonArray{second, first}}};
    // The same two memories in reverse order compare unequal, so report equality follows list
    // order.
    EXPECT_NE(PackagedMemoriesReport::fromJson(forward), PackagedMemoriesReport::fromJson(backward));
}

TEST(PackagedMemoryMutationEnvelope, DecodesWhateverItsFlagsSayButNeedsTheMemory)
{
    // ok is false beside a success message and a free-form status. The decoder must take these as
    // given without reconciling them.
    QJsonObject envelope{{QStringLiteral("ok"), false},
                         {QStringLiteral("runtimeMode"), QStringLiteral("packaged")},
                         {QStringLiteral("action"), QStringLiteral("update")},
                         {QStringLiteral("status"), QStringLiteral("whatever the runtime says")},
                         {QStringLiteral("message"), QStringLiteral("Saved.")},
                         {QStringLiteral("memory"), parseObject(memoryJson)},
                         {QStringLiteral("createTarget"), parseObject(targetJson)}};
    const auto decoded = expectWrittenBack<PackagedMemoryMutationEnvelope>(envelope);
    EXPECT_FALSE(decoded.ok);
    EXPECT_EQ(decoded.message, QStringLiteral("Saved."));

    QJsonObject accepted = envelope;
    accepted.insert(u"ok", true);
    // The required-key check runs on an accepted envelope and lists memory as required, while
    // createTarget and message are left out of that list.
    expectKeysRequired<PackagedMemoryMutationEnvelope>(accepted, {"ok", "runtimeMode", "action", "status", "memory"});

    QJsonObject extras = envelope;
    extras.insert(u"requestId", QStringLiteral("r-1"));
    // An unknown requestId is ignored on decode and not written back, so the output equals the
    // envelope without it.
    EXPECT_EQ(PackagedMemoryMutationEnvelope::fromJson(extras).toJson(), envelope);
}

TEST(PackagedMemoryRecord, TextsCompareCanonicallyAndIdentityIsSeparate)
{
    // A precomposed é against e followed by a combining acute accent. Equality must treat both
    // spellings as one text.
    const auto composed = PackagedMemoryRecord::fromJson(memoryWith("text", R"("Caf\u00e9 au lait")"));
    const auto decomposed = PackagedMemoryRecord::fromJson(memoryWith("text", R"("Cafe\u0301 au lait")"));
    EXPECT_EQ(composed, decomposed);
    const auto unpinned = PackagedMemoryRecord::fromJson(memoryWith("pinned", "false"));
    // Flipping pinned keeps the same id but breaks equality, so operator== compares every field
    // rather than the id alone.
    EXPECT_EQ(unpinned.id, composed.id);
    EXPECT_NE(unpinned, PackagedMemoryRecord::fromJson(parseObject(memoryJson)));
}

} // namespace
