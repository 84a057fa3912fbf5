/*
 * Drives VeskCalendarOperations against an in-memory calendar store, a fixed clock, a prompt that
 * always refuses and a consent ledger file in a temporary directory. The fixture holds the shared
 * state and builds a fresh operations object on each call, so a test edits the store contents, the
 * zone or the ledger and then calls operations(). Every failure arrives as a PlatformError whose
 * domain, code and sentence expectFailure checks together. The cases cover date parsing, event
 * ordering and record fields, consent refusals, the rule that input errors come before any consent
 * question, snapshots, calendar lookup, the next event, event creation and invite answers.
 */
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/CalendarDateTime.h"
#include "VeskShellCore/operations/VeskCalendarOperations.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeConsentPrompt.h"
#include "tests/support/InMemoryCalendarStore.h"
#include "tests/support/TestFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;
using vesk::testing::awaitResult;
using vesk::testing::FakeClock;
using vesk::testing::FakeConsentPrompt;
using vesk::testing::InMemoryCalendarStore;

namespace {

// March 2025 dates in Berlin are at +01:00 until the switch on 30 March, after which they are at
// +02:00; the snapshot test relies on crossing it.
const QTimeZone berlin("Europe/Berlin");

// Every helper date falls in March 2025, so at(4, 10) is 4 March 10:00 in Berlin, which is 09:00
// UTC.
QDateTime at(int day, int hour, int minute = 0, const QTimeZone& zone = berlin)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute), zone);
}

StoreCalendar calendar(const QString& identifier, const QString& title)
{
    return {identifier,
            title,
            {QStringLiteral("local"), QStringLiteral("On My Computer"), CalendarSourceType::local},
            true};
}

// The identifier is the title plus "-id", or "untitled-id" without a title, so a test can address
// "Q1 Planning" as "Q1 Planning-id".
StoreEvent event(const StoreCalendar& in, const std::optional<QString>& title, const QDateTime& start,
                 const QDateTime& end)
{
    StoreEvent e;
    e.identifier = title.value_or(QStringLiteral("untitled")) + QStringLiteral("-id");
    e.calendar = in;
    e.title = title;
    e.start = start;
    e.end = end;
    return e;
}

// Expects the operation to fail with the calendar domain, the code and the sentence.
template <class Task>
void expectFailure(Task&& task, qint64 code, const QString& description)
{
    // If the task completes, the test records a failure instead of throwing, so a missing error
    // never passes silently.
    try {
        awaitResult(std::forward<Task>(task));
        ADD_FAILURE() << "no error; expected " << description.toStdString();
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), QStringLiteral("VeskCalendarOperations"));
        EXPECT_EQ(error.code(), code) << error.description().toStdString();
        EXPECT_EQ(error.description(), description);
    }
}

// The constructor records authorized calendar consent, so every test passes the consent gate
// unless it deletes the ledger file or records another state.
class CalendarFixture : public ::testing::Test {
protected:
    CalendarFixture()
    {
        contents->eventCalendars = {work, home};
        ledger->record(CapabilityKind::calendar, PrivacyConsent::authorized);
    }

    // The store factory copies the shared contents pointer and the zone lambda reads the member
    // when it is called, so edits made after this call, such as the zone switch to UTC or the
    // calendar list being replaced, are still seen.
    VeskCalendarOperations operations()
    {
        PersonalDataEnvironment environment{
            [contents = contents] { return std::make_shared<InMemoryCalendarStore>(contents); },
            clock,
            [this] { return zone; },
            [] { return QLocale(QLocale::English, QLocale::UnitedStates); },
            [this](const QString& line) { logLines.append(line); },
        };
        return VeskCalendarOperations(authority, environment);
    }

