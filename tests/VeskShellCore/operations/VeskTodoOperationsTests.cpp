/*
 * Exercises VeskTodoOperations against an in-memory calendar store, a fake clock and a consent
 * ledger kept in a temporary folder. Every store made by the environment's factory shares the
 * fixture's contents object. A test therefore seeds reminders and calendars into it, calls an
 * operation, then reads it back to see what changed. Each operations() call builds a new
 * VeskTodoOperations over the same authority and environment, and only the fetch time limit
 * varies. Failures are checked through expectFailure, which demands a PlatformError from the
 * VeskTodoOperations domain with an exact code and description.
 */
#include "VeskShellCore/base/Clock.h"
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/VeskTodoOperations.h"
#include "tests/support/FakeClock.h"
#include "tests/support/InMemoryCalendarStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

using namespace vesk;
using vesk::testing::FakeClock;
using vesk::testing::InMemoryCalendarStore;

namespace {

// Used both as the environment's zone and as the fake clock's zone. Due values carrying an
// explicit offset or Z are converted into it.
const QTimeZone berlin("Europe/Berlin");

// If the operation returns normally, a failure is recorded but the test goes on. An exception of
// any other type is not caught here and ends the test as an error.
template <class Operation>
void expectFailure(Operation&& operation, qint64 code, const QString& description)
{
    try {
        operation();
        ADD_FAILURE() << "no error; expected " << description.toStdString();
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), QStringLiteral("VeskTodoOperations"));
        EXPECT_EQ(error.code(), code) << error.description().toStdString();
        EXPECT_EQ(error.description(), description);
    }
}

// Only year, month and day are set, so the due has no time of day. Every test due falls in March
// 2025, around the fake clock's 4 March.
DueDateComponents day(int d)
{
    return {2025, 3, d};
}

// Same month, with a wall-clock time and no zone; for example, dayAt(4, 9, 5) is 4 March at 09:05.
DueDateComponents dayAt(int d, int hour, int minute)
{
    return {2025, 3, d, hour, minute};
}

class TodoFixture : public ::testing::Test {
protected:
    TodoFixture()
    {
        contents->sources = {source};
        contents->reminderCalendars = {todos, {QStringLiteral("inbox"), QStringLiteral("Inbox"), source, true}};
        contents->defaultReminderCalendar = QStringLiteral("inbox");
        ledger->record(CapabilityKind::reminders, PrivacyConsent::authorized);
    }

    // The factory lambda copies the shared pointer, so every store it makes reads and changes the
    // same contents. Passing a zero limit lets a fetch that is not answered at once fail.
    VeskTodoOperations operations(std::chrono::milliseconds fetchTimeLimit = std::chrono::seconds(10))
    {
        // Fields in order: store factory, clock, zone provider, locale provider (US English), and
        // a string callback that ignores its argument.
        PersonalDataEnvironment environment{
            [contents = contents] { return std::make_shared<InMemoryCalendarStore>(contents); },
            clock,
            [] { return berlin; },
            [] { return QLocale(QLocale::English, QLocale::UnitedStates); },
            [](const QString&) {},
        };
        return VeskTodoOperations(authority, environment, fetchTimeLimit);
    }

    StoreReminder reminder(const QString& id, std::optional<DueDateComponents> due = std::nullopt,
                           bool completed = false)
    {
        StoreReminder r;
        r.identifier = id;
        r.calendarIdentifier = todos.identifier;
        r.title = id;
        r.completed = completed;
        r.due = due;
        return r;
    }

    // value() throws std::bad_optional_access if the response carries no items, which fails the
    // test.
    QStringList listed(CapabilityTodoView view)
    {
        QStringList ids;
        const CapabilityTodoResponse response = operations().list(view, bundle);
        for (const auto& item : response.items.value())
            ids.append(item.id);
        return ids;
    }

