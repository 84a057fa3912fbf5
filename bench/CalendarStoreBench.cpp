// What the calendar listings cost beyond reading the calendar files at all: `listToday` and a
// 31-day `snapshotEvents` over one calendar of 2,000 items (a tenth of them repeating daily or
// weekly for two years), next to reading every one of those files and parsing it with libical.
//
//   CalendarStoreBench [runs]        (default 21 of each, interleaved)
//
// Prints the three medians and each listing's multiple of the bare reading. First, before
// anything else has grown the process: the peak memory of a listing over eight copies of one
// large item (4 MiB, 30,000 events), as a multiple of what parsing that item once takes.

#include "VeskShellCore/base/Clock.h"
#include "VeskShellCore/operations/VeskCalendarOperations.h"
#include "VeskShellCore/platform/VdirCalendarStore.h"
#include "bench/BenchFigure.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <libical/ical.h>
#include <sys/resource.h>
#include <vector>

using namespace vesk;

namespace {

const QTimeZone zone("Europe/Berlin");

// 1,800 single events spread over the year around now and 200 series running a year either
// side of it, half daily and half weekly, written the way the store writes new events.
void fillCalendar(const QString& root, const QDateTime& now, const std::shared_ptr<const Clock>& clock)
{
    QDir().mkpath(root + QStringLiteral("/local/work"));
    QFile displayName(root + QStringLiteral("/local/work/displayname"));
    displayName.open(QIODevice::WriteOnly);
    displayName.write("Work");
    displayName.close();
    VdirCalendarStore store(root, clock, [] { return zone; });
    const QDateTime first = QDateTime(now.toTimeZone(zone).date().addYears(-1), QTime(8, 0), zone);
    for (int item = 0; item < 2000; ++item) {
        const bool repeats = item % 10 == 0;
        const QDateTime start = repeats ? first.addSecs(3600 * (item % 9)) : first.addSecs(qint64(item) * 17'537 + 900);
        const StoreEvent saved = store.saveEvent({QStringLiteral("local/work"), QStringLiteral("Item %1").arg(item),
                                                  start, start.addSecs(1800), false, std::nullopt, std::nullopt});
        if (!repeats)
            continue;
        const QString path = root + QStringLiteral("/local/work/") + *saved.identifier + QStringLiteral(".ics");
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QByteArray text = file.readAll();
        file.close();
        const QByteArray until = start.addYears(2).toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
        text.replace("END:VEVENT", "RRULE:FREQ=" + QByteArray(item % 20 == 0 ? "DAILY" : "WEEKLY") + ";UNTIL=" + until
                                       + "\r\nEND:VEVENT");
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
    }
}

double timeBareReading(const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name)) {
        QFile file(folder + u'/' + name);
        file.open(QIODevice::ReadOnly);
        icalcomponent* parsed = icalparser_parse_string(file.readAll().constData());
        if (parsed)
            icalcomponent_free(parsed);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

template <class Task>
double timeTask(Task task, qsizetype* events)
{
    QElapsedTimer timer;
    timer.start();
    const auto response = QCoro::waitFor(task);
    *events = response.events.size();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The most memory the process has held so far, in KiB.
long peakMemory()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A listing parses one item at a time and keeps only what it reports: over eight copies of
// one large item it should need about what parsing that item once needs, not eight times it.
double largeItemsPeak(const std::shared_ptr<const Clock>& clock)
{
    const long before = peakMemory();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("calendars/local/big"));
    QDir().mkpath(folder);
    QByteArray item = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n";
    for (int event = 0; event < 30'000; ++event)
        item += "BEGIN:VEVENT\r\nUID:big-" + QByteArray::number(event)
                + "\r\nDTSTAMP:20200101T000000Z\r\nDTSTART:20200101T090000Z\r\nDTEND:20200101T100000Z\r\n"
                  "SUMMARY:Item "
                + QByteArray::number(event) + "\r\nEND:VEVENT\r\n";
    item += "END:VCALENDAR\r\n";
    for (int copy = 0; copy < 8; ++copy) {
        QFile file(folder + QStringLiteral("/copy%1.ics").arg(copy));
        file.open(QIODevice::WriteOnly);
        file.write(item);
    }
    icalcomponent* parsed = icalparser_parse_string(item.constData());
    icalcomponent_free(parsed);
    const long oneParse = peakMemory() - before;
    const VdirCalendarStore store(dir.filePath(QStringLiteral("calendars")), clock, [] { return zone; });
    const QDateTime now = clock->now();
    const QList<StoreEvent> listed = store.events(now, now.addDays(1), store.calendars(CalendarEntity::event));
    std::printf("eight copies of a %lld KiB item, %lld events listed\n", static_cast<long long>(item.size() / 1024),
                static_cast<long long>(listed.size()));
    return double(peakMemory() - before) / double(std::max(1L, oneParse));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(20, std::atoi(argv[1])) : 21;
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("calendars"));
    auto clock = std::make_shared<SystemClock>();
    const double largeItems = largeItemsPeak(clock);
    const QDateTime now = clock->now();
    fillCalendar(root, now, clock);

    auto ledger = std::make_shared<PrivacyConsentLedger>(dir.filePath(QStringLiteral("consent.json")));
    ledger->record(CapabilityKind::calendar, PrivacyConsent::authorized);
    PersonalDataEnvironment environment{
        [root, clock] { return std::make_shared<VdirCalendarStore>(root, clock, [] { return zone; }); },
        clock,
        [] { return zone; },
        [] { return QLocale(QLocale::English, QLocale::UnitedStates); },
        [](const QString&) {},
    };
    const VeskCalendarOperations operations(std::make_shared<PrivacyConsentAuthority>(ledger), environment);
    const Bundle bundle(dir.path());
    const QString snapshotStart = now.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd 00:00"));
    const QString snapshotEnd = now.toTimeZone(zone).addDays(31).toString(QStringLiteral("yyyy-MM-dd 00:00"));

    std::vector<double> bare, today, snapshot;
    qsizetype todayEvents = 0;
    qsizetype snapshotEvents = 0;
    for (int run = 0; run < runs; ++run) {
        bare.push_back(timeBareReading(root + QStringLiteral("/local/work")));
        today.push_back(timeTask(operations.listToday(bundle), &todayEvents));
        snapshot.push_back(
            timeTask(operations.snapshotEvents(snapshotStart, snapshotEnd, {}, {}, bundle), &snapshotEvents));
    }
    const double bareMedian = bench::median(bare);
    std::printf("calendar of 2000 items, %d interleaved runs each; %lld events today, %lld in 31 days\n", runs,
                static_cast<long long>(todayEvents), static_cast<long long>(snapshotEvents));
    bench::printFigure("read and libical parse median", bareMedian, "ms", "none, the reference");
    bench::printFigure("listToday", bench::median(today) / bareMedian, "x the reference", "at most 3");
    bench::printFigure("31-day snapshot", bench::median(snapshot) / bareMedian, "x the reference", "at most 3");
    bench::printFigure("listing eight large items, peak memory", largeItems, "x one item's parse", "at most 2");
    return 0;
}
