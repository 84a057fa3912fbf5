/*
 * Reads and changes the to-dos kept in one reminders list of the calendar store, and builds
 * response records for each operation. Every public call opens the store, checks the consent
 * authority, then finds or creates the list before touching reminders. Reads fetch all reminders
 * through an asynchronous store callback, waiting up to a time limit. They sort them by a fixed
 * priority and report counts and, for a list, filtered items. Changes parse due values in the
 * current zone, save through the store and answer with the changed item. Moment bundles the clock,
 * zone and locale so that flags, sorting and payloads within one call agree.
 */
#include "VeskShellCore/operations/VeskTodoOperations.h"

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/operations/CalendarDateTime.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace vesk {

namespace {

// Every error from this file carries VeskTodoOperations::errorDomain and an HTTP-like code such as
// 400, 403, 404 or 500.
PlatformError todoError(const QString& message, qint64 code)
{
    return PlatformError(QString::fromLatin1(VeskTodoOperations::errorDomain), code, message);
}

// Where a fetch's answer lands. Shared with the store's completion, so an answer that comes
// after the operation gave up writes into memory nobody reads any more.
struct FetchHolder {
    // Guards done and reminders, which the store's callback may write from another thread.
    std::mutex lock;
    std::condition_variable answered;
    // Separates "not answered yet" from an answer that carries no reminders; both end as a 500
    // failure, but only this flag ends the wait early.
    bool done = false;
    std::optional<QList<StoreReminder>> reminders;
};

} // namespace

VeskTodoOperations::VeskTodoOperations(std::shared_ptr<const PrivacyConsentAuthority> authority,
                                       PersonalDataEnvironment environment, std::chrono::milliseconds fetchTimeLimit)
    : m_authority(std::move(authority)), m_environment(std::move(environment)), m_fetchTimeLimit(fetchTimeLimit)
{}

VeskTodoOperations::Moment VeskTodoOperations::moment() const
{
    // Read once per call and handed down, so every comparison and flag within one operation sees
    // the same now.
    return {m_environment.clock->now(), m_environment.currentZone(), m_environment.currentLocale()};
}

// ---- Access and the list ----

void VeskTodoOperations::ensureReminderAccess() const
{
    // Only authorized and writeOnly let an operation go on; every other state throws before the
    // store is read or written.
    switch (m_authority->status(CapabilityKind::reminders)) {
    case PrivacyConsent::authorized:
    case PrivacyConsent::writeOnly: return;
    case PrivacyConsent::notDetermined:
        throw todoError(QStringLiteral("Reminders access has not been granted to Vesk yet. Request the reminders "
                                       "capability first."),
                        403);
    case PrivacyConsent::restricted:
        throw todoError(QStringLiteral("Reminders access is restricted by macOS or device policy."), 403);
    case PrivacyConsent::denied:
        throw todoError(QStringLiteral("Reminders access was denied for Vesk. Enable Reminders access in System "
                                       "Settings and try again."),
                        403);
    // Any status value not listed above is reported as a 500.
    default: throw todoError(QStringLiteral("Reminders authorization returned an unknown state."), 500);
    }
}

// Prefers a local source, then calDAV, exchange and mobileMe in that order; with none of those it
// takes the first source, and with no sources at all it returns nullopt.
std::optional<CalendarSource> VeskTodoOperations::preferredReminderSource(const CalendarStore& store)
{
    const QList<CalendarSource> sources = store.sources();
    for (const CalendarSourceType type : {CalendarSourceType::local, CalendarSourceType::calDAV,
                                          CalendarSourceType::exchange, CalendarSourceType::mobileMe}) {
        for (const CalendarSource& source : sources) {
            if (source.type == type)
                return source;
        }
    }
    return sources.isEmpty() ? std::nullopt : std::optional(sources.first());
}

StoreCalendar VeskTodoOperations::ensureTodoCalendar(CalendarStore& store)
{
    for (const StoreCalendar& calendar : store.calendars(CalendarEntity::reminder)) {
        if (text::canonicallyEqual(calendar.title, todoListName()))
            return calendar;
    }
    // When the store has a default list, its source is used for the new list and the source search
    // is skipped.
    const std::optional<StoreCalendar> fallback = store.defaultCalendarForNewReminders();
    const std::optional<CalendarSource> source
        = fallback ? std::optional(fallback->source) : preferredReminderSource(store);
    // With no source, the store's default list is tried once more before giving up with 404.
    if (!source) {
        if (const std::optional<StoreCalendar> again = store.defaultCalendarForNewReminders())
            return *again;
        throw todoError(QStringLiteral("No writable reminders list is available."), 404);
    }
    try {
        // If saving the new list throws, the store's default list is used when there is one;
        // otherwise the store's error goes to the caller unchanged.
        return store.saveReminderCalendar(todoListName(), *source);
    } catch (const Error&) {
        if (const std::optional<StoreCalendar> again = store.defaultCalendarForNewReminders())
            return *again;
        throw;
    }
}

QList<StoreReminder> VeskTodoOperations::fetchReminders(const CalendarStore& store, const StoreCalendar& calendar,
                                                        const Moment& moment) const
{
    // Shared with the callback, so a late answer after a timeout writes into memory this call no
    // longer reads.
    auto holder = std::make_shared<FetchHolder>();
    store.fetchReminders(calendar.identifier, [holder](std::optional<QList<StoreReminder>> reminders) {
        const std::lock_guard lock(holder->lock);
        holder->reminders = std::move(reminders);
        holder->done = true;
        holder->answered.notify_all();
    });
    std::optional<QList<StoreReminder>> fetched;
    {
        std::unique_lock lock(holder->lock);
        // The predicate covers an answer that arrived before the wait began and ignores spurious
        // wakeups; on timeout nothing is copied.
        if (holder->answered.wait_for(lock, m_fetchTimeLimit, [&] { return holder->done; }))
            fetched = holder->reminders;
    }
    // Reached both on timeout, after m_fetchTimeLimit, and on a nullopt answer from the store.
    if (!fetched)
        throw todoError(QStringLiteral("Failed to fetch todos."), 500);
    // Stable, so reminders the comparator ranks equal keep the store's order.
    std::stable_sort(fetched->begin(), fetched->end(),
                     [&](const StoreReminder& a, const StoreReminder& b) { return reminderComparator(a, b, moment); });
    return *fetched;
}

StoreReminder VeskTodoOperations::requireReminder(const CalendarStore& store, const StoreCalendar& calendar,
                                                  const QString& id) const
{
    // An id that is empty after trimming is a 400.
    const QString trimmed = text::trimmed(id);
    if (trimmed.isEmpty())
        throw todoError(QStringLiteral("Todo id is required."), 400);
    const std::optional<StoreReminder> reminder = store.reminder(trimmed);
    // A reminder that exists in another list is reported as not found, so these operations never
    // touch reminders outside their own list.
    if (!reminder || reminder->calendarIdentifier != calendar.identifier)
        throw todoError(QStringLiteral("Todo not found: ") + trimmed, 404);
    return *reminder;
}

// ---- Due dates, flags and order ----

std::optional<QDateTime> VeskTodoOperations::dueDate(const DueDateComponents& components, const QTimeZone& zone)
{
    // An impossible date such as month 2, day 30 gives nullopt; missing hour, minute or second
    // count as 0.
    const QDate day(components.year, components.month, components.day);
    const QTime time(components.hour.value_or(0), components.minute.value_or(0), components.second.value_or(0));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    // A zone stored with the due date wins over the caller's zone.
    return QDateTime(day, time, components.timeZone.value_or(zone));
}

QString VeskTodoOperations::dueIsoString(const DueDateComponents& components)
{
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0')); };
    // Year padded to four digits, month and day to two: year 7, month 3, day 9 gives "0007-03-09".
    QString iso = QStringLiteral("%1-%2-%3")
                      .arg(components.year, 4, 10, QChar(u'0'))
                      .arg(two(components.month), two(components.day));
    // A time is appended only when both hour and minute are present, such as "T08:05".
    if (components.hour && components.minute)
        iso += u'T' + two(*components.hour) + u':' + two(*components.minute);
    return iso;
}

bool VeskTodoOperations::isDueToday(const StoreReminder& reminder, const Moment& moment)
{
    // A due date that does not form a valid date counts as having no due date.
    const std::optional<QDateTime> due = reminder.due ? dueDate(*reminder.due, moment.zone) : std::nullopt;
    return due && calendartime::sameDay(*due, moment.now, moment.zone);
}

bool VeskTodoOperations::isOverdue(const StoreReminder& reminder, const Moment& moment)
{
    const std::optional<QDateTime> due = reminder.due ? dueDate(*reminder.due, moment.zone) : std::nullopt;
    // Never true for a completed reminder or for one due later on the current day: only past days
    // count as overdue.
    return !reminder.completed && due && *due < moment.now && !calendartime::sameDay(*due, moment.now, moment.zone);
}

// Orders open before completed, then among open ones overdue before due today before the rest.
// Earlier due dates come first, and dated reminders before undated ones. Completed ones are
// ordered by newer completion, then any by newer modification or creation date, and finally by
// title code point.
bool VeskTodoOperations::reminderComparator(const StoreReminder& a, const StoreReminder& b, const Moment& moment)
{
    if (a.completed != b.completed)
        return !a.completed;
    if (!a.completed) {
        if (const bool overdueA = isOverdue(a, moment); overdueA != isOverdue(b, moment))
            return overdueA;
        if (const bool todayA = isDueToday(a, moment); todayA != isDueToday(b, moment))
            return todayA;
    }
    const std::optional<QDateTime> dueA = a.due ? dueDate(*a.due, moment.zone) : std::nullopt;
    const std::optional<QDateTime> dueB = b.due ? dueDate(*b.due, moment.zone) : std::nullopt;
    if (dueA && dueB && *dueA != *dueB)
        return *dueA < *dueB;
    if (dueA.has_value() != dueB.has_value())
        return dueA.has_value();
    // Both sides share the same completed state by now, so checking a is enough.
    if (a.completed && a.completionDate && b.completionDate && *a.completionDate != *b.completionDate)
        return *a.completionDate > *b.completionDate;
    // A reminder with neither date gets a far-past instant and so sorts after every dated one.
    const auto modified = [](const StoreReminder& reminder) {
        return reminder.lastModifiedDate.value_or(reminder.creationDate.value_or(
            QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2, QTimeZone::utc())));
    };
    if (const QDateTime modifiedA = modified(a), modifiedB = modified(b); modifiedA != modifiedB)
        return modifiedA > modifiedB;
    return text::codePointCompare(a.title.value_or(QString()), b.title.value_or(QString())) < 0;
}