    // Declared before ledger so the temporary folder exists when ledger's initializer asks it for
    // a path; members initialize in declaration order.
    QTemporaryDir dir;
    std::shared_ptr<PrivacyConsentLedger> ledger
        = std::make_shared<PrivacyConsentLedger>(dir.filePath(QStringLiteral("privacy-consent.json")));
    std::shared_ptr<PrivacyConsentAuthority> authority = std::make_shared<PrivacyConsentAuthority>(ledger);
    // Tuesday 4 March 2025, 12:00 in Berlin.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(QDateTime(QDate(2025, 3, 4), QTime(12, 0), berlin));
    std::shared_ptr<InMemoryCalendarStore::Contents> contents = std::make_shared<InMemoryCalendarStore::Contents>();
    CalendarSource source{QStringLiteral("local"), QStringLiteral("On My Computer"), CalendarSourceType::local};
    StoreCalendar todos{QStringLiteral("todos"), QStringLiteral("Vesk Todos"), source, true};
    // Its last path component, "Vesk.app", comes back as a response's brokerPath.
    Bundle bundle{QStringLiteral("/opt/vesk/Vesk.app")};
};

TEST_F(TodoFixture, ParseDueAcceptsExactlyTheDocumentedForms)
{
    const VeskTodoOperations ops = operations();
    // Whitespace around a value is trimmed. A bare date comes back tagged with Berlin, while a
    // wall time without a zone comes back untagged. A value with a zone is moved into Berlin:
    // 09:30Z is 10:30 in March (UTC+1). Likewise, 23:30 at -01:00 on 4 July is 00:30Z on 5 July,
    // which is 02:30 in summer time (UTC+2), with the half second dropped to 0.
    const struct {
        QString value;
        DueDateComponents expected;
    } accepted[] = {
        {QStringLiteral("2025-03-04"), {2025, 3, 4, std::nullopt, std::nullopt, std::nullopt, berlin}},
        {QStringLiteral(" 2025-03-04 09:30 "), {2025, 3, 4, 9, 30}},
        {QStringLiteral("2025-03-04T09:30"), {2025, 3, 4, 9, 30}},
        {QStringLiteral("2025-03-04T09:30:00Z"), {2025, 3, 4, 10, 30, 0, berlin}},
        {QStringLiteral("2025-07-04T23:30:00.5-01:00"), {2025, 7, 5, 2, 30, 0, berlin}},
    };
    for (const auto& c : accepted)
        EXPECT_EQ(ops.parseDue(c.value), c.expected) << c.value.toStdString();
    // Rejected forms are: seconds without a zone in either separator form, leading text, and an
    // unpadded month or day. The message quotes the value as given.
    for (const QString& value : {QStringLiteral("2025-03-04T09:30:00"), QStringLiteral("2025-03-04 09:30:00"),
                                 QStringLiteral("due 2025-03-04"), QStringLiteral("2025-3-4")}) {
        expectFailure(
            [&] { ops.parseDue(value); }, 400,
            QStringLiteral("Invalid due value: %1. Use YYYY-MM-DD, YYYY-MM-DD HH:MM, YYYY-MM-DDTHH:MM, or ISO "
                           "8601.")
                .arg(value));
    }
}

