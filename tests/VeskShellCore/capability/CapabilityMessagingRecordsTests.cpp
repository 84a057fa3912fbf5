/*
 * Tests that the messaging and mail capability records (chats, chat listings, sent texts, mail
 * messages, mail listings and follow-up checks) encode to the expected JSON, reject malformed JSON
 * with a precise error kind and key path, and compare as intended. A full mail message exists both
 * as a struct builder and as matching JSON text. Larger listings and follow-up responses are built
 * around that message, so nested message errors surface with array-indexed paths. The three
 * parameterised suites share the encodes, refuses, reads, compares and spells case helpers.
 */
#include "VeskShellCore/capability/CapabilityMessagingRecords.h"
#include "tests/support/RecordFixtures.h"

namespace vesk::testing {
namespace {

using Kind = DecodingError::Kind;

// Message with every optional field set and both flags true; fullMessageJson below must stay its
// exact JSON twin.
CapabilityMailMessage fullMessage()
{
    return {.sourceId = "4711",
            .messageId = "<a1@example.com>",
            .mailbox = "INBOX",
            .account = "Work",
            .sender = "Ana Ruiz <ana@example.com>",
            .subject = "Quarterly numbers",
            .receivedAt = "Monday, 2 March 2026 at 09:12:00",
            .read = true,
            .flagged = true,
            .preview = "Here are the numbers"};
}

// The receivedAt value is free-form text rather than an ISO timestamp, and it is expected to
// round-trip unchanged as a plain string.
const char* const fullMessageJson = R"({"sourceId": "4711", "messageId": "<a1@example.com>", "mailbox": "INBOX",
    "account": "Work", "sender": "Ana Ruiz <ana@example.com>", "subject": "Quarterly numbers",
    "receivedAt": "Monday, 2 March 2026 at 09:12:00", "read": true, "flagged": true,
    "preview": "Here are the numbers"})";

// Builds a valid mail listing so each refusal case can swap out or remove a single key and fail
// for that reason only.
QJsonObject mailListObject()
{
    QJsonObject response
        = parseObject(R"({"brokerPath": "Vesk.app", "view": "recent", "limit": 10, "detail": "Listed 1 message."})");
    // The messages array is inserted after parsing so it can reuse fullMessageJson instead of
    // repeating that text inside the listing literal.
    response.insert(u"messages"_qs, QJsonArray{parseObject(fullMessageJson)});
    return response;
}

// Follow-up response with two matches, the second holding only a source id. The order-swapping
// equality case needs at least two entries, and the checkpoint keeps its surrounding spaces on
// purpose.
CapabilityMailFollowupCheckResponse followup()
{
    return {.brokerPath = "Vesk.app",
            .replyFound = true,
            .checkedSinceAt = " 2026-03-01T00:00:00Z ",
            .subject = "Quarterly numbers",
            .matchedMessages = {fullMessage(), {.sourceId = "4712"}},
            .limit = 200,
            .detail = "Found a reply."};
}

