#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/CalendarDateTime.h"
#include "VeskShellCore/operations/VeskTodoOperations.h"
#include "VeskShellCore/platform/PersonalDataItem.h"
#include "VeskShellCore/platform/VdirCalendarStore.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LinkSwitcher.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vesk;
using vesk::testing::FakeClock;

namespace {

// Local zone of every fixture store, and the zone in which expected times are written.
const QTimeZone berlin("Europe/Berlin");

// A weekly meeting in a zone named the way another calendar program names it, with one week
// skipped and one moved; an all-day event; attendees, one of them the user.
const QByteArray meetings = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Example//Other Program//EN
BEGIN:VTIMEZONE
TZID:W. Europe Standard Time
BEGIN:STANDARD
DTSTART:16010101T030000
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:16010101T020000
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3
END:DAYLIGHT
END:VTIMEZONE
BEGIN:VEVENT
UID:weekly-sync
DTSTAMP:20250101T000000Z
DTSTART;TZID=W. Europe Standard Time:20250303T090000
DTEND;TZID=W. Europe Standard Time:20250303T093000
RRULE:FREQ=WEEKLY;COUNT=6
EXDATE;TZID=W. Europe Standard Time:20250310T090000
SUMMARY:Weekly sync
ORGANIZER;CN=Boss:mailto:boss@example.com
ATTENDEE;CN=Me;PARTSTAT=TENTATIVE;ROLE=OPT-PARTICIPANT:mailto:ME@example.com
ATTENDEE;CN=Room 1;CUTYPE=ROOM:mailto:room1@example.com
TRANSP:TRANSPARENT
STATUS:CONFIRMED
END:VEVENT
BEGIN:VEVENT
UID:weekly-sync
DTSTAMP:20250101T000000Z
RECURRENCE-ID;TZID=W. Europe Standard Time:20250317T090000
DTSTART;TZID=W. Europe Standard Time:20250318T140000
DTEND;TZID=W. Europe Standard Time:20250318T150000
SUMMARY:Weekly sync (moved)
END:VEVENT
END:VCALENDAR
)";

// An all-day event on the 5th and 6th of March. DTEND is exclusive, so the event ends at midnight
// starting the 7th.
const QByteArray holiday = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Example//Other Program//EN
BEGIN:VEVENT
UID:trip
DTSTAMP:20250101T000000Z
DTSTART;VALUE=DATE:20250305
DTEND;VALUE=DATE:20250307
SUMMARY:Trip
LOCATION:  Lisbon
END:VEVENT
END:VCALENDAR
)";

// A todo another program wrote, with an alarm and properties of its own.
const QByteArray richTodo = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Example//Other Program//EN
BEGIN:VTODO
UID:rich
DTSTAMP:20250101T000000Z
SUMMARY:Renew passport
CATEGORIES:Errands
X-OTHER-PROGRAM-COLOR:#ff0000
DUE;VALUE=DATE:20250310
BEGIN:VALARM
ACTION:DISPLAY
DESCRIPTION:Reminder
TRIGGER:-PT15M
END:VALARM
END:VTODO
END:VCALENDAR
)";