    // Declared before the ledger because members are built in declaration order and the ledger
    // file lives in this directory.
    QTemporaryDir dir;
    std::shared_ptr<PrivacyConsentLedger> ledger
        = std::make_shared<PrivacyConsentLedger>(dir.filePath(QStringLiteral("privacy-consent.json")));
    // Answers refused whenever it is asked; tests check asked() to see whether a question happened
    // at all.
    std::shared_ptr<FakeConsentPrompt> prompt = std::make_shared<FakeConsentPrompt>(ConsentAnswer::refused);
    std::shared_ptr<PrivacyConsentAuthority> authority = std::make_shared<PrivacyConsentAuthority>(ledger, prompt);
    // Fixes now at 4 March 10:00 Berlin, so "today" is 4 March and an event ending at 10:00 is
    // already over.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(at(4, 10));
    std::shared_ptr<InMemoryCalendarStore::Contents> contents = std::make_shared<InMemoryCalendarStore::Contents>();
    QTimeZone zone = berlin;
    QStringList logLines;
    StoreCalendar work = calendar(QStringLiteral("work-id"), QStringLiteral("Work"));
    // The lowercase title shows in the 404 text as "Work, home", where capitals sort first.
    StoreCalendar home = calendar(QStringLiteral("home-id"), QStringLiteral("home"));
    // Responses report this full path as bundlePath and only its last part, "Vesk.app", as
    // brokerPath.
    Bundle bundle{QStringLiteral("/Applications/Vesk.app")};
};