QList<StoreReminder> VeskTodoOperations::filteredReminders(const QList<StoreReminder>& reminders,
                                                           CapabilityTodoView view, const Moment& moment)
{
    QList<StoreReminder> selected;
    for (const StoreReminder& reminder : reminders) {
        // The today view keeps open reminders due today and also open ones that are overdue.
        const bool keep = view == CapabilityTodoView::all || (view == CapabilityTodoView::open && !reminder.completed)
                          || (view == CapabilityTodoView::done && reminder.completed)
                          || (view == CapabilityTodoView::today && !reminder.completed
                              && (isDueToday(reminder, moment) || isOverdue(reminder, moment)));
        if (keep)
            selected.append(reminder);
    }
    return selected;
}

// ---- Records ----

CapabilityTodoDuePayload VeskTodoOperations::duePayload(const DueDateComponents& components, const Moment& moment)
{
    const QString iso = dueIsoString(components);
    // True when either hour or minute is present, while the ISO string carries a time only when
    // both are.
    const bool hasTime = components.hour || components.minute;
    const std::optional<QDateTime> due = dueDate(components, moment.zone);
    // When the components do not form a valid date, the ISO string stands in for the localized
    // text.
    return {iso, due ? calendartime::localizedDate(*due, moment.zone, moment.locale, hasTime) : iso, hasTime};
}