// Reads a file from the test data folder. An unreadable file gives a marker text instead of empty
// bytes, so the test's own ASSERT on the content fails and names the problem.
QByteArray dataFile(const QString& name)
{
    QFile file(QStringLiteral(VESK_TEST_DATA_DIR "/calendars/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class VdirFixture : public ::testing::Test {
protected:
    // The root need not exist: a store on a missing root lists no calendars and one local source.
    QString root() const { return dir.filePath(QStringLiteral("calendars")); }
    VdirCalendarStore store() const
    {
        // Returns a new store on each call, all sharing the fake clock. Each logs into logLines,
        // so a test sees every line logged by any store it built.
        return VdirCalendarStore(
            root(), clock, [] { return berlin; }, [this](const QString& line) { logLines.append(line); });
    }
    void write(const QString& relative, const QByteArray& bytes) const
    {
        writeTestFile(root() + u'/' + relative, bytes);
    }
    // A todo of the "Vesk Todos" list in a file of its own, with these property lines.
    void writeTodo(const QString& fileName, const QByteArray& properties) const
    {
        write(QStringLiteral("local/todos/displayname"), "Vesk Todos");
        write(QStringLiteral("local/todos/") + fileName, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//EN\r\n"
                                                         "BEGIN:VTODO\r\n"
                                                             + properties + "END:VTODO\r\nEND:VCALENDAR\r\n");
    }
    QByteArray read(const QString& relative) const
    {
        QFile file(root() + u'/' + relative);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    QList<StoreEvent> eventsBetween(const QDateTime& start, const QDateTime& end) const
    {
        const VdirCalendarStore s = store();
        // Searches every event calendar the store lists, across all sources.
        return s.events(start, end, s.calendars(CalendarEntity::event));
    }
    QList<StoreReminder> fetch(const VdirCalendarStore& s, const QString& calendar) const
    {
        // fetchReminders answers through a callback, so the mutex and condition variable block
        // until it has been called. The outer optional marks whether an answer came, and the inner
        // one whether the fetch succeeded; a failed fetch returns an empty list.
        std::mutex lock;
        std::condition_variable answered;
        std::optional<std::optional<QList<StoreReminder>>> result;
        s.fetchReminders(calendar, [&](std::optional<QList<StoreReminder>> reminders) {
            const std::lock_guard guard(lock);
            result = std::move(reminders);
            answered.notify_all();
        });
        std::unique_lock guard(lock);
        answered.wait(guard, [&] { return result.has_value(); });
        return result->value_or(QList<StoreReminder>());
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeClock> clock
        = std::make_shared<FakeClock>(QDateTime(QDate(2025, 3, 4), QTime(12, 0), QTimeZone::utc()));
    mutable QStringList logLines;
};

TEST_F(VdirFixture, ReadsRepeatsExceptionsZonesAndAttendees)
{
    // The displayname file titles the calendar. Its trailing newline is not part of the title, as
    // the Work check below shows.
    write(QStringLiteral("work/calendar/displayname"), "Work\n");
    // Source metadata lives in the source folder: a title, a type and owner addresses. Matching
    // against an owner address marks an attendee as the user even though the file writes ME in
    // capitals.
    write(QStringLiteral("work/vesk-source.json"),
          R"({"title":"Office","type":"caldav","ownerAddresses":["me@example.com"]})");
    write(QStringLiteral("work/calendar/meetings.ics"), meetings);
    write(QStringLiteral("work/calendar/holiday.ics"), holiday);

    const QList<StoreEvent> events = eventsBetween(QDateTime(QDate(2025, 3, 1), QTime(0, 0), berlin),
                                                   QDateTime(QDate(2025, 4, 1), QTime(0, 0), berlin));
    QStringList seen;
    for (const StoreEvent& e : events)
        seen.append(calendartime::isoTime(e.start, berlin) + u' ' + e.title.value_or(QString()));
    // Of six weekly occurrences from 3 March, the 10th is excluded by EXDATE and the 17th is
    // replaced by its moved copy on the 18th at 14:00. The 7 April one lies past the range. The
    // 31st is still 09:00 local but at +02:00, because the zone defined in the file switches on
    // the last Sunday of March.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("2025-03-05T00:00:00+01:00 Trip"),
                                 QStringLiteral("2025-03-03T09:00:00+01:00 Weekly sync"),
                                 QStringLiteral("2025-03-18T14:00:00+01:00 Weekly sync (moved)"),
                                 QStringLiteral("2025-03-24T09:00:00+01:00 Weekly sync"),
                                 QStringLiteral("2025-03-31T09:00:00+02:00 Weekly sync")}));

    const StoreEvent& trip = events[0];
    EXPECT_TRUE(trip.allDay);
    EXPECT_EQ(calendartime::isoTime(trip.end, berlin), QStringLiteral("2025-03-07T00:00:00+01:00"));
    EXPECT_EQ(trip.calendar.title, QStringLiteral("Work"));
    EXPECT_EQ(trip.calendar.identifier, QStringLiteral("work/calendar"));
    EXPECT_EQ(trip.calendar.source,
              (CalendarSource{QStringLiteral("work"), QStringLiteral("Office"), CalendarSourceType::calDAV}));
    EXPECT_FALSE(trip.hasRecurrenceRules);

    // The series is returned with its UID and the first occurrence's 30-minute end.
    // TRANSP:TRANSPARENT gives free availability.
    const StoreEvent& sync = events[1];
    EXPECT_EQ(sync.identifier, QStringLiteral("weekly-sync"));
    EXPECT_EQ(calendartime::isoTime(sync.end, berlin), QStringLiteral("2025-03-03T09:30:00+01:00"));
    EXPECT_TRUE(sync.hasRecurrenceRules);
    EXPECT_EQ(sync.status, EventStatus::confirmed);
    EXPECT_EQ(sync.availability, EventAvailability::free);
    EXPECT_EQ(sync.organizer->name, QStringLiteral("Boss"));
    // The organizer is not among the attendees. The user's attendee keeps its mailto as written,
    // and its TENTATIVE and OPT-PARTICIPANT values map to tentative and optional.
    ASSERT_EQ(sync.attendees->size(), 2);
    EXPECT_EQ(sync.attendees->at(0), (StoreParticipant{QStringLiteral("Me"), QStringLiteral("mailto:ME@example.com"),
                                                       ParticipantStatus::tentative, ParticipantRole::optional,
                                                       ParticipantType::person, true}));
    EXPECT_EQ(sync.attendees->at(1).type, ParticipantType::room);
    // An attendee without PARTSTAT is pending, and CUTYPE=ROOM makes it a room.
    EXPECT_EQ(sync.attendees->at(1).status, ParticipantStatus::pending);
    EXPECT_FALSE(sync.attendees->at(1).isCurrentUser);

    // An occurrence in progress at the start of the range is found; a range with no
    // occurrence finds nothing.
    EXPECT_EQ(eventsBetween(QDateTime(QDate(2025, 3, 24), QTime(9, 15), berlin),
                            QDateTime(QDate(2025, 3, 24), QTime(9, 20), berlin))
                  .size(),
              1);
    // The 10th is the excluded date, so that day holds nothing.
    EXPECT_TRUE(eventsBetween(QDateTime(QDate(2025, 3, 10), QTime(0, 0), berlin),
                              QDateTime(QDate(2025, 3, 11), QTime(0, 0), berlin))
                    .isEmpty());
    // Looking the series up by UID gives the start of its first occurrence on the 3rd.
    EXPECT_EQ(store().event(QStringLiteral("weekly-sync"))->start, sync.start);
}

// A long series read in a range years after its start finds exactly the occurrences a walk
// from its first occurrence finds: at the range's edges, across leap days and month ends,
// for the rules a reader may start late and those it must walk.
TEST_F(VdirFixture, ALongSeriesReadLateMatchesAWalkFromItsStart)
{
    struct Series {
        const char* start;
        const char* end;
        const char* rule;
    };
    // The first range covers 2027 without a 29 February, so the yearly rule finds nothing there
    // but finds 29 February 2028 in the second range. The three-day interval against an event of
    // three days and an hour makes neighbouring occurrences overlap by an hour. BYMONTHDAY=31
    // skips months without a 31st. The daily COUNT=1200 from 29 February 2024 ends in June 2027,
    // so the 2028 range holds none of it.
    const QList<Series> table{
        {"DTSTART;TZID=Europe/Berlin:20240229T090000", "DTEND;TZID=Europe/Berlin:20240229T093000", "FREQ=DAILY"},
        {"DTSTART;TZID=W. Europe Standard Time:20240229T090000", "DTEND;TZID=W. Europe Standard Time:20240303T100000",
         "FREQ=DAILY;INTERVAL=3"},
        {"DTSTART:20240229T080000Z", "DTEND:20240229T090000Z", "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH"},
        {"DTSTART:20240131T090000", "DTEND:20240131T100000", "FREQ=MONTHLY;BYMONTHDAY=31"},
        {"DTSTART;VALUE=DATE:20240229", "DTEND;VALUE=DATE:20240302", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29"},
        {"DTSTART;VALUE=DATE:20240126", "DTEND;VALUE=DATE:20240127", "FREQ=MONTHLY;BYDAY=-1FR"},
        {"DTSTART;TZID=Europe/Berlin:20240229T090000", "DTEND;TZID=Europe/Berlin:20240229T093000",
         "FREQ=WEEKLY;UNTIL=20270305T080000Z"},
        {"DTSTART;TZID=Europe/Berlin:20240229T090000", "DTEND;TZID=Europe/Berlin:20240229T093000",
         "FREQ=DAILY;COUNT=1200"},
        {"DTSTART;TZID=Europe/Berlin:20270120T090000", "DTEND;TZID=Europe/Berlin:20270120T093000",
         "FREQ=HOURLY;INTERVAL=5"},
    };
    // A month across the end of February from a Friday's midnight, and a range from one 09:00
    // occurrence to another two days later (the first in, the last out).
    const QList<std::pair<QDateTime, QDateTime>> ranges{
        {QDateTime(QDate(2027, 2, 26), QTime(0, 0), berlin), QDateTime(QDate(2027, 4, 1), QTime(0, 0), berlin)},
        {QDateTime(QDate(2028, 2, 28), QTime(9, 0), berlin), QDateTime(QDate(2028, 3, 1), QTime(9, 0), berlin)},
    };
    // The VTIMEZONE block cut from the meetings text, so the second series' TZID with that zone
    // name resolves.
    const QByteArray zone = meetings.mid(meetings.indexOf("BEGIN:VTIMEZONE"),
                                         meetings.indexOf("BEGIN:VEVENT") - meetings.indexOf("BEGIN:VTIMEZONE"));
    const auto shown = [](const QList<StoreEvent>& events) {
        QStringList lines;
        for (const StoreEvent& e : events)
            lines.append(calendartime::isoTime(e.start, berlin) + u' ' + calendartime::isoTime(e.end, berlin));
        return lines;
    };
    for (const Series& series : table) {
        SCOPED_TRACE(series.rule);
        // Each series overwrites the same file, so the store holds one series at a time.
        write(QStringLiteral("home/series/series.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Other Program//EN\r\n" + zone
                  + "BEGIN:VEVENT\r\nUID:series\r\nDTSTAMP:20240101T000000Z\r\n" + series.start + "\r\n" + series.end
                  + "\r\nRRULE:" + series.rule + "\r\nSUMMARY:Series\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        qsizetype found = 0;
        for (const auto& [from, until] : ranges) {
            // From before the series starts, nothing is skipped.
            QList<StoreEvent> walked;
            // The reference is every occurrence from 1 January 2024 up to the range end, kept if
            // it starts before the end and either ends after the range start or starts exactly at
            // it. An occurrence of no length starting at the range start therefore still counts.
            for (const StoreEvent& e : eventsBetween(QDateTime(QDate(2024, 1, 1), QTime(0, 0), berlin), until)) {
                if (e.start < until && (e.end > from || e.start == from))
                    walked.append(e);
            }
            found += walked.size();
            // The late read must give the same starts and ends, in the same order, as the filtered
            // walk.
            EXPECT_EQ(shown(eventsBetween(from, until)), shown(walked)) << qPrintable(from.toString(Qt::ISODate));
        }
        // Each series must appear in at least one range, so an empty result cannot pass both
        // comparisons.
        EXPECT_GT(found, 0);
    }
}

TEST_F(VdirFixture, RootsSourcesAndUnreadableItems)
{
    // No root folder yet: no calendars, and a single local source.
    EXPECT_TRUE(store().calendars(CalendarEntity::event).isEmpty());
    EXPECT_EQ(store().sources(),
              (QList<CalendarSource>{{QStringLiteral("local"), QStringLiteral("local"), CalendarSourceType::local}}));

    write(QStringLiteral("a/b/broken.ics"), "BEGIN:VCALENDAR\nthis is not iCalendar");
    write(QStringLiteral("a/b/.hidden.ics"), holiday);
    write(QStringLiteral("a/b/notes.txt"), holiday);
    write(QStringLiteral("a/b/vesk-collection.json"), R"({"identifier":"B1","components":["VTODO"],"readOnly":true})");
    const VdirCalendarStore s = store();
    EXPECT_TRUE(s.calendars(CalendarEntity::event).isEmpty());
    const QList<StoreCalendar> lists = s.calendars(CalendarEntity::reminder);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0].identifier, QStringLiteral("B1"));
    EXPECT_FALSE(lists[0].allowsContentModifications);
    EXPECT_TRUE(fetch(s, QStringLiteral("B1")).isEmpty());
    // The broken item is skipped with one log line naming the file and the list, and the file
    // stays on disk unchanged.
    EXPECT_EQ(logLines, QStringList{QStringLiteral("calendar-store skipped an unreadable item broken.ics in B1")});
    EXPECT_EQ(read(QStringLiteral("a/b/broken.ics")), QByteArray("BEGIN:VCALENDAR\nthis is not iCalendar"));

    StoreReminder refused;
    refused.calendarIdentifier = QStringLiteral("B1");
    refused.title = QStringLiteral("x");
    try {
        // Saving into the read-only list must throw PlatformError; reaching the next line fails
        // the test.
        VdirCalendarStore(store()).saveReminder(refused);
        ADD_FAILURE() << "a read-only list took a reminder";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), QStringLiteral("VeskCalendarStore"));
        EXPECT_EQ(error.code(), VdirCalendarStore::readOnlyCalendar);
    }

    // A root that is a file makes listing throw, unlike a missing root, which lists nothing.
    writeTestFile(dir.filePath(QStringLiteral("file-root")), "not a folder");
    const VdirCalendarStore fileRoot(dir.filePath(QStringLiteral("file-root")), clock, [] { return berlin; });
    EXPECT_THROW(fileRoot.calendars(CalendarEntity::event), PlatformError);
}

