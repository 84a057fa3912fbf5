#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace vesk {

// The calendar and reminders store the personal-data operations read and write: the part
// of a platform calendar store they rely on, with the platform's own codes, so the
// operations word every value themselves. Times are instants; every item belongs to one
// calendar (a collection) of one source (an account).
//
// A store object serves one operation on one thread, except the reminder fetch, whose
// completion may run on another thread.

enum class CalendarSourceType {
    local = 0,
    exchange = 1,
    calDAV = 2,
    mobileMe = 3,
};

enum class CalendarEntity {
    event,
    reminder,
};

// The platform's participant status, role and type codes, and an event's status and
// availability codes. A store may report a code outside these cases.
enum class ParticipantStatus { unknown = 0, pending, accepted, declined, tentative, delegated, completed, inProcess };
enum class ParticipantRole { unknown = 0, required, optional, chair, nonParticipant };
enum class ParticipantType { unknown = 0, person, room, resource, group };
enum class EventStatus { none = 0, confirmed, tentative, canceled };
enum class EventAvailability { notSupported = -1, busy = 0, free, tentative, unavailable };

struct CalendarSource {
    QString identifier{};
    QString title{};
    CalendarSourceType type = CalendarSourceType::local;

    bool operator==(const CalendarSource&) const = default;
};

struct StoreCalendar {
    QString identifier{};
    QString title{};
    CalendarSource source{};
    bool allowsContentModifications = true;

    bool operator==(const StoreCalendar&) const = default;
};

struct StoreParticipant {
    std::optional<QString> name{};
    QString url{};
    ParticipantStatus status = ParticipantStatus::unknown;
    ParticipantRole role = ParticipantRole::unknown;
    ParticipantType type = ParticipantType::unknown;
    bool isCurrentUser = false;

    bool operator==(const StoreParticipant&) const = default;
};

// One event, or one occurrence of a repeating one. An all-day event runs from the start of
// its first day to the start of the day after its last, both in the current zone.
struct StoreEvent {
    std::optional<QString> identifier{};
    StoreCalendar calendar{};
    std::optional<QString> title{};
    QDateTime start{};
    QDateTime end{};
    bool allDay = false;
    std::optional<QString> location{};
    std::optional<QString> notes{};
    std::optional<QString> url{};
    EventStatus status = EventStatus::none;
    EventAvailability availability = EventAvailability::busy;
    std::optional<QList<StoreParticipant>> attendees{};
    std::optional<StoreParticipant> organizer{};
    std::optional<QDateTime> lastModified{};
    bool hasRecurrenceRules = false;

    bool operator==(const StoreEvent&) const = default;
};

// What a new event is made of.
struct NewStoreEvent {
    QString calendarIdentifier{};
    QString title{};
    QDateTime start{};
    QDateTime end{};
    bool allDay = false;
    std::optional<QString> location{};
    std::optional<QString> notes{};
};

// A reminder's due date as its own wall-clock fields: a day, with or without a time, and the
// zone that time is read in (none: the current zone, whatever it is when asked).
struct DueDateComponents {
    int year = 0;
    int month = 0;
    int day = 0;
    std::optional<int> hour{};
    std::optional<int> minute{};
    std::optional<int> second{};
    std::optional<QTimeZone> timeZone{};

    bool operator==(const DueDateComponents&) const = default;
};

struct StoreReminder {
    // Empty for a reminder not saved yet.
    QString identifier{};
    QString calendarIdentifier{};
    std::optional<QString> title{};
    std::optional<QString> notes{};
    bool completed = false;
    std::optional<QDateTime> completionDate{};
    std::optional<QDateTime> creationDate{};
    std::optional<QDateTime> lastModifiedDate{};
    std::optional<DueDateComponents> due{};

    bool operator==(const StoreReminder&) const = default;
};

class CalendarStore {
public:
    // Absent when the store handed over nothing.
    using ReminderFetchCompletion = std::function<void(std::optional<QList<StoreReminder>>)>;

    virtual ~CalendarStore() = default;

    // The calendars holding events or reminders, in the store's order.
    virtual QList<StoreCalendar> calendars(CalendarEntity entity) const = 0;
    virtual QList<CalendarSource> sources() const = 0;
    virtual std::optional<StoreCalendar> defaultCalendarForNewReminders() const = 0;
    // Makes a new reminders list in the source; returns it.
    virtual StoreCalendar saveReminderCalendar(const QString& title, const CalendarSource& source) = 0;

    // The events of these calendars (every occurrence of a repeating one on its own) that
    // overlap [start, end), in the store's order.
    virtual QList<StoreEvent> events(const QDateTime& start, const QDateTime& end,
                                     const QList<StoreCalendar>& calendars) const = 0;
    // The event of that identifier (a repeating one's first occurrence).
    virtual std::optional<StoreEvent> event(const QString& identifier) const = 0;
    // Saves a new event and returns it as stored, with its identifier.
    virtual StoreEvent saveEvent(const NewStoreEvent& event) = 0;

    // Every reminder of the calendar, completed or not, handed to `completion` once, possibly
    // on another thread and after the call returned.
    virtual void fetchReminders(const QString& calendarIdentifier, ReminderFetchCompletion completion) const = 0;
    // The reminder of that identifier in any calendar; absent when there is none or the item
    // is no reminder.
    virtual std::optional<StoreReminder> reminder(const QString& identifier) const = 0;
    // Saves a new reminder (empty identifier) or the changes to a stored one and returns it
    // as stored. Completing stamps the completion date when none is given.
    virtual StoreReminder saveReminder(const StoreReminder& reminder) = 0;
    // Reads the stored reminder of that identifier, lets `change` edit it, saves the edit and
    // returns it as saved. Other writers wait from the read to the save, so none of their
    // changes is lost. Throws when the store has no such reminder.
    virtual StoreReminder updateReminder(const QString& identifier, const std::function<void(StoreReminder&)>& change)
        = 0;
    virtual void removeReminder(const StoreReminder& reminder) = 0;
};

} // namespace vesk