// The encoding cases show which fields are always written. A message holding only its source id
// still produces read false and flagged false, and a follow-up with no reply still writes
// replyFound false. Optional strings and the checkpoint are left out when unset. Empty chat,
// message and match arrays are written as [].
INSTANTIATE_TEST_SUITE_P(
    Messaging, RecordEncoding,
    ::testing::Values(
        encodes("chat", CapabilityMessagesChat{.id = "iMessage;-;+15551234567"},
                R"({"id": "iMessage;-;+15551234567"})"),
        encodes("chat listing",
                CapabilityMessagesListResponse{.brokerPath = "Vesk.app",
                                               .bundlePath = "/Applications/Vesk.app",
                                               .chats = {{.id = "chat-1"}, {.id = "chat-2"}},
                                               .limit = 50,
                                               .detail = "Listed 2 chats."},
                R"({"brokerPath": "Vesk.app", "bundlePath": "/Applications/Vesk.app",
                    "chats": [{"id": "chat-1"}, {"id": "chat-2"}], "limit": 50, "detail": "Listed 2 chats."})"),
        encodes(
            "empty chat listing",
            CapabilityMessagesListResponse{.brokerPath = "Vesk.app", .chats = {}, .limit = 1, .detail = "No chats."},
            R"({"brokerPath": "Vesk.app", "chats": [], "limit": 1, "detail": "No chats."})"),
        encodes("sent text",
                CapabilityMessagesSendResponse{.brokerPath = "Vesk.app",
                                               .phone = "+15551234567",
                                               .messageLength = 1,
                                               .detail = "Sent."},
                R"({"brokerPath": "Vesk.app", "phone": "+15551234567", "messageLength": 1, "detail": "Sent."})"),
        encodes("message known only by its identifier", CapabilityMailMessage{.sourceId = "4712"},
                R"({"sourceId": "4712", "read": false, "flagged": false})"),
        encodes("message with every field", fullMessage(), fullMessageJson),
        encodes("mail listing",
                CapabilityMailListResponse{.brokerPath = "Vesk.app",
                                           .view = CapabilityMailView::flagged,
                                           .messages = {},
                                           .limit = 10,
                                           .detail = "Nothing flagged."},
                R"({"brokerPath": "Vesk.app", "view": "flagged", "messages": [], "limit": 10,
                    "detail": "Nothing flagged."})"),
        encodes("follow-up with no match and no checkpoint",
                CapabilityMailFollowupCheckResponse{.brokerPath = "Vesk.app",
                                                    .sourceId = "4711",
                                                    .matchedMessages = {},
                                                    .limit = 1,
                                                    .detail = "No reply yet."},
                R"({"brokerPath": "Vesk.app", "replyFound": false, "sourceId": "4711", "matchedMessages": [],
                    "limit": 1, "detail": "No reply yet."})"),
        encodes("follow-up keeps the checkpoint as given", followup(),
                R"({"brokerPath": "Vesk.app", "replyFound": true, "checkedSinceAt": " 2026-03-01T00:00:00Z ",
                    "subject": "Quarterly numbers", "limit": 200, "detail": "Found a reply.",
                    "matchedMessages": [{"sourceId": "4711", "messageId": "<a1@example.com>", "mailbox": "INBOX",
                                         "account": "Work", "sender": "Ana Ruiz <ana@example.com>",
                                         "subject": "Quarterly numbers",
                                         "receivedAt": "Monday, 2 March 2026 at 09:12:00", "read": true,
                                         "flagged": true, "preview": "Here are the numbers"},
                                        {"sourceId": "4712", "read": false, "flagged": false}]})")),
    caseName<EncodingCase>);