TEST_F(VdirFixture, ItemsThatAreNoRegularFileOrTooLargeAreSkippedAtOnceAndLogged)
{
    write(QStringLiteral("home/cal/trip.ics"), holiday);
    const QString folder = root() + QStringLiteral("/home/cal/");
    // A FIFO reached through a link, a FIFO in the folder, a link to /dev/zero and a folder, all
    // named .ics. Reading a FIFO can block and /dev/zero never ends, so each must be skipped by
    // its type before any read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("fifo")), folder + QStringLiteral("fifo.ics")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("pipe.ics")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("zero.ics")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("folder.ics")));
    // Sparse: the size is there without the bytes.
    QFile large(folder + QStringLiteral("large.ics"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly) && large.write(holiday) == holiday.size());
    // One byte over personalDataItemLimit. The holiday text at its start would parse, so only the
    // size rule can skip it.
    ASSERT_TRUE(large.resize(personalDataItemLimit + 1));
    large.close();

    const QList<StoreEvent> found = eventsBetween(QDateTime(QDate(2025, 3, 1), QTime(0, 0), berlin),
                                                  QDateTime(QDate(2025, 3, 31), QTime(0, 0), berlin));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].title, QStringLiteral("Trip"));
    QStringList expected;
    for (const char* name : {"fifo.ics", "folder.ics", "large.ics", "pipe.ics", "zero.ics"})
        expected.append(QStringLiteral("calendar-store skipped an unreadable item %1 in home/cal").arg(name));
    // One log line per skipped item, in file-name order, while trip.ics is read normally.
    EXPECT_EQ(logLines, expected);
}

TEST_F(VdirFixture, AnAllDayOccurrenceMovedByAUtcRecurrenceIdIsListedOnce)
{
    // The RECURRENCE-ID is a UTC time for a series of dates. Midnight UTC on the 10th must still
    // match the 10 March occurrence, so the moved copy replaces it rather than appearing beside
    // it.
    write(QStringLiteral("home/cal/series.ics"), "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//EN\r\n"
                                                 "BEGIN:VEVENT\r\nUID:days\r\nDTSTART;VALUE=DATE:20250303\r\n"
                                                 "RRULE:FREQ=WEEKLY;COUNT=3\r\nSUMMARY:Day\r\nEND:VEVENT\r\n"
                                                 "BEGIN:VEVENT\r\nUID:days\r\nRECURRENCE-ID:20250310T000000Z\r\n"
                                                 "DTSTART;VALUE=DATE:20250311\r\nSUMMARY:Moved\r\nEND:VEVENT\r\n"
                                                 "END:VCALENDAR\r\n");
    QStringList listed;
    for (const StoreEvent& event : eventsBetween(QDateTime(QDate(2025, 3, 1), QTime(0, 0), berlin),
                                                 QDateTime(QDate(2025, 3, 31), QTime(0, 0), berlin)))
        listed.append(event.start.toTimeZone(berlin).date().toString(Qt::ISODate) + u' ' + *event.title);
    EXPECT_EQ(listed, QStringList({QStringLiteral("2025-03-03 Day"), QStringLiteral("2025-03-11 Moved"),
                                   QStringLiteral("2025-03-17 Day")}));
}