TEST_F(TodoFixture, DuePayloadsWriteTheWallClockAndTheLocalesForm)
{
    // The moment pairs the clock's reading with the Berlin zone and the US English locale, which
    // decide the local text below.
    const VeskTodoOperations::Moment moment{clock->now(), berlin, QLocale(QLocale::English, QLocale::UnitedStates)};
    // ICU puts a narrow no-break space before AM/PM; the test reads it as a space.
    const auto local = [](QString text) { return text.replace(QChar(0x202F), u' '); };
    // A date-only due gives a plain ISO date, hasTime false, and a medium-style date in the
    // locale.
    const auto dateOnly = VeskTodoOperations::duePayload(day(4), moment);
    EXPECT_EQ(dateOnly.iso, QStringLiteral("2025-03-04"));
    EXPECT_FALSE(dateOnly.hasTime);
    EXPECT_EQ(local(dateOnly.local), QStringLiteral("Mar 4, 2025"));

    const auto timed = VeskTodoOperations::duePayload(dayAt(4, 9, 5), moment);
    EXPECT_EQ(timed.iso, QStringLiteral("2025-03-04T09:05"));
    EXPECT_TRUE(timed.hasTime);
    EXPECT_EQ(local(timed.local), QStringLiteral("Mar 4, 2025, 9:05 AM"));

    // An hour with no minute still counts as timed, and the local text shows 5:00 PM. The iso
    // field keeps only the date, because no minute is set.
    const auto hourOnly = VeskTodoOperations::duePayload({2025, 3, 4, 17}, moment);
    EXPECT_EQ(hourOnly.iso, QStringLiteral("2025-03-04"));
    EXPECT_TRUE(hourOnly.hasTime);
    EXPECT_EQ(local(hourOnly.local), QStringLiteral("Mar 4, 2025, 5:00 PM"));

    // 30 February is no real date, so the local form falls back to the ISO text.
    const auto impossible = VeskTodoOperations::duePayload({2025, 2, 30}, moment);
    EXPECT_EQ(impossible.local, QStringLiteral("2025-02-30"));
}

TEST_F(TodoFixture, TodosAreOrderedByTheSixRules)
{
    const auto modified = [](StoreReminder r, int hour) {
        r.lastModifiedDate = QDateTime(QDate(2025, 3, 1), QTime(hour, 0), QTimeZone::utc());
        return r;
    };
    const auto done = [&](StoreReminder r, int completedDay) {
        r.completed = true;
        r.completionDate = QDateTime(QDate(2025, 3, completedDay), QTime(8, 0), QTimeZone::utc());
        return r;
    };
    contents->reminders = {
        reminder(QStringLiteral("undated-b")),
        modified(reminder(QStringLiteral("undated-new")), 9),
        reminder(QStringLiteral("undated-a")),
        reminder(QStringLiteral("tomorrow"), day(5)),
        reminder(QStringLiteral("today-late"), dayAt(4, 23, 59)),
        reminder(QStringLiteral("today-midnight"), dayAt(4, 0, 0)),
        reminder(QStringLiteral("overdue"), dayAt(3, 23, 0)),
        done(reminder(QStringLiteral("done-undated")), 3),
        done(reminder(QStringLiteral("done-early-completed"), day(1)), 2),
        done(reminder(QStringLiteral("done-late-completed"), day(1)), 3),
        done(reminder(QStringLiteral("done-today"), day(4)), 3),
    };
    EXPECT_EQ(listed(CapabilityTodoView::all),
              (QStringList{QStringLiteral("overdue"), QStringLiteral("today-midnight"), QStringLiteral("today-late"),
                           QStringLiteral("tomorrow"), QStringLiteral("undated-new"), QStringLiteral("undated-a"),
                           QStringLiteral("undated-b"), QStringLiteral("done-late-completed"),
                           QStringLiteral("done-early-completed"), QStringLiteral("done-today"),
                           QStringLiteral("done-undated")}));
    EXPECT_EQ(listed(CapabilityTodoView::today),
              (QStringList{QStringLiteral("overdue"), QStringLiteral("today-midnight"), QStringLiteral("today-late")}));

    const auto doneList = operations().list(CapabilityTodoView::done, bundle);
    EXPECT_EQ(doneList.items->size(), 4);
    // The counters cover the whole list, whatever the view.
    EXPECT_EQ(doneList.stats, (CapabilityTodoStats{11, 7, 4, 2, 1, 3}));
    // Index 2 of the done view is done-today, which follows the two due on 1 March. Being
    // completed does not clear its due-today flag, and it is not overdue.
    const auto doneToday = doneList.items->at(2);
    EXPECT_TRUE(doneToday.dueToday);
    EXPECT_FALSE(doneToday.overdue);
}