// These refusal cases reach nested records. A null element of chats or matchedMessages is reported
// as missingValue with its index, and a text read flag inside the first listed message is reported
// at "messages[0].read". A view spelled with a capital letter, or a word outside the three known
// views such as "all", is corruptedData and carries the offending text.
INSTANTIATE_TEST_SUITE_P(
    Messaging, RecordRefusal,
    ::testing::Values(
        refuses<CapabilityMessagesChat>("chat without id", parseObject(R"({"name": "Ana"})"), Kind::missingKey, "id"),
        refuses<CapabilityMessagesChat>("chat id as a number", parseObject(R"({"id": 42})"), Kind::typeMismatch, "id"),
        refuses<CapabilityMessagesListResponse>(
            "fractional limit", parseObject(R"({"brokerPath": "Vesk.app", "chats": [], "limit": 1.5, "detail": "x"})"),
            Kind::corruptedData, "limit"),
        refuses<CapabilityMessagesListResponse>(
            "null chat", parseObject(R"({"brokerPath": "Vesk.app", "chats": [null], "limit": 1, "detail": "x"})"),
            Kind::missingValue, "chats[0]"),
        refuses<CapabilityMessagesSendResponse>(
            "length as text",
            parseObject(R"({"brokerPath": "Vesk.app", "phone": "+1555", "messageLength": "3", "detail": "x"})"),
            Kind::typeMismatch, "messageLength"),
        refuses<CapabilityMessagesSendResponse>(
            "null length",
            parseObject(R"({"brokerPath": "Vesk.app", "phone": "+1555", "messageLength": null, "detail": "x"})"),
            Kind::missingValue, "messageLength"),
        refuses<CapabilityMailListResponse>("view with a capital letter", with(mailListObject(), "view", "Recent"),
                                            Kind::corruptedData, "view", "Recent"),
        refuses<CapabilityMailListResponse>("todo view word", with(mailListObject(), "view", "all"),
                                            Kind::corruptedData, "view", "all"),
        refuses<CapabilityMailListResponse>("view missing", without(mailListObject(), "view"), Kind::missingKey,
                                            "view"),
        refuses<CapabilityMailListResponse>("read flag as text",
                                            with(mailListObject(), "messages",
                                                 QJsonArray{with(parseObject(fullMessageJson), "read", "true")}),
                                            Kind::typeMismatch, "messages[0].read"),
        refuses<CapabilityMailFollowupCheckResponse>(
            "without the reply flag",
            parseObject(R"({"brokerPath": "Vesk.app", "matchedMessages": [], "limit": 1, "detail": "x"})"),
            Kind::missingKey, "replyFound"),
        refuses<CapabilityMailFollowupCheckResponse>("null among the matches",
                                                     parseObject(R"({"brokerPath": "Vesk.app", "replyFound": true,
                        "matchedMessages": [{"sourceId": "1", "read": true, "flagged": false}, null],
                        "limit": 5, "detail": "x"})"),
                                                     Kind::missingValue, "matchedMessages[1]")),
    caseName<RefusalCase>);

// spells pins the JSON spelling of each mail view. The reads case expects every null optional to
// decode as absent and unknown keys to be ignored, including "source_id", which is a differently
// spelled twin of sourceId. The compares cases expect a subject written with a precomposed or a
// decomposed accent to compare equal, while a sender differing only in letter case compares
// unequal.
INSTANTIATE_TEST_SUITE_P(
    Messaging, RecordEquality,
    ::testing::Values(
        spells(CapabilityMailView::unread, "unread"), spells(CapabilityMailView::flagged, "flagged"),
        spells(CapabilityMailView::recent, "recent"),
        reads("message with null optionals and unknown keys",
              parseObject(R"({"sourceId": "4712", "messageId": null, "mailbox": null, "account": null, "sender": null,
                          "subject": null, "receivedAt": null, "preview": null, "read": false, "flagged": false,
                          "source_id": "ignored", "junk": true})"),
              CapabilityMailMessage{.sourceId = "4712"}),
        compares("subject precomposed and decomposed",
                 CapabilityMailMessage{.sourceId = "1", .subject = "Caf\u00e9 plans"},
                 CapabilityMailMessage{.sourceId = "1", .subject = "Cafe\u0301 plans"}, true),
        compares("sender differing in case", CapabilityMailMessage{.sourceId = "1", .sender = "ana@example.com"},
                 CapabilityMailMessage{.sourceId = "1", .sender = "Ana@example.com"}, false),
        compares(
            "checkpoint with and without its spaces", followup(),
            [] {
                CapabilityMailFollowupCheckResponse response = followup();
                // Removing the spaces must make the record unequal, which shows the checkpoint is
                // compared exactly as stored, with no trimming.
                response.checkedSinceAt = "2026-03-01T00:00:00Z";
                return response;
            }(),
            false),
        compares(
            "matches in another order", followup(),
            [] {
                CapabilityMailFollowupCheckResponse response = followup();
                // Swapping the two matches must make the record unequal, so matchedMessages is
                // compared in order, as the inputs of a compose request are.
                std::swap(response.matchedMessages[0], response.matchedMessages[1]);
                return response;
            }(),
            false),
        compares("another view",
                 CapabilityMailListResponse{.brokerPath = "b", .view = CapabilityMailView::unread, .detail = "d"},
                 CapabilityMailListResponse{.brokerPath = "b", .view = CapabilityMailView::recent, .detail = "d"},
                 false)),
    caseName<EqualityCase>);

} // namespace
} // namespace vesk::testing