TEST_F(VdirFixture, EventsWithoutAUidGoByTheirFilesName)
{
    // Two events without UID, one file each. Each event's identifier becomes its file name without
    // .ics.
    for (const char* name : {"first", "second"})
        write(QStringLiteral("home/cal/%1.ics").arg(QLatin1String(name)),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//EN\r\nBEGIN:VEVENT\r\n"
              "DTSTART:20250305T100000Z\r\nDTEND:20250305T110000Z\r\nSUMMARY:"
                  + QByteArray(name) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    QStringList identifiers;
    for (const StoreEvent& event : eventsBetween(QDateTime(QDate(2025, 3, 1), QTime(0, 0), berlin),
                                                 QDateTime(QDate(2025, 3, 31), QTime(0, 0), berlin)))
        identifiers.append(event.identifier.value_or(QStringLiteral("<none>")));
    EXPECT_EQ(identifiers, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
    // Lookup by the identifier taken from the file name finds that file's event.
    const std::optional<StoreEvent> second = store().event(QStringLiteral("second"));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->title, QStringLiteral("second"));
}

TEST_F(VdirFixture, ANewEventIsFoundByAnotherStore)
{
    write(QStringLiteral("home/personal/displayname"), "Personal");
    // The fields are calendar, title, start, end, all-day flag, location and notes, in that order.
    NewStoreEvent created{QStringLiteral("home/personal"),
                          QStringLiteral("Dentist"),
                          QDateTime(QDate(2025, 7, 1), QTime(8, 30), berlin),
                          QDateTime(QDate(2025, 7, 1), QTime(9, 0), berlin),
                          false,
                          QStringLiteral("Main St"),
                          std::nullopt};
    VdirCalendarStore writer = store();
    const StoreEvent saved = writer.saveEvent(created);
    ASSERT_TRUE(saved.identifier);
    // The new file is named by the event's identifier plus .ics and is the only file in the
    // calendar.
    const QStringList files = QDir(root() + QStringLiteral("/home/personal")).entryList({QStringLiteral("*.ics")});
    EXPECT_EQ(files, QStringList{*saved.identifier + QStringLiteral(".ics")});
    const QByteArray text = read(QStringLiteral("home/personal/") + files.value(0));
    // A timed event is written in the local zone with TZID and a VTIMEZONE block, not converted to
    // UTC.
    EXPECT_TRUE(text.contains("DTSTART;TZID=Europe/Berlin:20250701T083000")) << text.constData();
    EXPECT_TRUE(text.contains("BEGIN:VTIMEZONE")) << text.constData();

    const std::optional<StoreEvent> found = store().event(*saved.identifier);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->start, created.start);
    EXPECT_EQ(found->end, created.end);
    EXPECT_EQ(found->location, QStringLiteral("Main St"));
    EXPECT_EQ(found->notes, std::nullopt);

    // Read in another zone, the same instants.
    const VdirCalendarStore elsewhere(root(), clock, [] { return QTimeZone("America/New_York"); });
    // A store whose local zone is New York reads the same instant, since QDateTime compares
    // moments, not wall-clock times.
    const auto events = elsewhere.events(created.start.addDays(-1), created.end.addDays(1),
                                         elsewhere.calendars(CalendarEntity::event));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].start, created.start);

    // All-day from the 2nd to midnight of the 4th, written as a DATE start. Reading it back gives
    // the same end, so the exclusive end date round-trips.
    NewStoreEvent allDay{QStringLiteral("home/personal"), QStringLiteral("Holiday"),
                         QDateTime(QDate(2025, 7, 2), QTime(0, 0), berlin),
                         QDateTime(QDate(2025, 7, 4), QTime(0, 0), berlin), true};
    const StoreEvent savedAllDay = writer.saveEvent(allDay);
    EXPECT_TRUE(read(QStringLiteral("home/personal/") + *savedAllDay.identifier + QStringLiteral(".ics"))
                    .contains("DTSTART;VALUE=DATE:20250702"));
    EXPECT_EQ(store().event(*savedAllDay.identifier)->end, allDay.end);
}

TEST_F(VdirFixture, ChangingATodoKeepsWhatItDoesNotModel)
{
    write(QStringLiteral("local/todos/displayname"), "Vesk Todos");
    write(QStringLiteral("local/todos/rich.ics"), richTodo);
    VdirCalendarStore s = store();
    StoreReminder todo = s.reminder(QStringLiteral("rich")).value();
    EXPECT_EQ(todo.due, (DueDateComponents{2025, 3, 10}));
    todo.completed = true;
    // Completing stamps completionDate with the fake clock's time. Saving again as not completed
    // with no date undoes that.
    todo = s.saveReminder(todo);
    EXPECT_TRUE(todo.completed);
    EXPECT_EQ(todo.completionDate, clock->now());
    todo.completed = false;
    todo.completionDate.reset();
    todo = s.saveReminder(todo);
    EXPECT_FALSE(todo.completed);

    const QByteArray text = read(QStringLiteral("local/todos/rich.ics"));
    // The alarm, the other program's colour, the categories and the due date survive both saves.
    // STATUS is back to NEEDS-ACTION, and no COMPLETED line is left.
    for (const char* kept : {"BEGIN:VALARM", "TRIGGER:-PT15M", "X-OTHER-PROGRAM-COLOR:#ff0000", "CATEGORIES:Errands",
                             "DUE;VALUE=DATE:20250310", "STATUS:NEEDS-ACTION"})
        EXPECT_TRUE(text.contains(kept)) << kept << "\n" << text.constData();
    EXPECT_FALSE(text.contains("COMPLETED:")) << text.constData();
}

TEST_F(VdirFixture, APropertyTheStoreCannotReadIsKeptByteForByte)
{
    // An unparsable DUE and a folded RRULE with an unknown frequency whose continuation starts
    // with two spaces; both lines must be written back exactly.
    const QByteArray unreadable = "DUE:notadate\r\nRRULE:FREQ=SOMETIMES;\r\n  COUNT=2\r\n";
    writeTodo(QStringLiteral("odd.ics"), "UID:odd\r\nSUMMARY:Odd\r\n" + unreadable);
    const StoreReminder done = store().updateReminder(QStringLiteral("odd"), [](StoreReminder& todo) {
        // An unreadable due date is absent from the model rather than an error.
        EXPECT_FALSE(todo.due.has_value());
        todo.completed = true;
    });
    EXPECT_TRUE(done.completed);
    const QByteArray text = read(QStringLiteral("local/todos/odd.ics"));
    EXPECT_TRUE(text.contains("\r\n" + unreadable)) << text.constData();
    // No parser error marker and no X-VESK line of the store's own may reach the file.
    EXPECT_FALSE(text.contains("X-LIC-ERROR")) << text.constData();
    EXPECT_FALSE(text.contains("X-VESK")) << text.constData();
    EXPECT_TRUE(text.contains("STATUS:COMPLETED")) << text.constData();
}

