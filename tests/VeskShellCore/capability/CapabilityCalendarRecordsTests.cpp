/*
 * Tests the JSON encoding, decoding and equality of the calendar records exchanged with the
 * capability broker. It instantiates the RecordEncoding, RecordRefusal and RecordEquality suites
 * with calendar cases. encodes pairs a record with the JSON it must produce; refuses pairs input
 * with the error kind and key path decoding must report; reads pairs input with the record it must
 * decode to; compares pairs two records with whether they should be equal. Small builders supply a
 * minimal event with only required fields, a full event with every optional field, and matching
 * JSON text, and the cases vary these one key at a time.
 */
#include "VeskShellCore/capability/CapabilityCalendarRecords.h"
#include "tests/support/RecordFixtures.h"

namespace vesk::testing {
namespace {

using Kind = DecodingError::Kind;

// A fully filled participant. isCurrentUser is set to false explicitly, so it appears in the
// encoded JSON. The full event reuses it as both organizer and first attendee.
CapabilityCalendarParticipant organizer()
{
    return {.name = "Ana Ruiz",
            .url = "mailto:ana@example.com",
            .status = "accepted",
            .role = "chair",
            .type = "person",
            .isCurrentUser = false};
}

// Only the fields every event needs; minimalEventJson is its exact encoding, so the decoding cases
// built on minimalEventObject start from a valid event.
CapabilityCalendarEvent minimalEvent()
{
    return {.identifier = "evt-1",
            .calendarIdentifier = "cal-1",
            .calendarTitle = "Work",
            .title = "Standup",
            .startAt = "2026-03-02T09:00:00+01:00",
            .endAt = "2026-03-02T09:15:00+01:00",
            .allDay = false};
}

// Sets every optional field. The flags are set to false on purpose, to show that a present false
// is written and differs from an absent flag. The second attendee has no name or url, to show
// those keys are omitted.
CapabilityCalendarEvent fullEvent()
{
    CapabilityCalendarEvent event = minimalEvent();
    event.sourceKey = "apple_calendar:cal-1:evt-1:2026-03-02T09:00:00+01:00";
    event.calendarSourceTitle = "iCloud";
    event.calendarAllowsContentModifications = false;
    // The occurrence start equals the start here, so the full JSON repeats the same timestamp
    // under both keys.
    event.occurrenceStartAt = event.startAt;
    event.location = "Room 4";
    event.notes = "Bring notes";
    event.url = "https://example.com/meet";
    event.status = "confirmed";
    event.availability = "busy";
    event.participantStatus = "tentative";
    event.lastModifiedAt = "2026-03-01T18:30:00Z";
    event.hasRecurrenceRules = false;
    event.organizer = organizer();
    // attendees is optional; the first entry equals organizer(), which the reordering case relies
    // on to produce a list that is really different.
    event.attendees = QList<CapabilityCalendarParticipant>{
        organizer(),
        {.status = "needs-action", .role = "observer", .type = "bot", .isCurrentUser = true},
    };
    return event;
}

// Expected encoding of minimalEvent(); decoding cases patch a parsed copy of it one key at a time.
const char* const minimalEventJson = R"({"identifier": "evt-1", "calendarIdentifier": "cal-1",
    "calendarTitle": "Work", "title": "Standup", "startAt": "2026-03-02T09:00:00+01:00",
    "endAt": "2026-03-02T09:15:00+01:00", "allDay": false})";

// Matches organizer(), so removing one key from it isolates a single fault in the nested record.
const char* const organizerJson = R"({"name": "Ana Ruiz", "url": "mailto:ana@example.com",
    "status": "accepted", "role": "chair", "type": "person", "isCurrentUser": false})";

QJsonObject minimalEventObject()
{
    return parseObject(minimalEventJson);
}

// A valid events response with two good events, so a case can swap in a bad one at index 1 and
// check the indexed error path.
QJsonObject eventsResponseObject()
{
    QJsonObject response = parseObject(R"({"brokerPath": "Vesk.app", "view": "today", "detail": "Found 2 events."})");
    response.insert(u"events"_qs, QJsonArray{minimalEventObject(), minimalEventObject()});
    return response;
}