TEST(CalendarDateTime, IsoTimeUsesTheZoneOffsetOrZ)
{
    const QDateTime winter(QDate(2025, 1, 15), QTime(12, 0, 0, 250), QTimeZone::utc());
    const QDateTime summer(QDate(2025, 7, 15), QTime(12, 0, 0, 999), QTimeZone::utc());
    const struct {
        QDateTime instant;
        QByteArray zone;
        QString expected;
    } cases[] = {
        {winter, "Europe/Berlin", QStringLiteral("2025-01-15T13:00:00+01:00")},
        {summer, "Europe/Berlin", QStringLiteral("2025-07-15T14:00:00+02:00")},
        {summer, "UTC", QStringLiteral("2025-07-15T12:00:00Z")},
        {winter, "Europe/London", QStringLiteral("2025-01-15T12:00:00Z")},
        {summer, "Europe/London", QStringLiteral("2025-07-15T13:00:00+01:00")},
        {winter, "America/St_Johns", QStringLiteral("2025-01-15T08:30:00-03:30")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(calendartime::isoTime(c.instant, QTimeZone(c.zone)), c.expected) << c.zone.constData();
}

// Forms without an offset are read in the fixture zone, while ISO text with an offset keeps it:
// 09:30:00.250+02:00 is 07:30:00.250 UTC.
TEST_F(CalendarFixture, ParseDateTimeReadsLocalFormsInTheZoneAndIsoWithItsOwn)
{
    const VeskCalendarOperations ops = operations();
    const struct {
        QString text;
        QDateTime expected;
    } accepted[] = {
        {QStringLiteral("2025-03-04 09:30"), at(4, 9, 30)},
        {QStringLiteral(" 2025-03-04T09:30 "), at(4, 9, 30)},
        {QStringLiteral("2025-03-04 09:30:15"), at(4, 9, 30).addSecs(15)},
        {QStringLiteral("2025-03-04T09:30:15"), at(4, 9, 30).addSecs(15)},
        {QStringLiteral("2025-03-04T09:30:00Z"), at(4, 9, 30, QTimeZone::utc())},
        {QStringLiteral("2025-03-04T09:30:00.250+02:00"), at(4, 7, 30, QTimeZone::utc()).addMSecs(250)},
    };
    // QDateTime equality compares instants, so a Berlin and a UTC value for the same moment
    // compare equal.
    for (const auto& c : accepted)
        EXPECT_EQ(ops.parseDateTime(c.text), c.expected) << c.text.toStdString();

    // Each refusal is code 400: a bare date, unpadded fields, an offset without a colon and an
    // impossible 30 February are all refused, while blank text gets the start-time message.
    const struct {
        QString text;
        QString description;
    } refused[] = {
        {QStringLiteral("2025-03-04"),
         QStringLiteral("Invalid date/time: 2025-03-04. Use YYYY-MM-DD HH:MM, YYYY-MM-DDTHH:MM, or full ISO 8601.")},
        {QStringLiteral(" \n"), QStringLiteral("Event start time is required.")},
        {QStringLiteral("2025-3-4 09:30"),
         QStringLiteral(
             "Invalid date/time: 2025-3-4 09:30. Use YYYY-MM-DD HH:MM, YYYY-MM-DDTHH:MM, or full ISO 8601.")},
        {QStringLiteral("2025-03-04T09:30:00+0200"),
         QStringLiteral("Invalid date/time: 2025-03-04T09:30:00+0200. Use YYYY-MM-DD HH:MM, YYYY-MM-DDTHH:MM, or full "
                        "ISO 8601.")},
        {QStringLiteral("2025-02-30 09:30"),
         QStringLiteral(
             "Invalid date/time: 2025-02-30 09:30. Use YYYY-MM-DD HH:MM, YYYY-MM-DDTHH:MM, or full ISO 8601.")},
    };
    for (const auto& c : refused) {
        try {
            ops.parseDateTime(c.text);
            ADD_FAILURE() << "accepted " << c.text.toStdString();
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.code(), 400);
            EXPECT_EQ(error.description(), c.description);
        }
    }
}

// Both calendars are renamed so that ordering by code point ("B" before "a") can be told apart
// from case-insensitive order.
TEST_F(CalendarFixture, EventsSortByStartThenCalendarTitleThenTitle)
{
    contents->eventCalendars
        = {calendar(QStringLiteral("a"), QStringLiteral("a")), calendar(QStringLiteral("b"), QStringLiteral("B"))};
    const StoreCalendar lower = contents->eventCalendars[0];
    const StoreCalendar upper = contents->eventCalendars[1];
    // Expected order: Early starts at 08:00 and comes first; of the three 09:00 events, calendar
    // "B" comes before "a"; within B, the blank title becomes "(Untitled Event)", and "(" sorts
    // before "A".
    contents->events = {
        event(lower, QStringLiteral("In a"), at(4, 9), at(4, 10)),
        event(upper, QStringLiteral("Alpha"), at(4, 9), at(4, 10)),
        event(upper, QStringLiteral("  "), at(4, 9), at(4, 10)),
        event(upper, QStringLiteral("Early"), at(4, 8), at(4, 9)),
    };
    const auto response = awaitResult(operations().listToday(bundle));
    QStringList titles;
    for (const auto& e : response.events)
        titles.append(e.calendarTitle + u'/' + e.title);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("B/Early"), QStringLiteral("B/(Untitled Event)"),
                                   QStringLiteral("B/Alpha"), QStringLiteral("a/In a")}));
    EXPECT_EQ(response.view, QStringLiteral("today"));
    EXPECT_EQ(response.brokerPath, QStringLiteral("Vesk.app"));
    EXPECT_EQ(response.bundlePath, QStringLiteral("/Applications/Vesk.app"));
    EXPECT_EQ(response.detail, QStringLiteral("Listed today's Apple Calendar events."));
}