TEST_F(TodoFixture, AListingTakesOneNowForItsFlagsAndOrder)
{
    // A clock one second further on at every reading, starting a second before midnight.
    class TickingClock final : public Clock {
    public:
        // Each call returns a time one second later than the last. m_calls is mutable so the const
        // override can advance it.
        QDateTime now() const override
        {
            return QDateTime(QDate(2025, 3, 4), QTime(23, 59, 59), berlin).addSecs(m_calls++);
        }
        // Monotonic time moves in step with the wall clock's readings.
        std::chrono::milliseconds monotonicNow() const override { return std::chrono::seconds(m_calls); }

    protected:
        // Ignores alarms, so nothing scheduled through this clock ever fires.
        void setAlarm(Alarm*, std::chrono::milliseconds) override {}

    private:
        mutable int m_calls = 0;
    };
    contents->reminders
        = {reminder(QStringLiteral("a"), dayAt(4, 12, 0)), reminder(QStringLiteral("b"), dayAt(4, 12, 0))};
    PersonalDataEnvironment environment{
        [contents = contents] { return std::make_shared<InMemoryCalendarStore>(contents); },
        std::make_shared<TickingClock>(),
        [] { return berlin; },
        [] { return QLocale(QLocale::English, QLocale::UnitedStates); },
        [](const QString&) {},
    };
    // No limit argument is passed, so the constructor's own default applies.
    const auto listed = VeskTodoOperations(authority, environment).list(CapabilityTodoView::all, bundle);
    ASSERT_EQ(listed.items->size(), 2);
    for (const auto& item : *listed.items) {
        EXPECT_TRUE(item.dueToday);
        EXPECT_FALSE(item.overdue);
    }
    EXPECT_EQ(listed.stats, (CapabilityTodoStats{2, 2, 0, 2, 0, 2}));
}

// Operations only read the recorded consent and never prompt for it. Title checks come before the
// access check, and id checks come after it. With no record, a blank title still fails with 400,
// but under a denial a blank id fails with 403.
TEST_F(TodoFixture, AccessIsReadNeverRequested)
{
    // Removing the ledger file leaves reminders undetermined, which gives the "not granted yet"
    // error.
    QFile::remove(ledger->path());
    auto ops = operations();
    expectFailure([&] { ops.list(CapabilityTodoView::open, bundle); }, 403,
                  QStringLiteral("Reminders access has not been granted to Vesk yet. Request the reminders capability "
                                 "first."));
    expectFailure([&] { ops.add(QStringLiteral("  "), std::nullopt, std::nullopt, bundle); }, 400,
                  QStringLiteral("Todo title is required."));
    // A blank title, absent notes and an empty due with false together count as no change at all,
    // and are judged before access.
    expectFailure(
        [&] { ops.update(QStringLiteral("x"), QStringLiteral(" "), std::nullopt, QStringLiteral(""), false, bundle); },
        400, QStringLiteral("Update requires at least one change."));
    ledger->record(CapabilityKind::reminders, PrivacyConsent::denied);
    // A blank id is judged only once access has passed.
    expectFailure([&] { ops.complete(QStringLiteral(" "), bundle); }, 403,
                  QStringLiteral("Reminders access was denied for Vesk. Enable Reminders access in System Settings and "
                                 "try again."));
    ledger->record(CapabilityKind::reminders, PrivacyConsent::restricted);
    expectFailure([&] { ops.stats(bundle); }, 403,
                  QStringLiteral("Reminders access is restricted by macOS or device policy."));
    // Write-only consent passes the access check: complete gets as far as its id check, and stats
    // succeeds.
    ledger->record(CapabilityKind::reminders, PrivacyConsent::writeOnly);
    expectFailure([&] { ops.complete(QStringLiteral(" "), bundle); }, 400, QStringLiteral("Todo id is required."));
    EXPECT_EQ(ops.stats(bundle).operation, QStringLiteral("stats"));
}