// A blocked invitation answer that has a reason code; the equality case below changes only that
// code.
CapabilityCalendarInviteResponse inviteResponse()
{
    return {.brokerPath = "Vesk.app",
            .status = "blocked",
            .requestedResponse = "accepted",
            .event = minimalEvent(),
            .currentParticipantStatus = "declined",
            .reasonCode = "unsupported_native_response_mutation",
            .detail = "Vesk cannot change invitation answers."};
}

// Optional fields that are unset are left out, while non-optional flags such as
// allowsContentModifications are written even when false. Lists set to empty are written as [],
// and list fields such as calendars and events appear even when empty. Words outside any known set
// of status, role or type values are written as given. Each events view carries only its own extra
// key, requestedDate for date and calendarName for calendar. The invitation answers omit the
// event, the current answer or the reason when unset.
INSTANTIATE_TEST_SUITE_P(
    Calendar, RecordEncoding,
    ::testing::Values(
        encodes("descriptor with source",
                CapabilityCalendarDescriptor{.identifier = "cal-1",
                                             .title = "Home",
                                             .sourceTitle = "iCloud",
                                             .allowsContentModifications = true},
                R"({"identifier": "cal-1", "title": "Home", "sourceTitle": "iCloud",
                    "allowsContentModifications": true})"),
        encodes("descriptor without source writes false flag",
                CapabilityCalendarDescriptor{.identifier = "cal-2", .title = "Birthdays"},
                R"({"identifier": "cal-2", "title": "Birthdays", "allowsContentModifications": false})"),
        encodes("participant words outside the list pass through",
                CapabilityCalendarParticipant{.status = "needs-action",
                                              .role = "observer",
                                              .type = "bot",
                                              .isCurrentUser = true},
                R"({"status": "needs-action", "role": "observer", "type": "bot", "isCurrentUser": true})"),
        encodes("event with required fields only", minimalEvent(), minimalEventJson),
        encodes("event with every field and present false flags", fullEvent(),
                R"({"identifier": "evt-1", "sourceKey": "apple_calendar:cal-1:evt-1:2026-03-02T09:00:00+01:00",
                    "calendarIdentifier": "cal-1", "calendarTitle": "Work", "calendarSourceTitle": "iCloud",
                    "calendarAllowsContentModifications": false, "title": "Standup",
                    "startAt": "2026-03-02T09:00:00+01:00", "endAt": "2026-03-02T09:15:00+01:00",
                    "occurrenceStartAt": "2026-03-02T09:00:00+01:00", "allDay": false, "location": "Room 4",
                    "notes": "Bring notes", "url": "https://example.com/meet", "status": "confirmed",
                    "availability": "busy", "participantStatus": "tentative",
                    "lastModifiedAt": "2026-03-01T18:30:00Z", "hasRecurrenceRules": false,
                    "organizer": {"name": "Ana Ruiz", "url": "mailto:ana@example.com", "status": "accepted",
                                  "role": "chair", "type": "person", "isCurrentUser": false},
                    "attendees": [{"name": "Ana Ruiz", "url": "mailto:ana@example.com", "status": "accepted",
                                   "role": "chair", "type": "person", "isCurrentUser": false},
                                  {"status": "needs-action", "role": "observer", "type": "bot",
                                   "isCurrentUser": true}]})"),
        encodes(
            "event with an empty attendee list",
            [] {
                // The attendee list is set to an empty list rather than left unset, so it is
                // written as "attendees": [] instead of being omitted.
                CapabilityCalendarEvent event = minimalEvent();
                event.attendees = QList<CapabilityCalendarParticipant>{};
                return event;
            }(),
            R"({"identifier": "evt-1", "calendarIdentifier": "cal-1", "calendarTitle": "Work",
                    "title": "Standup", "startAt": "2026-03-02T09:00:00+01:00",
                    "endAt": "2026-03-02T09:15:00+01:00", "allDay": false, "attendees": []})"),
        encodes("calendar listing with none",
                CapabilityCalendarCalendarsResponse{.brokerPath = "Vesk.app",
                                                    .bundlePath = "/Applications/Vesk.app",
                                                    .calendars = {},
                                                    .detail = "No calendars."},
                R"({"brokerPath": "Vesk.app", "bundlePath": "/Applications/Vesk.app", "calendars": [],
                    "detail": "No calendars."})"),
        encodes("date listing has the date and no calendar name",
                CapabilityCalendarEventsResponse{.brokerPath = "Vesk.app",
                                                 .view = "date",
                                                 .requestedDate = "2026-03-02",
                                                 .events = {minimalEvent()},
                                                 .detail = "Found 1 event."},
                R"({"brokerPath": "Vesk.app", "view": "date", "requestedDate": "2026-03-02",
                    "events": [{"identifier": "evt-1", "calendarIdentifier": "cal-1", "calendarTitle": "Work",
                                "title": "Standup", "startAt": "2026-03-02T09:00:00+01:00",
                                "endAt": "2026-03-02T09:15:00+01:00", "allDay": false}],
                    "detail": "Found 1 event."})"),
        encodes("next listing with nothing upcoming",
                CapabilityCalendarEventsResponse{.brokerPath = "Vesk.app",
                                                 .view = "next",
                                                 .events = {},
                                                 .detail = "Nothing upcoming."},
                R"({"brokerPath": "Vesk.app", "view": "next", "events": [], "detail": "Nothing upcoming."})"),
        encodes("calendar listing has the calendar name and no date",
                CapabilityCalendarEventsResponse{.brokerPath = "Vesk.app",
                                                 .view = "calendar",
                                                 .calendarName = "Work",
                                                 .events = {},
                                                 .detail = "None today."},
                R"({"brokerPath": "Vesk.app", "view": "calendar", "calendarName": "Work", "events": [],
                    "detail": "None today."})"),
        encodes("snapshot",
                CapabilityCalendarSnapshotResponse{
                    .brokerPath = "Vesk.app",
                    .startAt = "2026-03-02T00:00:00Z",
                    .endAt = "2026-03-03T00:00:00Z",
                    .calendars = {{.identifier = "cal-1", .title = "Work", .allowsContentModifications = true}},
                    .events = {},
                    .detail = "Snapshot taken."},
                R"({"brokerPath": "Vesk.app", "startAt": "2026-03-02T00:00:00Z", "endAt": "2026-03-03T00:00:00Z",
                    "calendars": [{"identifier": "cal-1", "title": "Work", "allowsContentModifications": true}],
                    "events": [], "detail": "Snapshot taken."})"),
        encodes(
            "created event",
            CapabilityCalendarCreateResponse{.brokerPath = "Vesk.app", .event = minimalEvent(), .detail = "Created."},
            R"({"brokerPath": "Vesk.app", "detail": "Created.",
                    "event": {"identifier": "evt-1", "calendarIdentifier": "cal-1", "calendarTitle": "Work",
                              "title": "Standup", "startAt": "2026-03-02T09:00:00+01:00",
                              "endAt": "2026-03-02T09:15:00+01:00", "allDay": false}})"),
        encodes("invitation not found has no event or current answer",
                CapabilityCalendarInviteResponse{.brokerPath = "Vesk.app",
                                                 .status = "not_found",
                                                 .requestedResponse = "propose_time",
                                                 .proposedStartAt = "2026-03-02T10:00:00+01:00",
                                                 .reasonCode = "calendar_invite_not_found",
                                                 .detail = "No matching invitation."},
                R"({"brokerPath": "Vesk.app", "status": "not_found", "requestedResponse": "propose_time",
                    "proposedStartAt": "2026-03-02T10:00:00+01:00", "reasonCode": "calendar_invite_not_found",
                    "detail": "No matching invitation."})"),
        encodes("invitation already set has no reason",
                CapabilityCalendarInviteResponse{.brokerPath = "Vesk.app",
                                                 .status = "already_set",
                                                 .requestedResponse = "accepted",
                                                 .event = minimalEvent(),
                                                 .currentParticipantStatus = "accepted",
                                                 .detail = "Already accepted."},
                R"({"brokerPath": "Vesk.app", "status": "already_set", "requestedResponse": "accepted",
                    "event": {"identifier": "evt-1", "calendarIdentifier": "cal-1", "calendarTitle": "Work",
                              "title": "Standup", "startAt": "2026-03-02T09:00:00+01:00",
                              "endAt": "2026-03-02T09:15:00+01:00", "allDay": false},
                    "currentParticipantStatus": "accepted", "detail": "Already accepted."})")),
    caseName<EncodingCase>);