TEST_F(CalendarFixture, EventRecordCarriesItsSourceKeyAndTrimmedFields)
{
    // The title given here is overwritten two lines down, leaving a blank title that becomes the
    // untitled placeholder.
    StoreEvent e = event(work, QStringLiteral("  Stand-up "), at(4, 9), at(4, 9, 15));
    e.identifier.reset();
    e.title = QStringLiteral(" ");
    e.location = QStringLiteral(" \n ");
    e.notes = QStringLiteral(" Bring notes ");
    e.attendees = QList<StoreParticipant>{};
    contents->events = {e};
    const auto record = awaitResult(operations().listToday(bundle)).events.value(0);
    EXPECT_EQ(record.identifier, QString());
    EXPECT_EQ(record.title, QStringLiteral("(Untitled Event)"));
    // The key joins the calendar id, the shown title and the start text in the read zone, so a
    // missing identifier still leaves each occurrence addressable.
    EXPECT_EQ(record.sourceKey, QStringLiteral("apple_calendar:work-id:(Untitled Event):2025-03-04T09:00:00+01:00"));
    EXPECT_EQ(record.startAt, QStringLiteral("2025-03-04T09:00:00+01:00"));
    EXPECT_EQ(record.occurrenceStartAt, record.startAt);
    // Whitespace-only text becomes absent, while other text is trimmed, as the notes show.
    EXPECT_EQ(record.location, std::nullopt);
    EXPECT_EQ(record.notes, QStringLiteral("Bring notes"));
    EXPECT_EQ(record.attendees, QList<CapabilityCalendarParticipant>{});
    EXPECT_EQ(record.participantStatus, std::nullopt);
    EXPECT_EQ(record.status, QStringLiteral("none"));
    EXPECT_EQ(record.availability, QStringLiteral("busy"));
    EXPECT_EQ(record.hasRecurrenceRules, false);

    // The same event read in UTC has another start text and so another key.
    zone = QTimeZone::utc();
    EXPECT_EQ(awaitResult(operations().listToday(bundle)).events.value(0).sourceKey,
              QStringLiteral("apple_calendar:work-id:(Untitled Event):2025-03-04T08:00:00Z"));
}

// Without a ledger file the status is not_determined, so the prompt is asked; its refusal yields
// 403 and a begin and completed log line.
TEST_F(CalendarFixture, ARefusedQuestionIsLoggedAndFailsWith403)
{
    QFile::remove(ledger->path());
    expectFailure(operations().listToday(bundle), 403,
                  QStringLiteral("Calendar access was not granted for Vesk. Enable Calendar access in System Settings "
                                 "and try again."));
    EXPECT_EQ(logLines, (QStringList{QStringLiteral("calendar-operation requestFullAccess begin status=not_determined"),
                                     QStringLiteral("calendar-operation requestFullAccess completed granted=false "
                                                    "status=denied error=none")}));
    EXPECT_EQ(prompt->asked(), QList{CapabilityKind::calendar});
}

// Each already decided state is refused without asking, whichever operation is called.
TEST_F(CalendarFixture, EveryDecidedStatusHasItsRefusal)
{
    const struct {
        PrivacyConsent consent;
        qint64 code;
        QString description;
    } cases[] = {
        {PrivacyConsent::restricted, 403, QStringLiteral("Calendar access is restricted by macOS or device policy.")},
        {PrivacyConsent::denied, 403,
         QStringLiteral(
             "Calendar access was denied for Vesk. Enable Calendar access in System Settings and try again.")},
        {PrivacyConsent::writeOnly, 403,
         QStringLiteral("Vesk only has write-only Calendar access. Enable full Calendar access in System Settings and "
                        "try again.")},
    };
    for (const auto& c : cases) {
        ledger->record(CapabilityKind::calendar, c.consent);
        expectFailure(operations().listCalendars(bundle), c.code, c.description);
    }
    // A status value the ledger does not know yields 500 rather than a refusal.
    writeTestFile(ledger->path(), R"({"calendar":"sometimes"})");
    expectFailure(operations().nextEvent(bundle), 500,
                  QStringLiteral("Calendar authorization returned an unknown state."));
    EXPECT_TRUE(prompt->asked().isEmpty());
}