// In held mode the store queues each fetch's answer in heldFetches under heldLock instead of
// answering. The test decides when, or whether, an answer runs.
TEST_F(TodoFixture, AFetchMustAnswerInTime)
{
    contents->reminders = {reminder(QStringLiteral("one"))};
    contents->fetchAnswer = InMemoryCalendarStore::FetchAnswer::held;
    // Spins, taking the lock each time, until the operation's fetch is queued. It then runs
    // exactly one answer and exits.
    std::thread answering([contents = contents] {
        // Answers as soon as the operation has asked.
        for (;;) {
            const std::lock_guard lock(contents->heldLock);
            if (!contents->heldFetches.isEmpty()) {
                contents->heldFetches.takeFirst()();
                return;
            }
        }
    });
    // The answer arrives within the default ten-second limit, so the single reminder is listed.
    EXPECT_EQ(operations().list(CapabilityTodoView::all, bundle).items->size(), 1);
    answering.join();

    // With a zero limit the operation gives up before the answer is run, failing with 500.
    expectFailure([&] { operations(std::chrono::milliseconds(0)).list(CapabilityTodoView::all, bundle); }, 500,
                  QStringLiteral("Failed to fetch todos."));
    // The answer comes after the operation gave up: it lands in memory nobody reads.
    std::function<void()> late;
    {
        const std::lock_guard lock(contents->heldLock);
        // The timed-out fetch left its answer queued; it is taken out under the lock and run on
        // its own thread.
        late = contents->heldFetches.takeFirst();
    }
    std::thread(late).join();

    // A store that answers a fetch with nothing gives the same 500 error.
    contents->fetchAnswer = InMemoryCalendarStore::FetchAnswer::nothing;
    expectFailure([&] { operations().stats(bundle); }, 500, QStringLiteral("Failed to fetch todos."));
}

TEST_F(TodoFixture, TheTodoListIsFoundByItsExactTitleOrMadeOnce)
{
    contents->reminderCalendars = {{QStringLiteral("lower"), QStringLiteral("vesk todos"), source, true},
                                   {QStringLiteral("spaced"), QStringLiteral("Vesk Todos "), source, true}};
    contents->defaultReminderCalendar.reset();
    auto ops = operations();
    const auto first = ops.add(QStringLiteral("Buy milk"), std::nullopt, std::nullopt, bundle);
    EXPECT_EQ(first.list, QStringLiteral("Vesk Todos"));
    EXPECT_EQ(contents->reminderCalendars.size(), 3);
    ops.add(QStringLiteral("Buy bread"), std::nullopt, std::nullopt, bundle);
    EXPECT_EQ(contents->reminderCalendars.size(), 3);
    const auto listed = ops.list(CapabilityTodoView::open, bundle);
    EXPECT_EQ(listed.items->size(), 2);
    EXPECT_EQ(listed.detail, QStringLiteral("Listed todos from the Vesk default reminders list."));
}

TEST_F(TodoFixture, AListThatCannotBeSavedFallsBackToTheDefaultList)
{
    contents->reminderCalendars = {{QStringLiteral("inbox"), QStringLiteral("Inbox"), source, true}};
    contents->refuseCalendarSaves = true;
    const auto listed = operations().list(CapabilityTodoView::all, bundle);
    EXPECT_EQ(listed.list, QStringLiteral("Inbox"));
    EXPECT_EQ(listed.items, QList<CapabilityTodoItem>{});
    EXPECT_EQ(listed.stats, CapabilityTodoStats{});
    EXPECT_EQ(listed.detail, QStringLiteral("No todos matched the requested view."));

    contents->defaultReminderCalendar.reset();
    // Without a default list the fallback fails too; only the exception type is checked here.
    EXPECT_THROW(operations().stats(bundle), PlatformError);
    contents->sources.clear();
    // With no sources left, the error becomes 404.
    expectFailure([&] { operations().stats(bundle); }, 404, QStringLiteral("No writable reminders list is available."));
}

