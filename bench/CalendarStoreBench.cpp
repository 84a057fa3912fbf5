// What the calendar listings cost beyond reading the calendar files at all: `listToday` and a
// 31-day `snapshotEvents` over one calendar of 2,000 items (a tenth of them repeating daily or
// weekly for two years), next to reading every one of those files and parsing it with libical.
//
//   CalendarStoreBench [runs]        (default 21 of each, interleaved)
//
// Prints the three medians and each listing's multiple of the bare reading.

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(20, std::atoi(argv[1])) : 21;
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("calendars"));
    auto clock = std::make_shared<SystemClock>();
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
    return 0;
}