TEST_F(VdirFixture, ACarriageReturnInsideATextSurvivesASave)
{
    // A bare CR inside the UID, the title and another program's property; it is not a line end,
    // since each line ends in CRLF.
    const QByteArray texts = "UID:t1\rx\r\nSUMMARY:Call\rback\r\nX-OTHER-PROGRAM-NOTE:a\rb\r\n";
    writeTodo(QStringLiteral("cr.ics"), texts);
    // The identifier keeps its CR, so lookup must match it exactly.
    const QString id = QStringLiteral("t1\rx");
    const StoreReminder done = store().updateReminder(id, [](StoreReminder& todo) {
        EXPECT_EQ(todo.title, QStringLiteral("Call\rback"));
        todo.completed = true;
    });
    EXPECT_TRUE(done.completed);
    const QByteArray text = read(QStringLiteral("local/todos/cr.ics"));
    // The three lines, bare CRs included, are written back unchanged and in order.
    EXPECT_TRUE(text.contains("\r\n" + texts)) << text.constData();
    ASSERT_TRUE(store().reminder(id).has_value()) << text.constData();
    EXPECT_TRUE(store().reminder(id)->completed);
}

// Titles and notes come from chat messages: text that holds the name of a stand-in of the
// store, or what such a stand-in once held, is saved as typed and brings no line back.
TEST_F(VdirFixture, TextThatImitatesTheStoresStandInsIsSavedAsTyped)
{
    write(QStringLiteral("local/todos/displayname"), "Vesk Todos");
    write(QStringLiteral("home/personal/displayname"), "Personal");
    // Base64 of a DUE line and an X-INJECTED line, placed after the store's own property names.
    // The file checks below show that no decoded line reaches the file.
    const QString injected = QString::fromLatin1(QByteArray("DUE:20250101\r\nX-INJECTED:1\r\n").toBase64());
    const QStringList texts{
        QStringLiteral("Buy milk X-VESK-KEPT-LINES:") + injected,
        QStringLiteral("X-VESK-KEPT-LINES:"),
        QStringLiteral("X-VESK-KEPT-LINE:") + injected + QStringLiteral("\r\nX-VESK-KEPT-LINE;X-VESK-LINE=0:-"),
        QStringLiteral("a;X-VESK-LINE=0:b\nX-VESK-BEGIN-LINE;X-VESK-LINE=0:-"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        VdirCalendarStore s = store();
        StoreReminder todo;
        todo.calendarIdentifier = QStringLiteral("local/todos");
        todo.title = text;
        todo.notes = text;
        todo.due = DueDateComponents{2025, 3, 10};
        // Saving and then updating means the update rereads and rewrites what the first save
        // wrote.
        const StoreReminder saved = s.saveReminder(todo);
        s.updateReminder(saved.identifier, [](StoreReminder& r) { r.completed = true; });
        const StoreReminder back = store().reminder(saved.identifier).value();
        EXPECT_EQ(back.title, text);
        EXPECT_EQ(back.notes, text);
        EXPECT_EQ(back.due, (DueDateComponents{2025, 3, 10}));
        EXPECT_TRUE(back.completed);
        const QByteArray file = read(QStringLiteral("local/todos/") + saved.identifier + QStringLiteral(".ics"));
        EXPECT_FALSE(file.contains("\nX-INJECTED")) << file.constData();
        EXPECT_EQ(file.count("\nDUE"), 1) << file.constData();

        const QDateTime start(QDate(2025, 7, 1), QTime(8, 30), berlin);
        // The same text as an event's title and notes.
        const StoreEvent event = s.saveEvent({QStringLiteral("home/personal"), text, start, start.addSecs(1800), false,
                                              std::nullopt, text});
        const std::optional<StoreEvent> found = store().event(*event.identifier);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->title, text);
        EXPECT_EQ(found->notes, text);
        EXPECT_EQ(found->start, start);
    }
}

// An item another program wrote in lower case, with a property the store cannot read, is
// listed and saved like its upper-case twin.
TEST_F(VdirFixture, AnItemInLowerCaseReadsAndSavesLikeItsUpperCaseTwin)
{
    const QByteArray upper = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//EN\r\nBEGIN:VTODO\r\n"
                             "UID:twin\r\nSUMMARY:Twin\r\nDUE:notadate\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    for (const bool lower : {false, true}) {
        SCOPED_TRACE(lower ? "lower" : "upper");
        QByteArray text = upper;
        if (lower) {
            // Lowercases every keyword, including the component names in the BEGIN and END values.
            for (const char* word : {"BEGIN", "VCALENDAR", "VERSION", "PRODID", "VTODO", "UID", "SUMMARY", "DUE", "END"})
                text.replace(word, QByteArray(word).toLower());
        }
        write(QStringLiteral("local/todos/displayname"), "Vesk Todos");
        write(QStringLiteral("local/todos/twin.ics"), text);
        const QList<StoreReminder> listed = fetch(store(), QStringLiteral("local/todos"));
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed[0].title, QStringLiteral("Twin"));
        const StoreReminder done
            = store().updateReminder(QStringLiteral("twin"), [](StoreReminder& r) { r.completed = true; });
        EXPECT_TRUE(done.completed);
        const QByteArray saved = read(QStringLiteral("local/todos/twin.ics"));
        // The 14 bytes from due: are the whole unreadable line with its CRLF. The saved file must
        // begin with everything up to and including that line.
        const qsizetype kept = text.indexOf(lower ? "due:" : "DUE:");
        EXPECT_TRUE(saved.startsWith(text.left(kept) + text.mid(kept, 14))) << saved.constData();
        // The closing lines keep their case too.
        EXPECT_TRUE(saved.endsWith(lower ? "end:vtodo\r\nend:vcalendar\r\n" : "END:VTODO\r\nEND:VCALENDAR\r\n"))
            << saved.constData();
        EXPECT_TRUE(store().reminder(QStringLiteral("twin"))->completed);
    }
}