TEST_F(TodoFixture, ChangesAnswerWithTheTouchedTodo)
{
    auto ops = operations();
    // Text inputs are trimmed: the title loses its spaces, and blank notes and due are stored as
    // absent.
    const auto added = ops.add(QStringLiteral(" Call Ann "), QStringLiteral("  "), QStringLiteral(" "), bundle);
    EXPECT_EQ(added.operation, QStringLiteral("add"));
    EXPECT_EQ(added.detail, QStringLiteral("Added a todo to the Vesk default reminders list."));
    // The broker path is the last component of the bundle path /opt/vesk/Vesk.app.
    EXPECT_EQ(added.brokerPath, QStringLiteral("Vesk.app"));
    const CapabilityTodoItem item = added.item.value();
    EXPECT_EQ(item.title, QStringLiteral("Call Ann"));
    EXPECT_EQ(item.notes, std::nullopt);
    EXPECT_EQ(item.due, std::nullopt);
    EXPECT_EQ(item.createdAt, QStringLiteral("2025-03-04T12:00:00Z"));

    // A bad due rejects the add before anything is saved, so the store still holds one reminder.
    expectFailure([&] { ops.add(QStringLiteral("Bad"), std::nullopt, QStringLiteral("soon"), bundle); }, 400,
                  QStringLiteral("Invalid due value: soon. Use YYYY-MM-DD, YYYY-MM-DD HH:MM, YYYY-MM-DDTHH:MM, or ISO "
                                 "8601."));
    EXPECT_EQ(contents->reminders.size(), 1);

    // The id is padded with spaces to show that each operation trims it before lookup.
    const QString id = QStringLiteral("  ") + item.id + QStringLiteral(" ");
    const auto completed = ops.complete(id, bundle).item.value();
    EXPECT_TRUE(completed.completed);
    EXPECT_EQ(completed.completionDate, QStringLiteral("2025-03-04T12:00:00Z"));
    const auto reopened = ops.reopen(id, bundle).item.value();
    EXPECT_FALSE(reopened.completed);
    EXPECT_EQ(reopened.completionDate, std::nullopt);

    // "2025-03-06 08:15" parses as a wall time, so the payload's iso becomes 2025-03-06T08:15.
    auto updated = ops.update(id, std::nullopt, QStringLiteral(" "), QStringLiteral("2025-03-06 08:15"), true, bundle);
    EXPECT_EQ(updated.item->due->iso, QStringLiteral("2025-03-06T08:15"));
    EXPECT_EQ(updated.detail, QStringLiteral("Updated the todo."));
    // With no due given but the flag true, the due is cleared while the title stays.
    updated = ops.update(id, std::nullopt, std::nullopt, std::nullopt, true, bundle);
    EXPECT_EQ(updated.item->due, std::nullopt);
    EXPECT_EQ(updated.item->title, QStringLiteral("Call Ann"));

    // A reminder in another list is not found, and the error quotes the trimmed id.
    contents->reminders.append(StoreReminder{QStringLiteral("elsewhere"), QStringLiteral("inbox")});
    expectFailure([&] { ops.deleteTodo(QStringLiteral(" elsewhere "), bundle); }, 404,
                  QStringLiteral("Todo not found: elsewhere"));
    const auto deleted = ops.deleteTodo(id, bundle);
    EXPECT_EQ(deleted.item->title, QStringLiteral("Call Ann"));
    EXPECT_EQ(deleted.detail, QStringLiteral("Deleted the todo."));
    expectFailure([&] { ops.reopen(id, bundle); }, 404, QStringLiteral("Todo not found: ") + item.id);
}

} // namespace
