/*
 * Implements the calendar operations: listing calendars, a day's or one calendar's events and the
 * next event, snapshotting a range, creating an event and answering an invite. Operations validate
 * their text first, then await ensureCalendarAccess, then run their store work through runDetached
 * on a store freshly opened from the environment, and finally add the result head's broker and
 * bundle paths. Store events become payloads through calendarEventPayload, whose source key lets a
 * later invite response find the same occurrence. Errors are thrown as PlatformErrors of the
 * operations' domain: 64 for a missing argument, 400 for bad input, 403 for no access, 404 for an
 * unknown calendar.
 */
#include "VeskShellCore/operations/VeskCalendarOperations.h"

#include "VeskShellCore/base/DetachedTask.h"
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/operations/CalendarDateTime.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"

#include <QCollator>
#include <QCoro/QCoroFuture>
#include <QRegularExpression>

#include <algorithm>

namespace vesk {

namespace {

using calendartime::isoTime;

// Every error thrown in this file goes through here, so each one carries the operations' own error
// domain; the code is an HTTP-like number such as 400 or 404, or 64 for a missing argument.
PlatformError calendarError(qint64 code, const QString& description)
{
    return PlatformError(QString::fromLatin1(VeskCalendarOperations::errorDomain), code, description);
}

// The name functions below give the wire spellings used in the payloads: snake_case where the enum
// value has two words, and unknown for any value not listed.
QString participantStatusName(ParticipantStatus status)
{
    switch (status) {
    case ParticipantStatus::pending: return QStringLiteral("pending");
    case ParticipantStatus::accepted: return QStringLiteral("accepted");
    case ParticipantStatus::declined: return QStringLiteral("declined");
    case ParticipantStatus::tentative: return QStringLiteral("tentative");
    case ParticipantStatus::delegated: return QStringLiteral("delegated");
    case ParticipantStatus::completed: return QStringLiteral("completed");
    case ParticipantStatus::inProcess: return QStringLiteral("in_process");
    default: return QStringLiteral("unknown");
    }
}

QString participantRoleName(ParticipantRole role)
{
    switch (role) {
    case ParticipantRole::required: return QStringLiteral("required");
    case ParticipantRole::optional: return QStringLiteral("optional");
    case ParticipantRole::chair: return QStringLiteral("chair");
    case ParticipantRole::nonParticipant: return QStringLiteral("non_participant");
    default: return QStringLiteral("unknown");
    }
}

QString participantTypeName(ParticipantType type)
{
    switch (type) {
    case ParticipantType::person: return QStringLiteral("person");
    case ParticipantType::room: return QStringLiteral("room");
    case ParticipantType::resource: return QStringLiteral("resource");
    case ParticipantType::group: return QStringLiteral("group");
    default: return QStringLiteral("unknown");
    }
}

QString eventStatusName(EventStatus status)
{
    switch (status) {
    case EventStatus::none: return QStringLiteral("none");
    case EventStatus::confirmed: return QStringLiteral("confirmed");
    case EventStatus::tentative: return QStringLiteral("tentative");
    case EventStatus::canceled: return QStringLiteral("canceled");
    default: return QStringLiteral("unknown");
    }
}

QString availabilityName(EventAvailability availability)
{
    switch (availability) {
    case EventAvailability::notSupported: return QStringLiteral("not_supported");
    case EventAvailability::busy: return QStringLiteral("busy");
    case EventAvailability::free: return QStringLiteral("free");
    case EventAvailability::tentative: return QStringLiteral("tentative");
    case EventAvailability::unavailable: return QStringLiteral("unavailable");
    default: return QStringLiteral("unknown");
    }
}

// The status names of the access log lines.
QString authorizationStatusName(PrivacyConsent status)
{
    switch (status) {
    case PrivacyConsent::notDetermined: return QStringLiteral("not_determined");
    case PrivacyConsent::restricted: return QStringLiteral("restricted");
    case PrivacyConsent::denied: return QStringLiteral("denied");
    // An authorized status is logged as full_access, the only level that ensureCalendarAccess lets
    // through without a question or an error.
    case PrivacyConsent::authorized: return QStringLiteral("full_access");
    case PrivacyConsent::writeOnly: return QStringLiteral("write_only");
    default: return QStringLiteral("unknown");
    }
}

// Keeps only what the listings show of a calendar: its identifier, its title, the title of its
// source and whether its content may be modified.
CapabilityCalendarDescriptor descriptor(const StoreCalendar& calendar)
{
    return {calendar.identifier, calendar.title, calendar.source.title, calendar.allowsContentModifications};
}

QList<CapabilityCalendarDescriptor> descriptors(const QList<StoreCalendar>& calendars)
{
    QList<CapabilityCalendarDescriptor> result;
    for (const StoreCalendar& calendar : calendars)
        result.append(descriptor(calendar));
    return result;
}

// Used both to find a calendar by name and to sort listings, so titles that differ only in letter
// case compare equal under the current locale's rules.
QCollator caseInsensitiveCollator(const QLocale& locale)
{
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

// Takes the consent authority that reports and requests calendar access, and the environment that
// every store read and write goes through.
VeskCalendarOperations::VeskCalendarOperations(std::shared_ptr<PrivacyConsentAuthority> authority,
                                               PersonalDataEnvironment environment)
    : m_authority(std::move(authority)), m_environment(std::move(environment))
{}

// ---- Access ----

QCoro::Task<void> VeskCalendarOperations::ensureCalendarAccess() const
{
    // Only an undetermined status asks the user. Every other state is final here, and all refusals
    // become 403 errors, so callers see one code for missing access.
    switch (m_authority->status(CapabilityKind::calendar)) {
    case PrivacyConsent::authorized: co_return;
    case PrivacyConsent::notDetermined: {
        // The request is awaited, so the operation resumes only after the answer arrives; a
        // refusal throws here, and no store work is done.
        const bool granted = co_await requestEventAccess();
        if (granted)
            co_return;
        throw calendarError(403, QStringLiteral("Calendar access was not granted for Vesk. Enable Calendar access in "
                                                "System Settings and try again."));
    }
    case PrivacyConsent::restricted:
        throw calendarError(403, QStringLiteral("Calendar access is restricted by macOS or device policy."));
    case PrivacyConsent::denied:
        throw calendarError(403, QStringLiteral("Calendar access was denied for Vesk. Enable Calendar access in "
                                                "System Settings and try again."));
    case PrivacyConsent::writeOnly:
        throw calendarError(403, QStringLiteral("Vesk only has write-only Calendar access. Enable full Calendar access "
                                                "in System Settings and try again."));
    // A status outside the known cases is treated as an internal error (500), not as a refusal.
    default: throw calendarError(500, QStringLiteral("Calendar authorization returned an unknown state."));
    }
}

QCoro::Task<bool> VeskCalendarOperations::requestEventAccess() const
{
    // The status is logged before and after the request, so the log shows whether the answer
    // changed it, e.g. from not_determined to full_access.
    m_environment.log(QStringLiteral("calendar-operation requestFullAccess begin status=")
                      + authorizationStatusName(m_authority->status(CapabilityKind::calendar)));
    const bool granted = co_await m_authority->requestAccess(CapabilityKind::calendar);
    // The question reports no error of its own: a refusal or a failure both read "none".
    m_environment.log(
        QStringLiteral("calendar-operation requestFullAccess completed granted=%1 status=%2 error=none")
            .arg(granted ? u"true" : u"false", authorizationStatusName(m_authority->status(CapabilityKind::calendar))));
    co_return granted;
}

// ---- Texts of dates and times ----

QDateTime VeskCalendarOperations::parseCalendarDate(const QString& text) const
{
    // Only a date is read. The result is the start of that day in the zone current at the call, so
    // the same text names a different instant after the system's zone changes.
    const std::optional<QDate> day = calendartime::readDay(text::trimmed(text));
    if (!day)
        throw calendarError(400, QStringLiteral("Invalid date: %1. Expected YYYY-MM-DD.").arg(text));
    return calendartime::startOfDay(*day, m_environment.currentZone());
}

QDateTime VeskCalendarOperations::parseDateTime(const QString& text) const
{
    const QString trimmed = text::trimmed(text);
    // Blank text fails before any parsing. Callers that allow an absent end check for blank
    // themselves before calling here.
    if (trimmed.isEmpty())
        throw calendarError(400, QStringLiteral("Event start time is required."));
    // A time without an offset is wall-clock time and is placed in the current zone. Only when
    // that reading fails is the text read as an internet date-time, which keeps its own offset.
    if (const auto wallTime = calendartime::readWallTime(trimmed, true))
        return QDateTime(wallTime->first, wallTime->second, m_environment.currentZone());
    if (const auto instant = calendartime::readInternetDateTime(trimmed))
        return *instant;
    throw calendarError(
        400,
        QStringLiteral("Invalid date/time: %1. Use YYYY-MM-DD HH:MM, YYYY-MM-DDTHH:MM, or full ISO 8601.").arg(text));
}

QDateTime VeskCalendarOperations::parseAllDayDateBoundary(const QString& text) const
{
    // A bare day is read as a date; anything else is parsed as a date-time, and only its day in
    // the current zone is kept.
    static const QRegularExpression dayPattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString trimmed = text::trimmed(text);
    if (dayPattern.match(trimmed).hasMatch())
        return parseCalendarDate(trimmed);
    const QTimeZone zone = m_environment.currentZone();
    // Converting before taking the date matters: a UTC time of 23:30, read in a zone two hours
    // ahead, falls on the following day, and that day's start is returned.
    return calendartime::startOfDay(parseDateTime(trimmed).toTimeZone(zone).date(), zone);
}

QDateTime VeskCalendarOperations::resolveEndDate(const QDateTime& start, const std::optional<QString>& endAt) const
{
    const QString trimmed = text::trimmed(endAt.value_or(QString()));
    // Without an end the event lasts one hour, e.g. a start at 09:00 ends at 10:00 in the current
    // zone.
    if (trimmed.isEmpty())
        return start.toTimeZone(m_environment.currentZone()).addSecs(3600);
    const QDateTime end = parseDateTime(trimmed);
    // An end equal to the start is rejected along with earlier ends, so every timed event has a
    // positive length.
    if (end > start)
        return end;
    throw calendarError(400, QStringLiteral("Event end time must be after the start time."));
}

QDateTime VeskCalendarOperations::resolveAllDayEndDate(const QDateTime& start,
                                                       const std::optional<QString>& endAt) const
{
    const QTimeZone zone = m_environment.currentZone();
    // The default end is the start of the following day, which makes a one-day all-day event.
    const QDateTime nextDay = start.toTimeZone(zone).addDays(1);
    const QString trimmed = text::trimmed(endAt.value_or(QString()));
    if (trimmed.isEmpty())
        return nextDay;
    // The end text is reduced to the start of its day, by the same rule as the start.
    const QDateTime end = parseAllDayDateBoundary(trimmed);
    if (end > start)
        return end;
    // An end on the start's own day, e.g. start and end both day D, reduces to the start instant
    // itself. It is read as an inclusive last day and widened to the next day instead of being
    // rejected.
    if (calendartime::sameDay(end, start, zone))
        return nextDay;
    throw calendarError(400, QStringLiteral("All-day event end date must be after the start date."));
}

// ---- Calendars and events ----

QString VeskCalendarOperations::normalizedTitle(const std::optional<QString>& title)
{
    // Blank or absent titles become a fixed placeholder, so sorting, source keys and title
    // matching never see an empty title.
    const QString trimmed = text::trimmed(title.value_or(QString()));
    return trimmed.isEmpty() ? QStringLiteral("(Untitled Event)") : trimmed;
}

// Drops every calendar whose trimmed title contains holiday in any letter case, e.g. Public
// Holidays. Every listing, lookup and save in this file starts from this list, so such calendars
// can't be named or written to.
QList<StoreCalendar> VeskCalendarOperations::eligibleCalendars(const QList<StoreCalendar>& calendars)
{
    QList<StoreCalendar> eligible;
    for (const StoreCalendar& calendar : calendars) {
        if (!text::trimmed(calendar.title).toLower().contains(u"holiday"))
            eligible.append(calendar);
    }
    return eligible;
}

QList<StoreCalendar> VeskCalendarOperations::filterExcludedCalendars(const QList<StoreCalendar>& calendars,
                                                                     const QStringList& excludeCalendarIdentifiers,
                                                                     const QStringList& excludeCalendarNames)
{
    // Entries are trimmed before comparison. Identifiers then match exactly, while names match
    // after both sides are lowered, so excluding work also drops a calendar titled Work.
    QStringList identifiers;
    for (const QString& identifier : excludeCalendarIdentifiers) {
        if (const auto trimmed = text::trimmedOrAbsent(identifier))
            identifiers.append(*trimmed);
    }
    QStringList names;
    for (const QString& name : excludeCalendarNames) {
        if (const auto trimmed = text::trimmedOrAbsent(name))
            names.append(trimmed->toLower());
    }
    QList<StoreCalendar> kept;
    for (const StoreCalendar& calendar : calendars) {
        // A calendar is kept only if neither its identifier nor its lowered, trimmed title is
        // among the exclusions.
        if (!identifiers.contains(calendar.identifier) && !names.contains(text::trimmed(calendar.title).toLower()))
            kept.append(calendar);
    }
    return kept;
}

std::optional<StoreCalendar> VeskCalendarOperations::findCalendar(const QString& name,
                                                                  const QList<StoreCalendar>& calendars) const
{
    // An exact title match wins first. Only when there is none does the locale's case-insensitive
    // comparison run, so with both Work and work present, asking for work returns work whatever
    // their order.
    for (const StoreCalendar& calendar : calendars) {
        if (calendar.title == name)
            return calendar;
    }
    const QCollator collator = caseInsensitiveCollator(m_environment.currentLocale());
    for (const StoreCalendar& calendar : calendars) {
        if (collator.compare(calendar.title, name) == 0)
            return calendar;
    }
    return std::nullopt;
}

PlatformError VeskCalendarOperations::calendarNotFoundError(const QString& name,
                                                            const QList<StoreCalendar>& availableCalendars)
{
    QStringList titles;
    for (const StoreCalendar& calendar : availableCalendars)
        titles.append(calendar.title);
    // Titles are listed in code-point order, which doesn't depend on the locale, so the error text
    // reads the same on every machine.
    std::stable_sort(titles.begin(), titles.end(),
                     [](const QString& a, const QString& b) { return text::codePointCompare(a, b) < 0; });
    return calendarError(
        404, QStringLiteral("Calendar \"%1\" was not found. Available calendars: %2").arg(name, titles.join(u", ")));
}

QList<StoreEvent> VeskCalendarOperations::fetchEvents(const CalendarStore& store, const QList<StoreCalendar>& calendars,
                                                      const QDateTime& start, const QDateTime& end)
{
    // An empty list searches nothing: excluding every calendar must list no event.
    if (calendars.isEmpty())
        return {};
    QList<StoreEvent> events = store.events(start, end, calendars);
    // Events are ordered by start, then by calendar title, then by placeholder-filled title, both
    // in code-point order. stable_sort keeps the store's order for events equal on all three, so a
    // given store answer always lists the same way.
    std::stable_sort(events.begin(), events.end(), [](const StoreEvent& a, const StoreEvent& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (const int order = text::codePointCompare(a.calendar.title, b.calendar.title); order != 0)
            return order < 0;
        return text::codePointCompare(normalizedTitle(a.title), normalizedTitle(b.title)) < 0;
    });
    return events;
}

QString VeskCalendarOperations::calendarSourceKey(const StoreEvent& event, const QString& eventIdentifier,
                                                  const QString& occurrenceStartAt)
{
    // The key joins a fixed prefix, the calendar identifier, the event identifier (or, lacking
    // one, the normalized title) and the occurrence start with colons, e.g.
    // apple_calendar:C1:E7:<start>. The start lets two occurrences with the same identifier get
    // different keys.
    return QStringList{QStringLiteral("apple_calendar"), event.calendar.identifier,
                       eventIdentifier.isEmpty() ? normalizedTitle(event.title) : eventIdentifier, occurrenceStartAt}
        .join(u':');
}

CapabilityCalendarParticipant VeskCalendarOperations::calendarParticipantPayload(const StoreParticipant& participant)
{
    // The name goes through text::trimmedOrAbsent, as the event's location and notes do; status,
    // role and type become their wire names.
    return {text::trimmedOrAbsent(participant.name.value_or(QString())),
            participant.url,
            participantStatusName(participant.status),
            participantRoleName(participant.role),
            participantTypeName(participant.type),
            participant.isCurrentUser};
}

// An event with no attendees, and one whose attendees don't include the current user, both give no
// status; respondToInvite reads that absence as nothing to answer.
std::optional<QString> VeskCalendarOperations::currentUserParticipantStatus(const StoreEvent& event)
{
    if (!event.attendees)
        return std::nullopt;
    for (const StoreParticipant& attendee : *event.attendees) {
        if (attendee.isCurrentUser)
            return participantStatusName(attendee.status);
    }
    return std::nullopt;
}

CapabilityCalendarEvent VeskCalendarOperations::calendarEventPayload(const StoreEvent& event, const QTimeZone& zone)
{
    // A missing identifier becomes an empty string, which also makes calendarSourceKey fall back
    // to the title.
    const QString identifier = event.identifier.value_or(QString());
    // All times are written in the zone passed in, and the source key is built from this same
    // start text, so the key depends on the zone used.
    const QString startAt = isoTime(event.start, zone);
    CapabilityCalendarEvent payload;
    payload.identifier = identifier;
    payload.sourceKey = calendarSourceKey(event, identifier, startAt);
    payload.calendarIdentifier = event.calendar.identifier;
    payload.calendarTitle = event.calendar.title;
    payload.calendarSourceTitle = event.calendar.source.title;
    payload.calendarAllowsContentModifications = event.calendar.allowsContentModifications;
    payload.title = normalizedTitle(event.title);
    payload.startAt = startAt;
    payload.endAt = isoTime(event.end, zone);
    // occurrenceStartAt is the same text as startAt, the value the source key ends with.
    payload.occurrenceStartAt = startAt;
    payload.allDay = event.allDay;
    payload.location = text::trimmedOrAbsent(event.location.value_or(QString()));
    payload.notes = text::trimmedOrAbsent(event.notes.value_or(QString()));
    payload.url = event.url;
    payload.status = eventStatusName(event.status);
    payload.availability = availabilityName(event.availability);
    payload.participantStatus = currentUserParticipantStatus(event);
    if (event.lastModified)
        payload.lastModifiedAt = isoTime(*event.lastModified, zone);
    payload.hasRecurrenceRules = event.hasRecurrenceRules;
    if (event.organizer)
        payload.organizer = calendarParticipantPayload(*event.organizer);
    if (event.attendees) {
        QList<CapabilityCalendarParticipant> attendees;
        for (const StoreParticipant& attendee : *event.attendees)
            attendees.append(calendarParticipantPayload(attendee));
        payload.attendees = attendees;
    }
    return payload;
}

// ---- Listings ----

QCoro::Task<CapabilityCalendarCalendarsResponse> VeskCalendarOperations::listCalendars(Bundle bundle) const
{
    // Access is checked before the store is opened, so a refused user gets the 403 and the store
    // is never read.
    co_await ensureCalendarAccess();
    // The environment is captured by value, so the detached work holds its own copy of the store
    // factory instead of referring to this object.
    QFuture<QList<StoreCalendar>> reading = runDetached([environment = m_environment] {
        return eligibleCalendars(environment.openCalendarStore()->calendars(CalendarEntity::event));
    });
    QList<StoreCalendar> calendars = co_await reading;
    // Sorting happens after the await, case-insensitively, using the locale read at that moment.
    const QCollator collator = caseInsensitiveCollator(m_environment.currentLocale());
    std::stable_sort(calendars.begin(), calendars.end(), [&](const StoreCalendar& a, const StoreCalendar& b) {
        return collator.compare(a.title, b.title) < 0;
    });
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    co_return CapabilityCalendarCalendarsResponse{
        head.brokerPath, head.bundlePath, descriptors(calendars),
        calendars.isEmpty() ? QStringLiteral("No writable or readable calendars are currently available.")
                            : QStringLiteral("Listed available Apple Calendar calendars.")};
}

QCoro::Task<CapabilityCalendarEventsResponse>
VeskCalendarOperations::listDay(QString view, QDate day, std::optional<QString> requestedDate, Bundle bundle) const
{
    co_await ensureCalendarAccess();
    const QTimeZone zone = m_environment.currentZone();
    // The window runs from the day's start in the current zone to one day later, across all
    // eligible calendars.
    QFuture<QList<CapabilityCalendarEvent>> reading = runDetached([environment = m_environment, zone, day] {
        // addDays keeps the wall-clock time, so the window is the zone's calendar day, e.g. 23 or
        // 25 hours when the clocks change.
        const QDateTime start = calendartime::startOfDay(day, zone);
        const std::shared_ptr<CalendarStore> store = environment.openCalendarStore();
        QList<CapabilityCalendarEvent> events;
        for (const StoreEvent& event :
             fetchEvents(*store, eligibleCalendars(store->calendars(CalendarEntity::event)), start, start.addDays(1)))
            events.append(calendarEventPayload(event, zone));
        return events;
    });
    const QList<CapabilityCalendarEvent> events = co_await reading;
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    CapabilityCalendarEventsResponse response{head.brokerPath, head.bundlePath, view,     requestedDate,
                                              std::nullopt,    events,          QString()};
    // For a date listing the detail quotes the requested text as given; otherwise it speaks of
    // today.
    if (requestedDate)
        response.detail = events.isEmpty() ? QStringLiteral("No events are scheduled for %1.").arg(*requestedDate)
                                           : QStringLiteral("Listed Apple Calendar events for the requested date.");
    else
        response.detail = events.isEmpty() ? QStringLiteral("No events are scheduled for today.")
                                           : QStringLiteral("Listed today's Apple Calendar events.");
    co_return response;
}

QCoro::Task<CapabilityCalendarEventsResponse> VeskCalendarOperations::listToday(Bundle bundle) const
{
    // Today is the date of the clock's now in the current zone, e.g. 23:30 UTC already falls on
    // the next date in a zone two hours ahead.
    const QDate today = m_environment.clock->now().toTimeZone(m_environment.currentZone()).date();
    co_return co_await listDay(QStringLiteral("today"), today, std::nullopt, bundle);
}

QCoro::Task<CapabilityCalendarEventsResponse> VeskCalendarOperations::listForDate(QString day, Bundle bundle) const
{
    // The date is validated before access is checked, so a malformed date fails with 400 without a
    // prompt. The text as given is passed along as requestedDate.
    const QDateTime start = parseCalendarDate(day);
    co_return co_await listDay(QStringLiteral("date"), start.toTimeZone(m_environment.currentZone()).date(), day,
                               bundle);
}

QCoro::Task<CapabilityCalendarEventsResponse> VeskCalendarOperations::listCalendarToday(QString calendarName,
                                                                                        Bundle bundle) const
{
    const QString name = text::trimmed(calendarName);
    // A missing name is reported with 64 before access is asked for, so an incomplete request
    // never shows a prompt.
    if (name.isEmpty())
        throw calendarError(64, QStringLiteral("Calendar name is required."));
    co_await ensureCalendarAccess();
    const QTimeZone zone = m_environment.currentZone();
    const QDate today = m_environment.clock->now().toTimeZone(zone).date();
    QFuture<CapabilityCalendarEventsResponse> reading
        = runDetached([operations = *this, zone, today, name, head = CapabilityResultHead::ofOperation(bundle)] {
              const std::shared_ptr<CalendarStore> store = operations.m_environment.openCalendarStore();
              const QList<StoreCalendar> eligible = eligibleCalendars(store->calendars(CalendarEntity::event));
              const std::optional<StoreCalendar> calendar = operations.findCalendar(name, eligible);
              // An unknown name lists the eligible calendars in the 404, so holiday calendars
              // never appear as choices.
              if (!calendar)
                  throw calendarNotFoundError(name, eligible);
              const QDateTime start = calendartime::startOfDay(today, zone);
              QList<CapabilityCalendarEvent> events;
              // Only the found calendar is searched, over today's window.
              for (const StoreEvent& event : fetchEvents(*store, {*calendar}, start, start.addDays(1)))
                  events.append(calendarEventPayload(event, zone));
              return CapabilityCalendarEventsResponse{
                  head.brokerPath,
                  head.bundlePath,
                  QStringLiteral("calendar"),
                  std::nullopt,
                  calendar->title,
                  events,
                  events.isEmpty() ? QStringLiteral("No events are scheduled in %1 today.").arg(calendar->title)
                                   : QStringLiteral("Listed today's events for the requested calendar.")};
          });
    co_return co_await reading;
}

QCoro::Task<CapabilityCalendarEventsResponse> VeskCalendarOperations::nextEvent(Bundle bundle) const
{
    co_await ensureCalendarAccess();
    const QTimeZone zone = m_environment.currentZone();
    // now stays an absolute instant; only the one-year upper bound is taken in the current zone.
    const QDateTime now = m_environment.clock->now();
    QFuture<QList<CapabilityCalendarEvent>> reading = runDetached([environment = m_environment, zone, now] {
        const std::shared_ptr<CalendarStore> store = environment.openCalendarStore();
        const QList<StoreEvent> events = fetchEvents(*store, eligibleCalendars(store->calendars(CalendarEntity::event)),
                                                     now, now.toTimeZone(zone).addDays(365));
        for (const StoreEvent& event : events) {
            // Events arrive sorted by start, and the first one that has not yet ended is the
            // answer. An event the store returns that has already finished is skipped, and at most
            // one event is returned.
            if (event.end > now)
                return QList{calendarEventPayload(event, zone)};
        }
        return QList<CapabilityCalendarEvent>();
    });
    const QList<CapabilityCalendarEvent> events = co_await reading;
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    co_return CapabilityCalendarEventsResponse{
        head.brokerPath,
        head.bundlePath,
        QStringLiteral("next"),
        std::nullopt,
        std::nullopt,
        events,
        events.isEmpty() ? QStringLiteral("No upcoming events are scheduled.")
                         : QStringLiteral("Reported the next upcoming Apple Calendar event.")};
}

// ---- Snapshots and new events ----

QCoro::Task<CapabilityCalendarSnapshotResponse>
VeskCalendarOperations::snapshotEvents(QString startAt, QString endAt, QStringList excludeCalendarIdentifiers,
                                       QStringList excludeCalendarNames, Bundle bundle) const
{
    // Both bounds are parsed and checked before access is asked for, so a bad range never prompts.
    const QDateTime start = parseDateTime(startAt);
    const QDateTime end = parseDateTime(endAt);
    if (end <= start)
        throw calendarError(400, QStringLiteral("Calendar snapshot end time must be after the start time."));
    // The limit is 31 days in seconds, 31 × 86400 = 2,678,400. A range of exactly 31 days is
    // allowed; one second more is rejected.
    if (start.secsTo(end) > 2'678'400)
        throw calendarError(400, QStringLiteral("Calendar snapshots are bounded to 31 days. Request a smaller range."));
    co_await ensureCalendarAccess();
    const QTimeZone zone = m_environment.currentZone();
    QFuture<CapabilityCalendarSnapshotResponse> reading
        = runDetached([environment = m_environment, zone, start, end, excludeCalendarIdentifiers, excludeCalendarNames,
                       head = CapabilityResultHead::ofOperation(bundle)] {
              const std::shared_ptr<CalendarStore> store = environment.openCalendarStore();
              // Exclusions apply after the holiday filter, and the calendars actually searched are
              // reported back in the response.
              const QList<StoreCalendar> searched
                  = filterExcludedCalendars(eligibleCalendars(store->calendars(CalendarEntity::event)),
                                            excludeCalendarIdentifiers, excludeCalendarNames);
              QList<CapabilityCalendarEvent> events;
              for (const StoreEvent& event : fetchEvents(*store, searched, start, end))
                  events.append(calendarEventPayload(event, zone));
              return CapabilityCalendarSnapshotResponse{
                  head.brokerPath,
                  head.bundlePath,
                  isoTime(start, zone),
                  isoTime(end, zone),
                  descriptors(searched),
                  events,
                  events.isEmpty()
                      ? QStringLiteral("No Apple Calendar events were found in the requested snapshot range.")
                      : QStringLiteral("Snapshotted Apple Calendar events in the requested range.")};
          });
    co_return co_await reading;
}

QCoro::Task<CapabilityCalendarCreateResponse>
VeskCalendarOperations::createEvent(QString calendarName, QString title, QString startAt, std::optional<QString> endAt,
                                    bool allDay, std::optional<QString> location, std::optional<QString> notes,
                                    Bundle bundle) const
{
    // Name, title and times are all validated before access is asked for, so bad input gets 64 or
    // 400 without a prompt. The times follow the all-day or timed rules depending on allDay.
    const QString name = text::trimmed(calendarName);
    if (name.isEmpty())
        throw calendarError(64, QStringLiteral("Calendar name is required."));
    const QString trimmedTitle = text::trimmed(title);
    if (trimmedTitle.isEmpty())
        throw calendarError(64, QStringLiteral("Event title is required."));
    const QDateTime start = allDay ? parseAllDayDateBoundary(startAt) : parseDateTime(startAt);
    const QDateTime end = allDay ? resolveAllDayEndDate(start, endAt) : resolveEndDate(start, endAt);
    co_await ensureCalendarAccess();
    const QTimeZone zone = m_environment.currentZone();
    // The calendar identifier stays empty here; it is filled in once the calendar has been found
    // by name inside the store work.
    NewStoreEvent event{QString(),
                        trimmedTitle,
                        start,
                        end,
                        allDay,
                        text::trimmedOrAbsent(location.value_or(QString())),
                        text::trimmedOrAbsent(notes.value_or(QString()))};
    // mutable lets the lambda set the calendar identifier on its own copy of event.
    QFuture<CapabilityCalendarEvent> saving = runDetached([operations = *this, zone, name, event]() mutable {
        const std::shared_ptr<CalendarStore> store = operations.m_environment.openCalendarStore();
        const QList<StoreCalendar> eligible = eligibleCalendars(store->calendars(CalendarEntity::event));
        const std::optional<StoreCalendar> calendar = operations.findCalendar(name, eligible);
        if (!calendar)
            throw calendarNotFoundError(name, eligible);
        event.calendarIdentifier = calendar->identifier;
        // The payload is built from the event the store returns from saving, not from the request,
        // so the response shows what the store recorded.
        return calendarEventPayload(store->saveEvent(event), zone);
    });
    const CapabilityCalendarEvent saved = co_await saving;
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    co_return CapabilityCalendarCreateResponse{head.brokerPath, head.bundlePath, saved,
                                               QStringLiteral("Created a new Apple Calendar event.")};
}

// ---- Invitations ----

QString VeskCalendarOperations::normalizeInviteResponse(const QString& word)
{
    // Input is trimmed and lowered, and hyphens and spaces become underscores, e.g. Propose-Time
    // and suggest time become propose_time and suggest_time, and both map to propose_time.
    const QString normalized = text::trimmed(word).toLower().replace(u'-', u'_').replace(u' ', u'_');
    static const QList<std::pair<QStringList, QString>> responses{
        {{QStringLiteral("accept"), QStringLiteral("accepted"), QStringLiteral("yes")}, QStringLiteral("accepted")},
        {{QStringLiteral("decline"), QStringLiteral("declined"), QStringLiteral("no")}, QStringLiteral("declined")},
        {{QStringLiteral("tentative"), QStringLiteral("maybe")}, QStringLiteral("tentative")},
        {{QStringLiteral("propose"), QStringLiteral("propose_time"), QStringLiteral("suggest"),
          QStringLiteral("suggest_time")},
         QStringLiteral("propose_time")},
    };
    // Each word list maps to one canonical name. The first three canonical names equal participant
    // status names, and respondToInvite compares against those.
    for (const auto& [words, name] : responses) {
        if (words.contains(normalized))
            return name;
    }
    throw calendarError(
        400, QStringLiteral("Unsupported invite response. Use accepted, declined, tentative, or propose_time."));
}

QString VeskCalendarOperations::normalizeComparableTitle(const QString& title)
{
    const QString lowered = text::trimmed(title).toLower();
    QStringList words;
    QString word;
    // Any run of characters that are neither letters nor digits ends a word and is dropped, e.g.
    // Team-Sync:  Q3! becomes team sync q3, so titles that differ only in punctuation or spacing
    // compare equal.
    for (const QChar character : lowered) {
        // Surrogate halves of a letter outside the basic plane stay together with it.
        if (character.isLetterOrNumber() || character.isSurrogate()) {
            word.append(character);
        } else if (!word.isEmpty()) {
            words.append(std::exchange(word, QString()));
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words.join(u' ');
}

std::optional<StoreEvent> VeskCalendarOperations::findEventForInviteResponse(
    const CalendarStore& store, const std::optional<QString>& eventIdentifier, const std::optional<QString>& sourceKey,
    const std::optional<QString>& title, const std::optional<QString>& startAt, const QTimeZone& zone) const
{
    // A given identifier is tried first. If the store has no such event, the search falls through
    // to the window below instead of failing.
    if (eventIdentifier) {
        if (std::optional<StoreEvent> event = store.event(*eventIdentifier))
            return event;
    }
    QDateTime windowStart;
    QDateTime windowEnd;
    // With a start, the window is one day either side of it; without one, it runs from a week
    // before now to 31 days after.
    if (startAt) {
        const QDateTime start = parseDateTime(*startAt).toTimeZone(zone);
        windowStart = start.addDays(-1);
        windowEnd = start.addDays(1);
    } else {
        const QDateTime now = m_environment.clock->now().toTimeZone(zone);
        windowStart = now.addDays(-7);
        windowEnd = now.addDays(31);
    }
    const QList<StoreEvent> events
        = fetchEvents(store, eligibleCalendars(store.calendars(CalendarEntity::event)), windowStart, windowEnd);
    // A source key, when given, is the only criterion: the title is not tried if no key matches.
    // Keys are rebuilt with the zone passed in, so they match keys produced under that same zone.
    if (sourceKey) {
        for (const StoreEvent& event : events) {
            if (calendarEventPayload(event, zone).sourceKey == *sourceKey)
                return event;
        }
        return std::nullopt;
    }
    // Titles match after normalizeComparableTitle on both sides; when several match, the first in
    // fetchEvents order wins.
    if (title) {
        const QString wanted = normalizeComparableTitle(*title);
        for (const StoreEvent& event : events) {
            if (normalizeComparableTitle(normalizedTitle(event.title)) == wanted)
                return event;
        }
    }
    return std::nullopt;
}

QCoro::Task<CapabilityCalendarInviteResponse>
VeskCalendarOperations::respondToInvite(QString response, std::optional<QString> eventIdentifier,
                                        std::optional<QString> sourceKey, std::optional<QString> title,
                                        std::optional<QString> startAt, std::optional<QString> proposedStartAt,
                                        std::optional<QString> proposedEndAt, Bundle bundle) const
{
    // An unsupported response word fails with 400 before anything else is looked at.
    const QString requested = normalizeInviteResponse(response);
    const auto present
        = [](const std::optional<QString>& value) { return text::trimmedOrAbsent(value.value_or(QString())); };
    // Each optional text is passed through text::trimmedOrAbsent before the check below decides
    // whether anything identifies the event.
    eventIdentifier = present(eventIdentifier);
    sourceKey = present(sourceKey);
    title = present(title);
    startAt = present(startAt);
    proposedStartAt = present(proposedStartAt);
    proposedEndAt = present(proposedEndAt);
    if (!eventIdentifier && !sourceKey && !title)
        throw calendarError(64, QStringLiteral("Calendar invite response needs an event id, source key, or title to "
                                               "identify the invite."));
    co_await ensureCalendarAccess();
    const QTimeZone zone = m_environment.currentZone();
    QFuture<std::optional<CapabilityCalendarEvent>> finding
        = runDetached([operations = *this, zone, eventIdentifier, sourceKey, title, startAt] {
              const std::shared_ptr<CalendarStore> store = operations.m_environment.openCalendarStore();
              const std::optional<StoreEvent> event
                  = operations.findEventForInviteResponse(*store, eventIdentifier, sourceKey, title, startAt, zone);
              return event ? std::optional(calendarEventPayload(*event, zone)) : std::nullopt;
          });
    const std::optional<CapabilityCalendarEvent> event = co_await finding;
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    // Nothing is ever written back to the store: the result only reports what was found, and the
    // proposed times are echoed without being parsed.
    CapabilityCalendarInviteResponse result{head.brokerPath, head.bundlePath, QString(), requested,
                                            proposedStartAt, proposedEndAt,   event,     std::nullopt,
                                            std::nullopt,    QString()};
    // The result is not_found when no event matched, blocked when the event has no current-user
    // attendee, already_set when the status equals the request, and otherwise blocked as
    // unsupported. propose_time never equals a participant status name, so it always ends as
    // not_found or one of the blocked cases.
    if (!event) {
        result.status = QStringLiteral("not_found");
        result.reasonCode = QStringLiteral("calendar_invite_not_found");
        result.detail = QStringLiteral("Vesk could not find the requested Calendar invite in Apple Calendar.");
    } else if (!event->participantStatus) {
        result.status = QStringLiteral("blocked");
        result.reasonCode = QStringLiteral("no_current_user_attendee");
        result.detail = QStringLiteral("Vesk found the event, but Apple Calendar does not expose a current-user "
                                       "attendee response to change.");
    } else if (*event->participantStatus == requested) {
        result.status = QStringLiteral("already_set");
        result.currentParticipantStatus = event->participantStatus;
        result.detail = QStringLiteral("The Calendar invite already has the requested response status.");
    } else {
        result.status = QStringLiteral("blocked");
        result.currentParticipantStatus = event->participantStatus;
        result.reasonCode = QStringLiteral("unsupported_native_response_mutation");
        result.detail = QStringLiteral("Apple EventKit and Calendar scripting expose invite response status as "
                                       "read-only to Vesk, so Vesk did not change the invite.");
    }
    co_return result;
}

} // namespace vesk