// A missing key and a null value are told apart, and decoding never coerces: a number or text
// where a flag is due is a type mismatch. A bad optional key fails instead of being dropped. When
// several keys are bad, the first in the decoder's own key order is reported. Nested faults give
// dotted and indexed paths such as organizer.status, attendees[1] and events[1].allDay. Snake-case
// keys are not recognised. An array given where a record is due fails with an empty path.
INSTANTIATE_TEST_SUITE_P(
    Calendar, RecordRefusal,
    ::testing::Values(
        refuses<CapabilityCalendarDescriptor>("descriptor without identifier",
                                              parseObject(R"({"title": "Home", "allowsContentModifications": true})"),
                                              Kind::missingKey, "identifier"),
        refuses<CapabilityCalendarDescriptor>(
            "flag given as a number",
            parseObject(R"({"identifier": "c", "title": "Home", "allowsContentModifications": 1})"), Kind::typeMismatch,
            "allowsContentModifications"),
        refuses<CapabilityCalendarDescriptor>(
            "flag given as text",
            parseObject(R"({"identifier": "c", "title": "Home", "allowsContentModifications": "true"})"),
            Kind::typeMismatch, "allowsContentModifications"),
        refuses<CapabilityCalendarEvent>("required title null", with(minimalEventObject(), "title", null()),
                                         Kind::missingValue, "title"),
        refuses<CapabilityCalendarEvent>("start time as a number", with(minimalEventObject(), "startAt", 1700000000),
                                         Kind::typeMismatch, "startAt"),
        refuses<CapabilityCalendarEvent>("first bad key in table order wins",
                                         without(without(minimalEventObject(), "title"), "identifier"),
                                         Kind::missingKey, "identifier"),
        refuses<CapabilityCalendarEvent>("optional key with a bad value is not dropped",
                                         with(minimalEventObject(), "hasRecurrenceRules", "false"), Kind::typeMismatch,
                                         "hasRecurrenceRules"),
        refuses<CapabilityCalendarEvent>("organizer without status",
                                         with(minimalEventObject(), "organizer",
                                              without(parseObject(organizerJson), "status")),
                                         Kind::missingKey, "organizer.status"),
        refuses<CapabilityCalendarEvent>(
            "null attendee", with(minimalEventObject(), "attendees", QJsonArray{parseObject(organizerJson), null()}),
            Kind::missingValue, "attendees[1]"),
        refuses<CapabilityCalendarEvent>("attendees as an object",
                                         with(minimalEventObject(), "attendees", parseObject(organizerJson)),
                                         Kind::typeMismatch, "attendees"),
        refuses<CapabilityCalendarEventsResponse>("bad flag deep in the event list",
                                                  with(eventsResponseObject(), "events",
                                                       QJsonArray{minimalEventObject(),
                                                                  with(minimalEventObject(), "allDay", "no")}),
                                                  Kind::typeMismatch, "events[1].allDay"),
        refuses<CapabilityCalendarEventsResponse>(
            "snake case keys are not ours",
            parseObject(R"({"broker_path": "Vesk.app", "view": "today", "events": [], "detail": "x"})"),
            Kind::missingKey, "brokerPath"),
        refuses<CapabilityCalendarCreateResponse>(
            "created event null", parseObject(R"({"brokerPath": "Vesk.app", "event": null, "detail": "x"})"),
            Kind::missingValue, "event"),
        refuses<CapabilityCalendarCalendarsResponse>("a list where the record is due",
                                                     QJsonArray{parseObject(R"({"brokerPath": "Vesk.app"})")},
                                                     Kind::typeMismatch, "")),
    caseName<RefusalCase>);