// With no ledger file, any consent check would ask the prompt, so an empty asked() list and an
// empty log prove that validation ran first.
TEST_F(CalendarFixture, InputErrorsComeBeforeAnyQuestion)
{
    QFile::remove(ledger->path());
    auto ops = operations();
    expectFailure(ops.listForDate(QStringLiteral("2025/03/04"), bundle), 400,
                  QStringLiteral("Invalid date: 2025/03/04. Expected YYYY-MM-DD."));
    // Missing names and titles use code 64, while malformed or inconsistent values use 400.
    expectFailure(ops.listCalendarToday(QStringLiteral("   "), bundle), 64,
                  QStringLiteral("Calendar name is required."));
    expectFailure(
        ops.snapshotEvents(QStringLiteral("2025-03-04 10:00"), QStringLiteral("2025-03-04 10:00"), {}, {}, bundle), 400,
        QStringLiteral("Calendar snapshot end time must be after the start time."));
    // 1 March to 1 April is exactly 31 days; one more second exceeds the bound.
    expectFailure(ops.snapshotEvents(QStringLiteral("2025-03-01T00:00:00Z"), QStringLiteral("2025-04-01T00:00:01Z"), {},
                                     {}, bundle),
                  400, QStringLiteral("Calendar snapshots are bounded to 31 days. Request a smaller range."));
    // A blank end time gets the same sentence as a blank start.
    expectFailure(ops.snapshotEvents(QStringLiteral("2025-03-01 00:00"), QStringLiteral(" "), {}, {}, bundle), 400,
                  QStringLiteral("Event start time is required."));
    expectFailure(ops.createEvent(QStringLiteral("Work"), QStringLiteral(" "), QStringLiteral("2025-03-04 10:00"),
                                  std::nullopt, false, std::nullopt, std::nullopt, bundle),
                  64, QStringLiteral("Event title is required."));
    expectFailure(ops.createEvent(QStringLiteral("Work"), QStringLiteral("T"), QStringLiteral("2025-03-04 10:00"),
                                  QStringLiteral("2025-03-04 10:00"), false, std::nullopt, std::nullopt, bundle),
                  400, QStringLiteral("Event end time must be after the start time."));
    expectFailure(ops.createEvent(QStringLiteral("Work"), QStringLiteral("T"), QStringLiteral("2025-03-04"),
                                  QStringLiteral("2025-03-03"), true, std::nullopt, std::nullopt, bundle),
                  400, QStringLiteral("All-day event end date must be after the start date."));
    expectFailure(ops.respondToInvite(QStringLiteral("perhaps"), QStringLiteral("x"), {}, {}, {}, {}, {}, bundle), 400,
                  QStringLiteral("Unsupported invite response. Use accepted, declined, tentative, or propose_time."));
    // Blank id, absent source key and empty title all count as missing, so the invite cannot be
    // identified.
    expectFailure(
        ops.respondToInvite(QStringLiteral("yes"), QStringLiteral(" "), {}, QStringLiteral(""), {}, {}, {}, bundle), 64,
        QStringLiteral("Calendar invite response needs an event id, source key, or title to identify the "
                       "invite."));
    EXPECT_TRUE(prompt->asked().isEmpty());
    EXPECT_TRUE(logLines.isEmpty());
}

// Home is excluded by its trimmed id and the empty title exclusion is ignored, while the holiday
// calendar is left out without being named.
TEST_F(CalendarFixture, SnapshotsSearchWhatIsLeftAfterExclusionAndNothingWhenNothingIsLeft)
{
    contents->eventCalendars.append(calendar(QStringLiteral("hol"), QStringLiteral(" US Holidays ")));
    contents->events = {event(work, QStringLiteral("Review"), at(4, 9), at(4, 10)),
                        event(home, QStringLiteral("Dinner"), at(4, 19), at(4, 20)),
                        event(contents->eventCalendars[2], QStringLiteral("Holiday"), at(4, 0), at(5, 0))};
    auto ops = operations();
    auto snapshot
        = awaitResult(ops.snapshotEvents(QStringLiteral("2025-03-04 00:00"), QStringLiteral("2025-04-04 00:00"),
                                         {QStringLiteral(" home-id ")}, {QStringLiteral("")}, bundle));
    // 4 March to 4 April is exactly 31 days, so it is accepted, and the end is at +02:00 because
    // it falls after the Berlin summer-time switch.
    EXPECT_EQ(snapshot.startAt, QStringLiteral("2025-03-04T00:00:00+01:00"));
    EXPECT_EQ(snapshot.endAt, QStringLiteral("2025-04-04T00:00:00+02:00"));
    ASSERT_EQ(snapshot.calendars.size(), 1);
    EXPECT_EQ(snapshot.calendars[0].identifier, QStringLiteral("work-id"));
    ASSERT_EQ(snapshot.events.size(), 1);
    EXPECT_EQ(snapshot.events[0].title, QStringLiteral("Review"));

    // Title exclusions are trimmed and case-insensitive, so " WORK " and "Home" remove both
    // remaining calendars and the snapshot is empty.
    snapshot = awaitResult(ops.snapshotEvents(QStringLiteral("2025-03-04 00:00"), QStringLiteral("2025-03-05 00:00"),
                                              {}, {QStringLiteral(" WORK "), QStringLiteral("Home")}, bundle));
    EXPECT_TRUE(snapshot.calendars.isEmpty());
    EXPECT_TRUE(snapshot.events.isEmpty());
    EXPECT_EQ(snapshot.detail, QStringLiteral("No Apple Calendar events were found in the requested snapshot range."));
}