// A malformed file, or one in a style the library would not write: a save writes back every
// line it was not asked to change as it was, in every item of the file, and only the lines of
// what changed anew.
TEST_F(VdirFixture, ASaveWritesBackByteForByteEveryLineItDidNotChange)
{
    const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//EN\r\n"
                            "BEGIN:VEVENT\r\nUID:meeting\r\nDTSTART:20250301T090000Z\r\n"
                            "ATTENDEE;CN=Ana\x01\x02 Lee:mailto:ana@example.com\r\nEND:VEVENT\r\n"
                            "Begin:VTodo\r\nUID:errand\r\n";
    // Lines in forms the library would not write itself: a VALUE parameter repeating the default,
    // an LF-only ending, and a hand-folded SUMMARY carrying an X-VESK-LINE parameter of its own.
    // There is also an X-VESK-KEPT-LINES line holding base64 and an escaped comma.
    const QByteArray kept = "CATEGORIES:home,ERRANDS\r\n"
                            "DTSTART;VALUE=DATE-TIME:20250301T090000\r\n"
                            "X-OTHER;LANGUAGE=de;FOO=bar:eins\n"
                            "SUMMARY;X-VESK-LINE=0:Errand with a long title that the library would fold at a\r\n"
                            "  place of its own choosing\r\n"
                            "X-VESK-KEPT-LINES:"
                            + QByteArray("DUE:20250101\r\n").toBase64()
                            + "\r\n"
                              "DESCRIPTION:one\\, two\r\n";
    const QByteArray tail = "END:VTodo\r\nEND:VCALENDAR\r\n";
    write(QStringLiteral("local/todos/displayname"), "Vesk Todos");
    // DTSTAMP before the kept lines and STATUS after them are the two lines the save replaces.
    write(QStringLiteral("local/todos/errand.ics"), head + "DTSTAMP:20250101T000000Z\r\n" + kept + "STATUS:NEEDS-ACTION\r\n" + tail);

    const StoreReminder done = store().updateReminder(QStringLiteral("errand"), [](StoreReminder& r) {
        // The base64 DUE inside X-VESK-KEPT-LINES does not become a due date.
        EXPECT_FALSE(r.due.has_value());
        r.completed = true;
    });
    EXPECT_TRUE(done.completed);
    // The old DTSTAMP and STATUS lines are gone, and the new ones go at the end: STATUS,
    // COMPLETED, LAST-MODIFIED, DTSTAMP. The last three are stamped 2025-03-04 12:00 UTC from the
    // fake clock, and every other byte of both items stays.
    EXPECT_EQ(read(QStringLiteral("local/todos/errand.ics")),
              head + kept
                  + "STATUS:COMPLETED\r\nCOMPLETED:20250304T120000Z\r\nLAST-MODIFIED:20250304T120000Z\r\n"
                    "DTSTAMP:20250304T120000Z\r\n"
                  + tail);
}

// Lines the library cannot parse as written (a quote never closed, in a title, an attendee or a
// property of another program, one that imitates the store's line number too) belong to
// another item of the file: a save of the todo beside them writes them back as they were, and
// the store's line numbers never reach a value.
TEST_F(VdirFixture, ALineTheLibraryCannotParseGoesBackByteForByte)
{
    const QByteArray fixture = dataFile(QStringLiteral("todo-beside-an-unclosed-quote.ics"));
    const QByteArray summary = "SUMMARY;LANGUAGE=\"en:hello";
    ASSERT_TRUE(fixture.contains(summary));
    // Each variant replaces that line: an unclosed quote in an attendee or in another program's
    // property, a quote that opens nothing, and one that also carries an X-VESK-LINE parameter.
    for (const QByteArray& line :
         {summary, QByteArray("ATTENDEE;CN=\"Ana Lee:mailto:ana@example.com"),
          QByteArray("X-OTHER-PROGRAM-LABEL;COLOR=\"red:urgent"), QByteArray("SUMMARY;LANGUAGE=en\":hello"),
          QByteArray("SUMMARY;X-VESK-LINE=9;LANGUAGE=\"en:hello")}) {
        SCOPED_TRACE(line.constData());
        const QByteArray text = QByteArray(fixture).replace(summary, line);
        write(QStringLiteral("local/todos/displayname"), "Vesk Todos");
        write(QStringLiteral("local/todos/quote.ics"), text);
        const StoreReminder done = store().updateReminder(
            QStringLiteral("t1"), [](StoreReminder& todo) { todo.title = QStringLiteral("Renamed"); });
        EXPECT_EQ(done.title, QStringLiteral("Renamed"));
        const QByteArray saved = read(QStringLiteral("local/todos/quote.ics"));
        // From the event on, the saved file equals what was written, byte for byte.
        EXPECT_EQ(saved.mid(saved.indexOf("BEGIN:VEVENT")), text.mid(text.indexOf("BEGIN:VEVENT")))
            << saved.constData();
        // The file holds exactly as many X-VESK markers as the variant line itself, so no marker
        // of the store's own is left behind.
        EXPECT_EQ(saved.count("X-VESK"), line.count("X-VESK")) << saved.constData();
        EXPECT_EQ(store().reminder(QStringLiteral("t1"))->title, QStringLiteral("Renamed"));
    }
}

// A file that begins with a byte-order mark, as some programs on other systems write them: its
// todo is changed and completed like any other, and the file keeps its mark.
TEST_F(VdirFixture, ATodoInAFileWithAByteOrderMarkIsSavedAndKeepsTheMark)
{
    const QByteArray fixture = dataFile(QStringLiteral("todo-after-a-byte-order-mark.ics"));
    ASSERT_TRUE(fixture.startsWith("\xEF\xBB\xBF"
                                   "BEGIN:VCALENDAR\r\n"));
    write(QStringLiteral("local/todos/displayname"), "Vesk Todos");
    write(QStringLiteral("local/todos/marked.ics"), fixture);
    ASSERT_EQ(fetch(store(), QStringLiteral("local/todos")).size(), 1);

    VdirCalendarStore s = store();
    EXPECT_EQ(
        s.updateReminder(QStringLiteral("t1"), [](StoreReminder& todo) { todo.notes = QStringLiteral("Soon"); }).notes,
        QStringLiteral("Soon"));
    EXPECT_TRUE(s.updateReminder(QStringLiteral("t1"), [](StoreReminder& todo) { todo.completed = true; }).completed);
    const QByteArray saved = read(QStringLiteral("local/todos/marked.ics"));
    // Everything before DTSTAMP, the mark included, is kept, followed by SUMMARY:T; the replaced
    // lines come later.
    EXPECT_TRUE(saved.startsWith(fixture.left(fixture.indexOf("DTSTAMP")) + "SUMMARY:T\r\n")) << saved.constData();
    // The mark appears once, at the start, and is not repeated by the rewrite.
    EXPECT_EQ(saved.count("\xEF\xBB\xBF"), 1) << saved.constData();
    EXPECT_TRUE(saved.endsWith("END:VTODO\r\nEND:VCALENDAR\r\n")) << saved.constData();
    const StoreReminder back = store().reminder(QStringLiteral("t1")).value();
    EXPECT_EQ(back.notes, QStringLiteral("Soon"));
    EXPECT_TRUE(back.completed);
}

