#pragma once

// What the calendar operations hand to the assistant runtime. Times are texts in the
// internet date-time form with the Mac's offset; the records carry them as written and do
// not check them. The participant, status, availability, view and outcome words are plain
// texts, not enumerations: another producer's words must pass through unchanged.

#include "VeskShellCore/base/Json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

struct CapabilityCalendarDescriptor {
    QString identifier{};
    QString title{};
    std::optional<QString> sourceTitle{};
    bool allowsContentModifications = false;

    VESK_JSON_RECORD(CapabilityCalendarDescriptor, identifier, title, sourceTitle, allowsContentModifications)
};

struct CapabilityCalendarParticipant {
    std::optional<QString> name{};
    std::optional<QString> url{};
    QString status{};
    QString role{};
    QString type{};
    bool isCurrentUser = false;

    VESK_JSON_RECORD(CapabilityCalendarParticipant, name, url, status, role, type, isCurrentUser)
};

// One event, or one occurrence of a recurring event.
struct CapabilityCalendarEvent {
    QString identifier{};
    std::optional<QString> sourceKey{};
    QString calendarIdentifier{};
    QString calendarTitle{};
    std::optional<QString> calendarSourceTitle{};
    std::optional<bool> calendarAllowsContentModifications{};
    QString title{};
    QString startAt{};
    QString endAt{};
    std::optional<QString> occurrenceStartAt{};
    bool allDay = false;
    std::optional<QString> location{};
    std::optional<QString> notes{};
    std::optional<QString> url{};
    std::optional<QString> status{};
    std::optional<QString> availability{};
    std::optional<QString> participantStatus{};
    std::optional<QString> lastModifiedAt{};
    std::optional<bool> hasRecurrenceRules{};
    std::optional<CapabilityCalendarParticipant> organizer{};
    // Absent when the calendar gave no attendee list, which is not the same as an empty one.
    std::optional<QList<CapabilityCalendarParticipant>> attendees{};

    VESK_JSON_RECORD(CapabilityCalendarEvent, identifier, sourceKey, calendarIdentifier, calendarTitle,
                     calendarSourceTitle, calendarAllowsContentModifications, title, startAt, endAt, occurrenceStartAt,
                     allDay, location, notes, url, status, availability, participantStatus, lastModifiedAt,
                     hasRecurrenceRules, organizer, attendees)
};

struct CapabilityCalendarCalendarsResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    QList<CapabilityCalendarDescriptor> calendars{};
    QString detail{};

    VESK_JSON_RECORD(CapabilityCalendarCalendarsResponse, brokerPath, bundlePath, calendars, detail)
};

// `view` is "today", "date", "calendar" or "next"; `requestedDate` belongs to "date" and
// `calendarName` to "calendar".
struct CapabilityCalendarEventsResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    QString view{};
    std::optional<QString> requestedDate{};
    std::optional<QString> calendarName{};
    QList<CapabilityCalendarEvent> events{};
    QString detail{};

    VESK_JSON_RECORD(CapabilityCalendarEventsResponse, brokerPath, bundlePath, view, requestedDate, calendarName,
                     events, detail)
};

struct CapabilityCalendarSnapshotResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    QString startAt{};
    QString endAt{};
    QList<CapabilityCalendarDescriptor> calendars{};
    QList<CapabilityCalendarEvent> events{};
    QString detail{};

    VESK_JSON_RECORD(CapabilityCalendarSnapshotResponse, brokerPath, bundlePath, startAt, endAt, calendars, events,
                     detail)
};

struct CapabilityCalendarCreateResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    CapabilityCalendarEvent event{};
    QString detail{};

    VESK_JSON_RECORD(CapabilityCalendarCreateResponse, brokerPath, bundlePath, event, detail)
};

// We never change an invitation's answer; the outcome says which case was met
// ("not_found", "already_set" or "blocked") and, unless the answer was already set, why.
struct CapabilityCalendarInviteResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    QString status{};
    QString requestedResponse{};
    std::optional<QString> proposedStartAt{};
    std::optional<QString> proposedEndAt{};
    std::optional<CapabilityCalendarEvent> event{};
    std::optional<QString> currentParticipantStatus{};
    std::optional<QString> reasonCode{};
    QString detail{};

    VESK_JSON_RECORD(CapabilityCalendarInviteResponse, brokerPath, bundlePath, status, requestedResponse,
                     proposedStartAt, proposedEndAt, event, currentParticipantStatus, reasonCode, detail)
};

} // namespace vesk