// The listing sorts case-insensitively (A, b, work, Work) and drops the holiday calendar.
TEST_F(CalendarFixture, CalendarsAreListedAndLookedUpWithoutHolidays)
{
    contents->eventCalendars
        = {calendar(QStringLiteral("1"), QStringLiteral("work")),
           calendar(QStringLiteral("2"), QStringLiteral(" holiday calendar ")),
           calendar(QStringLiteral("3"), QStringLiteral("Work")), calendar(QStringLiteral("4"), QStringLiteral("b")),
           calendar(QStringLiteral("5"), QStringLiteral("A"))};
    auto ops = operations();
    QStringList titles;
    for (const auto& c : awaitResult(ops.listCalendars(bundle)).calendars)
        titles.append(c.title);
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("work"), QStringLiteral("Work")}));

    // An exact title wins; " WORK " matches no title exactly and resolves case-insensitively to
    // "work".
    EXPECT_EQ(awaitResult(ops.listCalendarToday(QStringLiteral("Work"), bundle)).calendarName, QStringLiteral("Work"));
    const auto upper = awaitResult(ops.listCalendarToday(QStringLiteral(" WORK "), bundle));
    EXPECT_EQ(upper.calendarName, QStringLiteral("work"));
    EXPECT_EQ(upper.detail, QStringLiteral("No events are scheduled in work today."));
    // The holiday calendar cannot be looked up either, and the list of available calendars in the
    // message sorts capitals first.
    expectFailure(ops.listCalendarToday(QStringLiteral("holiday calendar"), bundle), 404,
                  QStringLiteral("Calendar \"holiday calendar\" was not found. Available calendars: A, Work, b, work"));

    // Changed after ops was built; the store made per call still sees it.
    contents->eventCalendars = {contents->eventCalendars[1]};
    const auto none = awaitResult(ops.listCalendars(bundle));
    EXPECT_TRUE(none.calendars.isEmpty());
    EXPECT_EQ(none.detail, QStringLiteral("No writable or readable calendars are currently available."));
}

TEST_F(CalendarFixture, TheNextEventIsTheFirstNotYetOver)
{
    auto ops = operations();
    // At 10:00, "Over now" ends exactly at now and counts as over, while "Running" began earlier
    // but is still on, so it is next.
    contents->events = {event(work, QStringLiteral("Over now"), at(4, 9), at(4, 10)),
                        event(work, QStringLiteral("Running"), at(4, 9, 30), at(4, 11)),
                        event(work, QStringLiteral("Later"), at(4, 12), at(4, 13))};
    auto next = awaitResult(ops.nextEvent(bundle));
    ASSERT_EQ(next.events.size(), 1);
    EXPECT_EQ(next.events[0].title, QStringLiteral("Running"));
    EXPECT_EQ(next.detail, QStringLiteral("Reported the next upcoming Apple Calendar event."));

    // An event 366 days ahead is beyond what nextEvent looks at, so nothing is reported.
    contents->events = {event(work, QStringLiteral("Next year"), at(4, 10).addDays(366), at(4, 11).addDays(366))};
    next = awaitResult(ops.nextEvent(bundle));
    EXPECT_TRUE(next.events.isEmpty());
    EXPECT_EQ(next.detail, QStringLiteral("No upcoming events are scheduled."));
}