// No iCalendar text holds a NUL byte, and the library reads text only up to one: such a line,
// wherever it is, is set aside as a line the store cannot read. The rest of the file is listed,
// and a save writes that line back as it was.
TEST_F(VdirFixture, ANulByteSetsAsideOnlyItsOwnLine)
{
    // A NUL byte in the middle of another program's property line.
    const QByteArray odd = QByteArray("X-OTHER-PROGRAM-NOTE:a") + '\0' + QByteArray("b\r\n");
    writeTodo(QStringLiteral("nul.ics"), "UID:nul\r\nSUMMARY:Pay rent\r\n" + odd + "DUE;VALUE=DATE:20250310\r\n");
    const QList<StoreReminder> listed = fetch(store(), QStringLiteral("local/todos"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].title, QStringLiteral("Pay rent"));
    EXPECT_EQ(listed[0].due, (DueDateComponents{2025, 3, 10}));

    EXPECT_TRUE(
        store().updateReminder(QStringLiteral("nul"), [](StoreReminder& todo) { todo.completed = true; }).completed);
    const QByteArray saved = read(QStringLiteral("local/todos/nul.ics"));
    // The NUL line is written back between its neighbours unchanged. The failure output is hex
    // because the bytes hold a NUL.
    EXPECT_TRUE(saved.contains("SUMMARY:Pay rent\r\n" + odd + "DUE;VALUE=DATE:20250310\r\n"))
        << saved.toHex().constData();
    EXPECT_TRUE(store().reminder(QStringLiteral("nul"))->completed);
    // Setting the line aside does not skip the item, so nothing is logged.
    EXPECT_TRUE(logLines.isEmpty()) << logLines.join(u'\n').toStdString();
}

TEST_F(VdirFixture, TheThreeDueFormsRoundTrip)
{
    write(QStringLiteral("local/todos/displayname"), "Vesk Todos");
    // A date only, a floating local time, and a time in a named zone.
    const QList<DueDateComponents> forms{
        {2025, 3, 10},
        {2025, 3, 10, 9, 30, 0},
        {2025, 3, 10, 9, 30, 0, QTimeZone("America/New_York")},
    };
    // The matching DUE lines: a DATE value, no TZID, and a TZID.
    const QList<QByteArray> written{"DUE;VALUE=DATE:20250310", "DUE:20250310T093000",
                                    "DUE;TZID=America/New_York:20250310T093000"};
    VdirCalendarStore s = store();
    for (qsizetype i = 0; i < forms.size(); ++i) {
        StoreReminder todo;
        todo.calendarIdentifier = QStringLiteral("local/todos");
        todo.title = QStringLiteral("Form %1").arg(i);
        todo.due = forms[i];
        const StoreReminder saved = s.saveReminder(todo);
        EXPECT_EQ(saved.due, forms[i]);
        EXPECT_EQ(store().reminder(saved.identifier)->due, forms[i]);
        EXPECT_TRUE(
            read(QStringLiteral("local/todos/") + saved.identifier + QStringLiteral(".ics")).contains(written[i]));
    }
    EXPECT_EQ(fetch(s, QStringLiteral("local/todos")).size(), 3);
}

// A sync tool may keep the calendars elsewhere and the user link them in: the whole root, or
// one collection. Saves go through the links into the real folders, and the links stay.
TEST_F(VdirFixture, SavesGoThroughARootTheUserLinkedElsewhere)
{
    QTemporaryDir elsewhere;
    // The whole root is a link to another temporary folder.
    ASSERT_TRUE(QFile::link(elsewhere.path(), root()));
    VdirCalendarStore s = store();
    // The first todo makes its list under a lock on the root.
    const StoreCalendar list = s.saveReminderCalendar(QStringLiteral("Vesk Todos"), s.sources().value(0));
    StoreReminder todo;
    todo.calendarIdentifier = list.identifier;
    todo.title = QStringLiteral("Water plants");
    const StoreReminder saved = s.saveReminder(todo);
    const StoreReminder done = s.updateReminder(saved.identifier, [](StoreReminder& r) { r.completed = true; });
    EXPECT_TRUE(done.completed);
    EXPECT_TRUE(QFileInfo(root()).isSymLink());
    EXPECT_TRUE(QFile::exists(elsewhere.filePath(list.identifier + u'/' + saved.identifier + QStringLiteral(".ics"))));
    EXPECT_TRUE(store().reminder(saved.identifier)->completed);
}

TEST_F(VdirFixture, SavesGoThroughACollectionTheUserLinkedElsewhere)
{
    QTemporaryDir elsewhere;
    writeTestFile(elsewhere.filePath(QStringLiteral("rich.ics")), richTodo);
    ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/local")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), root() + QStringLiteral("/local/todos")));
    VdirCalendarStore s = store();
    const StoreReminder done = s.updateReminder(QStringLiteral("rich"), [](StoreReminder& r) { r.completed = true; });
    EXPECT_TRUE(done.completed);
    StoreReminder added;
    added.calendarIdentifier = QStringLiteral("local/todos");
    added.title = QStringLiteral("Water plants");
    const StoreReminder saved = s.saveReminder(added);
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("/local/todos")).isSymLink());
    EXPECT_TRUE(readPersonalDataItem(elsewhere.filePath(QStringLiteral("rich.ics")))->contains("STATUS:COMPLETED"));
    EXPECT_TRUE(QFile::exists(elsewhere.filePath(saved.identifier + QStringLiteral(".ics"))));
}

