/*
 * Answers calendar-store calls from a shared Contents, so several store objects over one Contents
 * see each other's writes. New calendars, events and reminders all draw their identifiers from one
 * counter. Their timestamps come from Contents::now. A reminder fetch is answered according to
 * fetchAnswer: with the list at once, at once without a list, or held until the test runs it.
 */
#include "tests/support/InMemoryCalendarStore.h"

#include "VeskShellCore/base/PlatformError.h"

#include <algorithm>

namespace vesk::testing {

QList<StoreCalendar> InMemoryCalendarStore::calendars(CalendarEntity entity) const
{
    return entity == CalendarEntity::event ? m_contents->eventCalendars : m_contents->reminderCalendars;
}

std::optional<StoreCalendar> InMemoryCalendarStore::defaultCalendarForNewReminders() const
{
    for (const StoreCalendar& calendar : m_contents->reminderCalendars) {
        // With no default set, the empty optional matches no identifier, so the result is nullopt.
        if (calendar.identifier == m_contents->defaultReminderCalendar)
            return calendar;
    }
    return std::nullopt;
}

StoreCalendar InMemoryCalendarStore::saveReminderCalendar(const QString& title, const CalendarSource& source)
{
    if (m_contents->refuseCalendarSaves)
        throw PlatformError(QStringLiteral("InMemoryCalendarStore"), 1, QStringLiteral("The list could not be saved."));
    // The counter is shared with events and reminders, so after event-1 the next calendar is
    // list-2.
    StoreCalendar calendar{QStringLiteral("list-%1").arg(m_contents->nextIdentifier++), title, source, true};
    m_contents->reminderCalendars.append(calendar);
    return calendar;
}

QList<StoreEvent> InMemoryCalendarStore::events(const QDateTime& start, const QDateTime& end,
                                                const QList<StoreCalendar>& calendars) const
{
    QList<StoreEvent> found;
    for (const StoreEvent& event : m_contents->events) {
        const bool searched = std::any_of(calendars.begin(), calendars.end(), [&](const StoreCalendar& calendar) {
            return calendar.identifier == event.calendar.identifier;
        });
        // Overlap test: an event is found when it starts before end and either ends after start or
        // starts exactly at start. For a 10:00–11:00 window, an event from 09:00 to 10:00 is left
        // out, while a zero-length event at 10:00 is included.
        if (searched && event.start < end && (event.end > start || event.start == start))
            found.append(event);
    }
    return found;
}

std::optional<StoreEvent> InMemoryCalendarStore::event(const QString& identifier) const
{
    for (const StoreEvent& event : m_contents->events) {
        if (event.identifier == identifier)
            return event;
    }
    return std::nullopt;
}

StoreEvent InMemoryCalendarStore::saveEvent(const NewStoreEvent& event)
{
    StoreEvent stored;
    // If no event calendar matches, the event keeps a default-constructed calendar. If identifiers
    // repeat, the last match wins.
    for (const StoreCalendar& calendar : m_contents->eventCalendars) {
        if (calendar.identifier == event.calendarIdentifier)
            stored.calendar = calendar;
    }
    stored.identifier = QStringLiteral("event-%1").arg(m_contents->nextIdentifier++);
    stored.title = event.title;
    stored.start = event.start;
    stored.end = event.end;
    stored.allDay = event.allDay;
    stored.location = event.location;
    stored.notes = event.notes;
    stored.lastModified = m_contents->now;
    m_contents->events.append(stored);
    return stored;
}

void InMemoryCalendarStore::fetchReminders(const QString& calendarIdentifier, ReminderFetchCompletion completion) const
{
    QList<StoreReminder> found;
    for (const StoreReminder& reminder : m_contents->reminders) {
        if (reminder.calendarIdentifier == calendarIdentifier)
            found.append(reminder);
    }
    // The list is filtered before the switch, so a held completion delivers the reminders present
    // at fetch time, not at run time.
    switch (m_contents->fetchAnswer) {
    case FetchAnswer::immediately: completion(found); break;
    case FetchAnswer::nothing: completion(std::nullopt); break;
    case FetchAnswer::held: {
        // heldLock guards the append to heldFetches.
        const std::lock_guard lock(m_contents->heldLock);
        m_contents->heldFetches.append([completion, found] { completion(found); });
        break;
    }
    }
}

std::optional<StoreReminder> InMemoryCalendarStore::reminder(const QString& identifier) const
{
    for (const StoreReminder& reminder : m_contents->reminders) {
        if (reminder.identifier == identifier)
            return reminder;
    }
    return std::nullopt;
}

StoreReminder InMemoryCalendarStore::saveReminder(const StoreReminder& reminder)
{
    StoreReminder stored = reminder;
    // A reminder newly completed without a date gets now, a given completion date is kept, and an
    // uncompleted reminder loses any date.
    if (stored.completed && !stored.completionDate)
        stored.completionDate = m_contents->now;
    if (!stored.completed)
        stored.completionDate.reset();
    stored.lastModifiedDate = m_contents->now;
    // An empty identifier marks a new reminder, which gets an identifier and a creation date and
    // is appended. Otherwise every stored reminder with that identifier is replaced, and an
    // unknown identifier is returned without being stored.
    if (stored.identifier.isEmpty()) {
        stored.identifier = QStringLiteral("todo-%1").arg(m_contents->nextIdentifier++);
        stored.creationDate = m_contents->now;
        m_contents->reminders.append(stored);
        return stored;
    }
    for (StoreReminder& existing : m_contents->reminders) {
        if (existing.identifier == stored.identifier)
            existing = stored;
    }
    return stored;
}

StoreReminder InMemoryCalendarStore::updateReminder(const QString& identifier,
                                                    const std::function<void(StoreReminder&)>& change)
{
    for (StoreReminder& existing : m_contents->reminders) {
        if (existing.identifier == identifier) {
            // The change works on a copy and then goes through saveReminder, so its dates are
            // normalised as for a direct save.
            StoreReminder changed = existing;
            change(changed);
            return saveReminder(changed);
        }
    }
    // Reached only when no stored reminder has the identifier.
    throw PlatformError(QStringLiteral("InMemoryCalendarStore"), 2, QStringLiteral("The reminder does not exist."));
}

void InMemoryCalendarStore::removeReminder(const StoreReminder& reminder)
{
    // Removes by identifier alone, so every stored match goes and an unknown reminder changes
    // nothing.
    m_contents->reminders.removeIf([&](const StoreReminder& r) { return r.identifier == reminder.identifier; });
}

} // namespace vesk::testing