TEST_F(CalendarFixture, ListingADateKeepsTheDayTextAsReceived)
{
    contents->events = {event(home, QStringLiteral("Dinner"), at(4, 19), at(4, 20))};
    auto ops = operations();
    // The date is trimmed for the lookup, but requestedDate echoes the text exactly as received.
    const auto listed = awaitResult(ops.listForDate(QStringLiteral(" 2025-03-04 "), bundle));
    EXPECT_EQ(listed.requestedDate, QStringLiteral(" 2025-03-04 "));
    EXPECT_EQ(listed.events.size(), 1);
    EXPECT_EQ(awaitResult(ops.listForDate(QStringLiteral("2025-03-05"), bundle)).detail,
              QStringLiteral("No events are scheduled for 2025-03-05."));
}

// Without an end, a timed event lasts one hour and an all-day event ends at the next midnight; an
// all-day start given with a time still starts at midnight.
TEST_F(CalendarFixture, CreatedEventsGetTheirEndsAndTrimmedFields)
{
    auto ops = operations();
    const struct {
        QString start;
        std::optional<QString> end;
        bool allDay;
        QString startAt;
        QString endAt;
    } cases[] = {
        {QStringLiteral("2025-03-04 09:00"), std::nullopt, false, QStringLiteral("2025-03-04T09:00:00+01:00"),
         QStringLiteral("2025-03-04T10:00:00+01:00")},
        {QStringLiteral("2025-03-04"), std::nullopt, true, QStringLiteral("2025-03-04T00:00:00+01:00"),
         QStringLiteral("2025-03-05T00:00:00+01:00")},
        {QStringLiteral("2025-03-04"), QStringLiteral("2025-03-04 18:00"), true,
         QStringLiteral("2025-03-04T00:00:00+01:00"), QStringLiteral("2025-03-05T00:00:00+01:00")},
        {QStringLiteral("2025-03-04 15:00"), QStringLiteral("2025-03-06"), true,
         QStringLiteral("2025-03-04T00:00:00+01:00"), QStringLiteral("2025-03-06T00:00:00+01:00")},
    };
    for (const auto& c : cases) {
        const auto created
            = awaitResult(ops.createEvent(QStringLiteral(" work "), QStringLiteral(" Plan "), c.start, c.end, c.allDay,
                                          QStringLiteral("  "), QStringLiteral(" Agenda "), bundle));
        EXPECT_EQ(created.event.startAt, c.startAt) << c.start.toStdString();
        EXPECT_EQ(created.event.endAt, c.endAt) << c.start.toStdString();
        EXPECT_EQ(created.event.calendarTitle, QStringLiteral("Work"));
        EXPECT_EQ(created.event.title, QStringLiteral("Plan"));
        EXPECT_EQ(created.event.location, std::nullopt);
        EXPECT_EQ(created.event.notes, QStringLiteral("Agenda"));
        EXPECT_FALSE(created.event.identifier.isEmpty());
        EXPECT_EQ(created.detail, QStringLiteral("Created a new Apple Calendar event."));
    }
    expectFailure(ops.createEvent(QStringLiteral("Nowhere"), QStringLiteral("T"), QStringLiteral("2025-03-04 09:00"),
                                  std::nullopt, false, std::nullopt, std::nullopt, bundle),
                  404, QStringLiteral("Calendar \"Nowhere\" was not found. Available calendars: Work, home"));
}