CapabilityTodoItem VeskTodoOperations::todoPayload(const StoreReminder& reminder, const Moment& moment)
{
    // Absent instants stay absent; present ones become UTC timestamps.
    const auto timestamp = [](const std::optional<QDateTime>& instant) {
        return instant ? std::optional(calendartime::utcTimestamp(*instant)) : std::nullopt;
    };
    CapabilityTodoItem item;
    item.id = reminder.identifier;
    item.title = text::trimmed(reminder.title.value_or(QString()));
    item.notes = text::trimmedOrAbsent(reminder.notes.value_or(QString()));
    item.completed = reminder.completed;
    if (reminder.due)
        item.due = duePayload(*reminder.due, moment);
    item.completionDate = timestamp(reminder.completionDate);
    item.createdAt = timestamp(reminder.creationDate);
    item.updatedAt = timestamp(reminder.lastModifiedDate);
    item.dueToday = isDueToday(reminder, moment);
    item.overdue = isOverdue(reminder, moment);
    return item;
}

// Completed reminders add only to total and completed. Overdue excludes due today, so their sum in
// needsAttentionToday counts no reminder twice.
CapabilityTodoStats VeskTodoOperations::buildStats(const QList<StoreReminder>& reminders, const Moment& moment)
{
    CapabilityTodoStats stats;
    for (const StoreReminder& reminder : reminders) {
        ++stats.total;
        if (reminder.completed) {
            ++stats.completed;
            continue;
        }
        ++stats.open;
        stats.dueToday += isDueToday(reminder, moment) ? 1 : 0;
        stats.overdue += isOverdue(reminder, moment) ? 1 : 0;
    }
    stats.needsAttentionToday = stats.dueToday + stats.overdue;
    return stats;
}