// A sync tool publishes each new copy of a list by renaming a link over the old one, while
// sixteen writers change each its own todo of one shared file, over and over. Each save locks,
// reads and writes one copy, so the last note each writer saved stays in the copy it went to.
TEST_F(VdirFixture, TodoSavesWhileTheListsLinkIsSwitchedEachStayInTheCopyTheyWentTo)
{
    constexpr int writers = 16;
    constexpr int savesEach = 10;
    QByteArray todos;
    for (int writer = 0; writer < writers; ++writer)
        todos += "BEGIN:VTODO\r\nUID:w" + QByteArray::number(writer) + "\r\nDTSTAMP:20250101T000000Z\r\nSUMMARY:Todo "
                 + QByteArray::number(writer) + "\r\nEND:VTODO\r\n";
    const QStringList copies{dir.filePath(QStringLiteral("sync/copy-a")), dir.filePath(QStringLiteral("sync/copy-b"))};
    for (const QString& copy : copies) {
        writeTestFile(copy + QStringLiteral("/displayname"), "Vesk Todos");
        writeTestFile(copy + QStringLiteral("/shared.ics"),
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//EN\r\n" + todos + "END:VCALENDAR\r\n");
    }
    ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/local")));
    std::vector<QString> lastSaved(writers);
    std::vector<QStringList> failures(writers);
    {
        // The switcher's checks run before it leaves scope and after every thread has joined.
        const vesk::testing::LinkSwitcher switcher(root() + QStringLiteral("/local/todos"), copies);
        std::vector<std::thread> threads;
        for (int writer = 0; writer < writers; ++writer) {
            threads.emplace_back([&, writer] {
                // Each thread builds its own store with a log that discards lines, so saves of
                // different threads meet only in the files.
                VdirCalendarStore s(
                    root(), clock, [] { return berlin; }, [](const QString&) {});
                for (int save = 0; save < savesEach; ++save) {
                    const QString note = QStringLiteral("w%1 note %2").arg(writer).arg(save);
                    try {
                        s.updateReminder(QStringLiteral("w%1").arg(writer),
                                         [&](StoreReminder& todo) { todo.notes = note; });
                        // Set only after the save returned, so lastSaved holds each writer's last
                        // confirmed note.
                        lastSaved[writer] = note;
                    } catch (const Error& error) {
                        failures[writer].append(error.description());
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_GT(switcher.switches(), 0);
        EXPECT_FALSE(switcher.failed());
    }
    QByteArray saved;
    // Both copies are joined into one text, since a save may land in either copy.
    for (const QString& copy : copies)
        saved += readPersonalDataItem(copy + QStringLiteral("/shared.ics")).value_or(QByteArray());
    QStringList lost;
    for (int writer = 0; writer < writers; ++writer) {
        EXPECT_TRUE(failures[writer].isEmpty()) << failures[writer].join(u'\n').toStdString();
        // A writer with no successful save, or whose last note is in neither copy, counts as lost.
        if (lastSaved[writer].isEmpty() || !saved.contains("\r\nDESCRIPTION:" + lastSaved[writer].toUtf8() + "\r\n"))
            lost.append(lastSaved[writer]);
    }
    EXPECT_TRUE(lost.isEmpty()) << "last saves lost: " << lost.join(QStringLiteral(", ")).toStdString();
}

// A sync tool may keep each item of a list it publishes through a link as a link to a file of its
// own inside that list: such a todo is saved where it links, the link staying a link; one that
// links out of the list as it really is (and out of the store) is refused.
TEST_F(VdirFixture, ATodoLinkInALinkedListIsJudgedByWhereTheListReallyIs)
{
    // The real list lies outside the root and keeps its items in a hidden .data folder.
    const QString list = dir.filePath(QStringLiteral("sync/todos"));
    writeTestFile(list + QStringLiteral("/displayname"), "Vesk Todos");
    writeTestFile(list + QStringLiteral("/.data/rich.ics"), richTodo);
    writeTestFile(dir.filePath(QStringLiteral("sync/other/away.ics")),
                  QByteArray(richTodo).replace("UID:rich", "UID:away"));
    // Relative links: rich.ics points into the list's own .data folder, and away.ics points to a
    // sibling folder outside the list.
    ASSERT_EQ(::symlink(".data/rich.ics", QFile::encodeName(list + QStringLiteral("/rich.ics")).constData()), 0);
    ASSERT_EQ(::symlink("../other/away.ics", QFile::encodeName(list + QStringLiteral("/away.ics")).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/local")));
    // The store reaches the list only through this link, and ../other resolves from the real list,
    // leading out of it.
    ASSERT_TRUE(QFile::link(list, root() + QStringLiteral("/local/todos")));

    VdirCalendarStore s = store();
    EXPECT_TRUE(s.updateReminder(QStringLiteral("rich"), [](StoreReminder& r) { r.completed = true; }).completed);
    EXPECT_TRUE(QFileInfo(list + QStringLiteral("/rich.ics")).isSymLink());
    EXPECT_TRUE(readPersonalDataItem(list + QStringLiteral("/.data/rich.ics"))->contains("STATUS:COMPLETED"));
    try {
        s.updateReminder(QStringLiteral("away"), [](StoreReminder& r) { r.completed = true; });
        ADD_FAILURE() << "saved through a link out of the list";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), VdirCalendarStore::writeFailed);
        EXPECT_EQ(error.description(), QStringLiteral("The item away.ics links to a place outside the store."));
    }
    // After the refusal, the outside file still lacks the completed status.
    EXPECT_FALSE(
        readPersonalDataItem(dir.filePath(QStringLiteral("sync/other/away.ics")))->contains("STATUS:COMPLETED"));
}

// The store's root is where the user pointed it; what stands there is named when no folder can
// be made.
TEST_F(VdirFixture, ARootThatCannotBeAFolderSaysWhatStandsThere)
{
    // Each case places something at the root, paired with the reason the error must name.
    const struct {
        const char* name;
        std::function<void()> place;
        QString reason;
    } cases[]{
        {"file", [this] { writeTestFile(root(), "not a folder"); }, QStringLiteral("a file is in the way")},
        {"loop",
         [this] {
             // Two links pointing at each other, so resolving the root never reaches a folder.
             QFile::link(root(), root() + QStringLiteral("-again"));
             QFile::link(root() + QStringLiteral("-again"), root());
         },
         QStringLiteral("it is a loop of links")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left. QFile::remove on a link removes the link itself, not
        // its target.
        QFile::remove(root());
        QFile::remove(root() + QStringLiteral("-again"));
        c.place();
        try {
            // Making a list needs the root folder, so the error names what stands in its way.
            store().saveReminderCalendar(QStringLiteral("Vesk Todos"),
                                         {QStringLiteral("local"), QStringLiteral("local"), CalendarSourceType::local});
            ADD_FAILURE() << "made a list";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.code(), VdirCalendarStore::writeFailed);
            EXPECT_EQ(error.description(), QStringLiteral("Unable to create the folder %1: %2").arg(root(), c.reason));
        }
    }
}

TEST_F(VdirFixture, TodosLiveInTheirOwnListMadeOnFirstUse)
{
    PersonalDataEnvironment environment{
        [this] { return std::make_shared<VdirCalendarStore>(store()); },
        clock,
        [] { return berlin; },
        [] { return QLocale(QLocale::English, QLocale::UnitedStates); },
        [](const QString&) {},
    };
    const QString ledgerPath = dir.filePath(QStringLiteral("consent.json"));
    auto ledger = std::make_shared<PrivacyConsentLedger>(ledgerPath);
    // Reminder consent is recorded as authorized, so the operations may reach the store.
    ledger->record(CapabilityKind::reminders, PrivacyConsent::authorized);
    const VeskTodoOperations todos(std::make_shared<PrivacyConsentAuthority>(ledger), environment);
    const Bundle bundle(dir.path());

    const auto added = todos.add(QStringLiteral("Water plants"), std::nullopt, QStringLiteral("2025-03-05"), bundle);
    EXPECT_EQ(added.list, QStringLiteral("Vesk Todos"));
    EXPECT_EQ(QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("local")});
    try {
        // An id shaped like a relative path is looked up as an id and not found: 404 with the id
        // in the message.
        todos.complete(QStringLiteral("../x"), bundle);
        ADD_FAILURE() << "an id named a file";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), 404);
        EXPECT_EQ(error.description(), QStringLiteral("Todo not found: ../x"));
    }
    const auto listed = todos.list(CapabilityTodoView::open, bundle);
    ASSERT_EQ(listed.items->size(), 1);
    EXPECT_EQ(listed.items->at(0).id, added.item->id);
    EXPECT_EQ(listed.items->at(0).due->iso, QStringLiteral("2025-03-05"));
    // Listing made no second list folder under local.
    EXPECT_EQ(QDir(root() + QStringLiteral("/local")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

} // namespace