TEST_F(CalendarFixture, InviteAnswersAreFoundAndReportedButNeverChanged)
{
    // Synonyms map onto the four supported answers, trimmed and case-insensitively.
    EXPECT_EQ(VeskCalendarOperations::normalizeInviteResponse(QStringLiteral(" YES ")), QStringLiteral("accepted"));
    EXPECT_EQ(VeskCalendarOperations::normalizeInviteResponse(QStringLiteral("Maybe")), QStringLiteral("tentative"));
    EXPECT_EQ(VeskCalendarOperations::normalizeInviteResponse(QStringLiteral("Suggest Time")),
              QStringLiteral("propose_time"));
    EXPECT_EQ(VeskCalendarOperations::normalizeInviteResponse(QStringLiteral("propose-time")),
              QStringLiteral("propose_time"));
    // Comparable titles are lowercased, with punctuation dropped and spaces collapsed, so "q1:
    // planning" later matches "Q1 Planning".
    EXPECT_EQ(VeskCalendarOperations::normalizeComparableTitle(QStringLiteral(" Q1 -- Planning,  Review! ")),
              QStringLiteral("q1 planning review"));

    StoreEvent invited = event(work, QStringLiteral("Q1 Planning"), at(4, 15), at(4, 16));
    StoreParticipant me{QStringLiteral("Me"),        QStringLiteral("mailto:me@example.com"),
                        ParticipantStatus::accepted, ParticipantRole::required,
                        ParticipantType::person,     true};
    // The invited event already shows this attendee as accepted, so accepting reports already_set
    // without changing anything.
    invited.attendees = QList{me};
    StoreEvent organised = event(work, QStringLiteral("Mine"), at(4, 17), at(4, 18));
    organised.organizer = me;
    contents->events = {invited, organised};
    auto ops = operations();

    auto answer = awaitResult(ops.respondToInvite(QStringLiteral("accept"), std::nullopt, std::nullopt,
                                                  QStringLiteral("q1: planning"), std::nullopt,
                                                  QStringLiteral(" 2025-03-05 10:00 "), QStringLiteral(" "), bundle));
    EXPECT_EQ(answer.status, QStringLiteral("already_set"));
    EXPECT_EQ(answer.currentParticipantStatus, QStringLiteral("accepted"));
    EXPECT_EQ(answer.proposedStartAt, QStringLiteral("2025-03-05 10:00"));
    EXPECT_EQ(answer.proposedEndAt, std::nullopt);

    // "propose" maps to propose_time and the id comes from the event helper; changing the response
    // is reported as blocked.
    answer = awaitResult(ops.respondToInvite(QStringLiteral("propose"), QStringLiteral("Q1 Planning-id"), std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, bundle));
    EXPECT_EQ(answer.status, QStringLiteral("blocked"));
    EXPECT_EQ(answer.reasonCode, QStringLiteral("unsupported_native_response_mutation"));

    // Here the same person is only the organizer, not an attendee, so there is no status to
    // answer.
    answer = awaitResult(ops.respondToInvite(QStringLiteral("no"), std::nullopt, std::nullopt, QStringLiteral("Mine"),
                                             QStringLiteral("2025-03-04 17:00"), std::nullopt, std::nullopt, bundle));
    EXPECT_EQ(answer.status, QStringLiteral("blocked"));
    EXPECT_EQ(answer.reasonCode, QStringLiteral("no_current_user_attendee"));
    EXPECT_EQ(answer.currentParticipantStatus, std::nullopt);

    // A source key that matches nothing is not rescued by a title that would.
    answer = awaitResult(ops.respondToInvite(QStringLiteral("yes"), std::nullopt, QStringLiteral("apple_calendar:x"),
                                             QStringLiteral("Q1 Planning"), std::nullopt, std::nullopt, std::nullopt,
                                             bundle));
    EXPECT_EQ(answer.status, QStringLiteral("not_found"));
    EXPECT_EQ(answer.event, std::nullopt);
    EXPECT_EQ(answer.reasonCode, QStringLiteral("calendar_invite_not_found"));

    // A day and a half away from the given start is outside the window.
    answer = awaitResult(ops.respondToInvite(QStringLiteral("yes"), std::nullopt, std::nullopt,
                                             QStringLiteral("Q1 Planning"), QStringLiteral("2025-03-06 03:00"),
                                             std::nullopt, std::nullopt, bundle));
    EXPECT_EQ(answer.status, QStringLiteral("not_found"));
}

} // namespace