// ---- Reading ----

CapabilityTodoResponse VeskTodoOperations::reading(const QString& operation, std::optional<CapabilityTodoView> view,
                                                   const Bundle& bundle) const
{
    // The same order is used by every operation: open the store, check access, find or create the
    // list. An access failure thus comes after the store is opened but before any list is created.
    const std::shared_ptr<CalendarStore> store = m_environment.openCalendarStore();
    ensureReminderAccess();
    const StoreCalendar calendar = ensureTodoCalendar(*store);
    const Moment now = moment();
    const QList<StoreReminder> reminders = fetchReminders(*store, calendar, now);
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    // Stats are reported for every read; items stay absent unless a view was asked for.
    CapabilityTodoResponse response{head.brokerPath,
                                    head.bundlePath,
                                    operation,
                                    calendar.title,
                                    view,
                                    std::nullopt,
                                    std::nullopt,
                                    buildStats(reminders, now),
                                    QStringLiteral("Reported todo statistics from the Vesk default reminders list.")};
    // Only list passes a view; stats leaves items and the listing detail untouched.
    if (view) {
        QList<CapabilityTodoItem> items;
        for (const StoreReminder& reminder : filteredReminders(reminders, *view, now))
            items.append(todoPayload(reminder, now));
        response.detail = items.isEmpty() ? QStringLiteral("No todos matched the requested view.")
                                          : QStringLiteral("Listed todos from the Vesk default reminders list.");
        response.items = items;
    }
    return response;
}

CapabilityTodoResponse VeskTodoOperations::list(CapabilityTodoView view, const Bundle& bundle) const
{
    return reading(QStringLiteral("list"), view, bundle);
}

CapabilityTodoResponse VeskTodoOperations::stats(const Bundle& bundle) const
{
    return reading(QStringLiteral("stats"), std::nullopt, bundle);
}

// ---- Changes ----

DueDateComponents VeskTodoOperations::parseDue(const QString& value) const
{
    // Tried in order: a full internet date-time, then a wall time, then a bare day; the first that
    // reads wins.
    const QString trimmed = text::trimmed(value);
    const QTimeZone zone = m_environment.currentZone();
    // An instant with an offset is moved into the current zone, and second and zone are stored
    // with it.
    if (const std::optional<QDateTime> instant = calendartime::readInternetDateTime(trimmed)) {
        const QDateTime local = instant->toTimeZone(zone);
        return {local.date().year(),
                local.date().month(),
                local.date().day(),
                local.time().hour(),
                local.time().minute(),
                local.time().second(),
                zone};
    }
    if (const auto wallTime = calendartime::readWallTime(trimmed, false)) {
        // Read in the current zone, so a time the clocks skip lands where they land.
        const QDateTime local(wallTime->first, wallTime->second, zone);
        // Stored without second or zone, so dueDate later reads it in whatever zone the reading
        // call supplies.
        return {local.date().year(),   local.date().month(), local.date().day(), local.time().hour(),
                local.time().minute(), std::nullopt,         std::nullopt};
    }
    // A bare day keeps the current zone and no time, so it has no time part in payloads.
    if (const std::optional<QDate> day = calendartime::readDay(trimmed))
        return {day->year(), day->month(), day->day(), std::nullopt, std::nullopt, std::nullopt, zone};
    // The message repeats the value as given, before trimming.
    throw todoError(QStringLiteral("Invalid due value: %1. Use YYYY-MM-DD, YYYY-MM-DD HH:MM, YYYY-MM-DDTHH:MM, or "
                                   "ISO 8601.")
                        .arg(value),
                    400);
}

CapabilityTodoResponse VeskTodoOperations::changed(const QString& operation, const StoreCalendar& calendar,
                                                   const CapabilityTodoItem& item, const QString& detail,
                                                   const Bundle& bundle) const
{
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    // Change responses carry the item and leave view and stats absent.
    return {head.brokerPath, head.bundlePath, operation, calendar.title, std::nullopt, item,
            std::nullopt,    std::nullopt,    detail};
}

