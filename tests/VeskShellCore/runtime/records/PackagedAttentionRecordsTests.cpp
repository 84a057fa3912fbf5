/*
 * Checks decoding, writing and equality of the attention summary and its events, using the
 * attention member of the service-status fixture. Two helpers fetch the summary and its first
 * event, which the tests then edit one key at a time. Each event may carry a decision policy and a
 * proactive-delivery block, and each block has its own required keys. The summary carries counts,
 * two tallies keyed by name, and the ordered event list.
 */
#include "VeskShellCore/runtime/records/PackagedAttentionRecords.h"
#include "tests/support/RecordFixtures.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

// Returns the attention object of the shared fixture. The tests below index its first two events
// and read the first one's decision policy and proactive delivery.
QJsonObject fixtureSummary()
{
    return dataObject("service-status.json")[u"attention"].toObject();
}

QJsonObject firstEvent()
{
    return fixtureSummary()[u"events"].toArray().at(0).toObject();
}

TEST(PackagedAttentionRecords, FixtureDecodesAndWritesBackExactly)
{
    // The fixture decodes and writes back to the same object. Its second event lacks subject and
    // decision policy, so absent optional blocks stay absent on write.
    const auto summary = expectWrittenBack<PackagedAttentionStatus>(fixtureSummary());
    ASSERT_EQ(summary.events.size(), 2);
    // byType decodes to a tally looked up by type name.
    EXPECT_EQ(summary.byType.value(QStringLiteral("email")), 4);
    EXPECT_EQ(summary.events[0].dueAt, 1765533600000);
    EXPECT_EQ(summary.events[0].proactiveDelivery->channel, QStringLiteral("telegram"));
    EXPECT_FALSE(summary.events[1].subject.has_value());
    EXPECT_FALSE(summary.events[1].decisionPolicy.has_value());
}

TEST(PackagedAttentionRecords, EveryRequiredKeyIsRequired)
{
    expectKeysRequired<PackagedAttentionStatus>(
        parseObject(R"({"activeCount": 0, "highCount": 0, "urgentCount": 0, "byType": {}, "bySeverity": {},
                        "events": []})"),
        {"activeCount", "highCount", "urgentCount", "byType", "bySeverity", "events"});
    // Only these event keys are required. subject, conversationId, dueAt, attentionAt and the two
    // blocks are optional.
    expectKeysRequired<PackagedAttentionEvent>(
        firstEvent(), {"id", "eventType", "status", "severity", "sourceKind", "sourceId", "summary", "updatedAt"});
    const QJsonObject event = firstEvent();
    expectKeysRequired<PackagedAttentionDecisionPolicy>(
        event[u"decisionPolicy"].toObject(),
        {"version", "action", "interruptionLevel", "reason", "autonomousActionAllowed", "requiresUserInput"});
    expectKeysRequired<PackagedAttentionProactiveDelivery>(
        event[u"proactiveDelivery"].toObject(),
        {"version", "status", "dryRun", "willSend", "requiresConversation", "requiresQuietHoursPolicy", "reason"});
}

TEST(PackagedAttentionRecords, OptionalsMayBeMissingOrNullButNotMistyped)
{
    // One edit to the first event: the key, its new JSON value, and whether the edited event must
    // decode.
    struct Case {
        const char* key;
        const char* value;
        bool decodes;
    };
    // Null on an optional key passes. Mistyped values fail: a quoted dueAt, a fractional
    // attentionAt, a quoted id, and policy or delivery blocks with a missing or mistyped required
    // key. The nested blocks are therefore decoded strictly.
    for (const Case& c : {
             Case{"subject", "null", true},
             Case{"conversationId", "null", true},
             Case{"attentionAt", "null", true},
             Case{"decisionPolicy", "null", true},
             Case{"proactiveDelivery", "null", true},
             Case{"subject", "3", false},
             Case{"dueAt", R"("1765533600000")", false},
             Case{"attentionAt", "1.5", false},
             Case{"id", R"("17")", false},
             Case{"decisionPolicy", R"({"version": "2", "action": "notify", "reason": "r",
                                        "autonomousActionAllowed": false, "requiresUserInput": true})",
                  false},
             Case{"decisionPolicy", "{}", false},
             Case{"proactiveDelivery", R"({"version": "1", "status": "s", "dryRun": 1, "willSend": false,
                                           "requiresConversation": true, "requiresQuietHoursPolicy": false,
                                           "reason": "r"})",
                  false},
         }) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        QJsonObject event = firstEvent();
        event.insert(QString::fromUtf8(c.key), parseJson(c.value));
        if (c.decodes) {
            const auto decoded = PackagedAttentionEvent::fromJson(event);
            // A null optional decodes like a missing key, so the key is absent from the written
            // event and nothing written is null.
            EXPECT_FALSE(decoded.toJson().contains(QString::fromUtf8(c.key)));
            EXPECT_FALSE(containsNull(decoded.toJson()));
        } else {
            EXPECT_THROW(PackagedAttentionEvent::fromJson(event), DecodingError);
        }
    }
    QJsonObject summary = fixtureSummary();
    // Tally values must be whole numbers, and a single 1.5 fails the whole summary.
    summary.insert(u"byType", parseJson(R"({"reminder": 1.5})"));
    EXPECT_THROW(PackagedAttentionStatus::fromJson(summary), DecodingError);
}