// Decoding treats explicit null as absent for optional keys and ignores unknown keys. Equality,
// however, keeps absent, empty and false apart, and it depends on list order and every nested
// field.
INSTANTIATE_TEST_SUITE_P(
    Calendar, RecordEquality,
    ::testing::Values(reads(
                          "explicit nulls and unknown keys read as the minimal event",
                          [] {
                              // Starts from a valid minimal event and adds each optional key as
                              // null; the result must still equal minimalEvent(), unlike a null in
                              // the required title.
                              QJsonObject object = minimalEventObject();
                              for (const char* key :
                                   {"sourceKey", "calendarSourceTitle", "calendarAllowsContentModifications",
                                    "occurrenceStartAt", "location", "notes", "url", "status", "availability",
                                    "participantStatus", "lastModifiedAt", "hasRecurrenceRules", "organizer",
                                    "attendees"})
                                  object.insert(QString::fromLatin1(key), null());
                              // An unknown key with any value is skipped rather than refused.
                              object.insert(u"schemaVersion"_qs, 3);
                              return object;
                          }(),
                          minimalEvent()),
                      reads("invitation with every optional null",
                            with(with(parseObject(R"({"brokerPath": "b", "status": "blocked",
                      "requestedResponse": "accepted", "proposedStartAt": null, "proposedEndAt": null,
                      "currentParticipantStatus": null, "reasonCode": "no_current_user_attendee",
                      "detail": "d"})"),
                                      "event", minimalEventObject()),
                                 "bundlePath", null()),
                            CapabilityCalendarInviteResponse{.brokerPath = "b",
                                                             .status = "blocked",
                                                             .requestedResponse = "accepted",
                                                             .event = minimalEvent(),
                                                             .reasonCode = "no_current_user_attendee",
                                                             .detail = "d"}),
                      compares(
                          "title precomposed and decomposed",
                          [] {
                              // The precomposed é and the decomposed e plus combining acute accent
                              // must compare equal, so equality does not work on raw code units
                              // alone.
                              CapabilityCalendarEvent event = minimalEvent();
                              event.title = "Caf\u00e9";
                              return event;
                          }(),
                          [] {
                              CapabilityCalendarEvent event = minimalEvent();
                              event.title = "Cafe\u0301";
                              return event;
                          }(),
                          true),
                      compares(
                          "titles differing in case",
                          [] {
                              // Case still matters: a lowercase title makes the events unequal.
                              CapabilityCalendarEvent event = minimalEvent();
                              event.title = "standup";
                              return event;
                          }(),
                          minimalEvent(), false),
                      compares(
                          "attendee list absent and empty",
                          [] {
                              // Setting the attendee list to empty makes it present, so it differs
                              // from the minimal event, where the list is absent.
                              CapabilityCalendarEvent event = minimalEvent();
                              event.attendees = QList<CapabilityCalendarParticipant>{};
                              return event;
                          }(),
                          minimalEvent(), false),
                      compares(
                          "attendees in another order", fullEvent(),
                          [] {
                              // fullEvent always sets attendees, so dereferencing the optional is
                              // valid; swapping the two entries must break equality, so order
                              // counts.
                              CapabilityCalendarEvent event = fullEvent();
                              std::swap((*event.attendees)[0], (*event.attendees)[1]);
                              return event;
                          }(),
                          false),
                      compares(
                          "organizer differing only in the last flag", fullEvent(),
                          [] {
                              // Only the nested organizer's isCurrentUser changes, so equality has
                              // to compare inside the organizer record.
                              CapabilityCalendarEvent event = fullEvent();
                              event.organizer->isCurrentUser = true;
                              return event;
                          }(),
                          false),
                      compares(
                          "modification flag absent and false",
                          [] {
                              // A flag that is present and false must not be equal to the same
                              // flag left unset.
                              CapabilityCalendarEvent event = minimalEvent();
                              event.calendarAllowsContentModifications = false;
                              return event;
                          }(),
                          minimalEvent(), false),
                      compares(
                          "reason absent and empty", inviteResponse(),
                          [] {
                              // Assigning an empty QString to reasonCode replaces the original
                              // code, and the two answers must then compare unequal.
                              CapabilityCalendarInviteResponse response = inviteResponse();
                              response.reasonCode = QString();
                              return response;
                          }(),
                          false),
                      compares("copies of a full event", fullEvent(), fullEvent(), true)),
    caseName<EqualityCase>);

} // namespace
} // namespace vesk::testing