CapabilityTodoResponse VeskTodoOperations::add(const QString& title, const std::optional<QString>& notes,
                                               const std::optional<QString>& due, const Bundle& bundle) const
{
    // Checked before the store is opened, so a blank title fails without touching the store.
    const QString trimmedTitle = text::trimmed(title);
    if (trimmedTitle.isEmpty())
        throw todoError(QStringLiteral("Todo title is required."), 400);
    const std::shared_ptr<CalendarStore> store = m_environment.openCalendarStore();
    ensureReminderAccess();
    const StoreCalendar calendar = ensureTodoCalendar(*store);
    StoreReminder reminder;
    reminder.calendarIdentifier = calendar.identifier;
    reminder.title = trimmedTitle;
    reminder.notes = text::trimmedOrAbsent(notes.value_or(QString()));
    // A due value that is blank after trimming leaves the reminder undated; any other value must
    // parse or the add fails with 400.
    if (const std::optional<QString> dueText = text::trimmedOrAbsent(due.value_or(QString())))
        reminder.due = parseDue(*dueText);
    // The payload is built from what the store returns, not from the request.
    const StoreReminder saved = store->saveReminder(reminder);
    return changed(QStringLiteral("add"), calendar, todoPayload(saved, moment()),
                   QStringLiteral("Added a todo to the Vesk default reminders list."), bundle);
}

CapabilityTodoResponse VeskTodoOperations::changeCompletion(const QString& id, bool completed,
                                                            const Bundle& bundle) const
{
    const std::shared_ptr<CalendarStore> store = m_environment.openCalendarStore();
    ensureReminderAccess();
    const StoreCalendar calendar = ensureTodoCalendar(*store);
    const StoreReminder found = requireReminder(*store, calendar, id);
    // The store applies the edit by identifier and returns the saved reminder.
    const StoreReminder saved = store->updateReminder(found.identifier, [&](StoreReminder& reminder) {
        reminder.completed = completed;
        // Completing leaves the date to the store, which stamps the moment of the change.
        reminder.completionDate.reset();
    });
    return changed(
        completed ? QStringLiteral("complete") : QStringLiteral("reopen"), calendar, todoPayload(saved, moment()),
        completed ? QStringLiteral("Marked the todo complete.") : QStringLiteral("Reopened the todo."), bundle);
}

CapabilityTodoResponse VeskTodoOperations::complete(const QString& id, const Bundle& bundle) const
{
    return changeCompletion(id, true, bundle);
}

CapabilityTodoResponse VeskTodoOperations::reopen(const QString& id, const Bundle& bundle) const
{
    return changeCompletion(id, false, bundle);
}

CapabilityTodoResponse VeskTodoOperations::deleteTodo(const QString& id, const Bundle& bundle) const
{
    const std::shared_ptr<CalendarStore> store = m_environment.openCalendarStore();
    ensureReminderAccess();
    const StoreCalendar calendar = ensureTodoCalendar(*store);
    const StoreReminder reminder = requireReminder(*store, calendar, id);
    // Built before removal so the response still describes the deleted to-do.
    const CapabilityTodoItem item = todoPayload(reminder, moment());
    store->removeReminder(reminder);
    return changed(QStringLiteral("delete"), calendar, item, QStringLiteral("Deleted the todo."), bundle);
}

CapabilityTodoResponse VeskTodoOperations::update(const QString& id, const std::optional<QString>& title,
                                                  const std::optional<QString>& notes,
                                                  const std::optional<QString>& due, bool clearDue,
                                                  const Bundle& bundle) const
{
    // Blank strings count as not given, so clearing a title or notes through this call is not
    // possible.
    const std::optional<QString> newTitle = text::trimmedOrAbsent(title.value_or(QString()));
    const std::optional<QString> newNotes = text::trimmedOrAbsent(notes.value_or(QString()));
    const std::optional<QString> newDue = text::trimmedOrAbsent(due.value_or(QString()));
    if (!newTitle && !newNotes && !newDue && !clearDue)
        throw todoError(QStringLiteral("Update requires at least one change."), 400);
    const std::shared_ptr<CalendarStore> store = m_environment.openCalendarStore();
    ensureReminderAccess();
    const StoreCalendar calendar = ensureTodoCalendar(*store);
    const StoreReminder found = requireReminder(*store, calendar, id);
    // Parsed before the store update, so an invalid due value fails with 400 and changes nothing.
    const std::optional<DueDateComponents> parsedDue = newDue ? std::optional(parseDue(*newDue)) : std::nullopt;
    const StoreReminder saved = store->updateReminder(found.identifier, [&](StoreReminder& reminder) {
        if (newTitle)
            reminder.title = newTitle;
        if (newNotes)
            reminder.notes = newNotes;
        // A new due value takes precedence over clearDue when both are given.
        if (parsedDue)
            reminder.due = parsedDue;
        else if (clearDue)
            reminder.due.reset();
    });
    return changed(QStringLiteral("update"), calendar, todoPayload(saved, moment()),
                   QStringLiteral("Updated the todo."), bundle);
}

} // namespace vesk