TEST(PackagedAttentionRecords, CountsAreCarriedEvenWhenTheyDisagreeWithTheEvents)
{
    // Counts are taken as sent, not recomputed from the events.
    const auto summary = decode<PackagedAttentionStatus>(
        R"({"activeCount": 5, "highCount": 0, "urgentCount": 0, "byType": {}, "bySeverity": {}, "events": []})");
    EXPECT_EQ(summary.activeCount, 5);
    EXPECT_TRUE(summary.events.isEmpty());
}

TEST(PackagedAttentionRecords, EqualityKeepsAbsentApartAndListsInOrder)
{
    const auto summary = PackagedAttentionStatus::fromJson(fixtureSummary());

    // In proactive delivery, mode set to empty text differs from mode absent.
    PackagedAttentionProactiveDelivery emptyMode = *summary.events[0].proactiveDelivery;
    emptyMode.mode = QString();
    PackagedAttentionProactiveDelivery noMode = emptyMode;
    noMode.mode.reset();
    EXPECT_NE(emptyMode, noMode);

    // Events compare in list order.
    PackagedAttentionStatus reordered = summary;
    std::swap(reordered.events[0], reordered.events[1]);
    EXPECT_NE(summary, reordered);

    // Events compare on every field, not on id alone: a changed updatedAt with the same id makes
    // the summaries unequal.
    PackagedAttentionStatus touched = summary;
    touched.events[1].updatedAt += 1;
    EXPECT_EQ(touched.events[1].id, summary.events[1].id);
    EXPECT_NE(touched, summary);

    // Rebuilding the tally with the same counts inserted in another order gives an equal summary.
    QJsonObject reversedTally = fixtureSummary();
    reversedTally.insert(u"byType", parseJson(R"({"email": 4, "reminder": 1})"));
    EXPECT_EQ(PackagedAttentionStatus::fromJson(reversedTally), summary);

    // A summary text written in decomposed form equals the precomposed one under canonical
    // equivalence.
    QJsonObject decomposed = fixtureSummary();
    QJsonArray events = decomposed[u"events"].toArray();
    QJsonObject event = events[1].toObject();
    event.insert(u"summary", QStringLiteral("Facture re\u0301gle\u0301e"));
    events[1] = event;
    decomposed.insert(u"events", events);
    PackagedAttentionStatus composed = summary;
    composed.events[1].summary = QStringLiteral("Facture r\u00e9gl\u00e9e");
    EXPECT_EQ(PackagedAttentionStatus::fromJson(decomposed), composed);
}

TEST(PackagedAttentionRecords, UnknownKeysAreDropped)
{
    // Unknown keys at both summary and event level are dropped. The decoded record therefore
    // equals the plain fixture's record and writes back the unedited fixture.
    QJsonObject summary = fixtureSummary();
    summary.insert(u"oldestEventAt", 1);
    QJsonArray events = summary[u"events"].toArray();
    QJsonObject event = events[0].toObject();
    event.insert(u"snoozedUntil", 2);
    events[0] = event;
    summary.insert(u"events", events);
    const auto decoded = PackagedAttentionStatus::fromJson(summary);
    EXPECT_EQ(decoded, PackagedAttentionStatus::fromJson(fixtureSummary()));
    EXPECT_EQ(decoded.toJson(), fixtureSummary());
}

} // namespace
