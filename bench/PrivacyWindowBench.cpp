// What the Privacy window costs while it shows and the home folder is busy: the processor time
// of the application's process over ten seconds in which another process makes, writes and
// removes 250 files a second in the home folder (a download, a build, a sync tool), next to
// the same ten seconds with nothing happening. The window follows a ledger under the home
// folder's ".config", as it does by default, on its Calendars pane.
//
//   PrivacyWindowBench

#include "VeskShellApp/ui/PrivacySettingsWindow.h"
#include "bench/BenchFigure.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstddef>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vesk;

namespace {

constexpr int seconds = 10;
constexpr int changesPerSecond = 250;

double processorSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// In a child process, so its own work is not counted: one file made, written or removed in
// `folder` every 1/250 s, on a steady clock, until it is stopped. The child only makes system
// calls: the names are made before the fork, as another thread may hold the allocator's lock.
pid_t startBusyFolder(const QByteArray& folder)
{
    std::vector<QByteArray> names;
    for (int file = 0; file < 16; ++file)
        names.push_back(folder + "/download-" + QByteArray::number(file) + ".part");
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    static const char content[] = "part of a download\n";
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (std::size_t change = 0;; ++change) {
        // Each file made, then removed by the next change.
        const char* name = names[(change / 2) % names.size()].constData();
        if (change % 2 == 0) {
            const int file = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (file >= 0) {
                [[maybe_unused]] const ssize_t written = ::write(file, content, sizeof content - 1);
                ::close(file);
            }
        } else {
            ::unlink(name);
        }
        next.tv_nsec += 1'000'000'000 / changesPerSecond;
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

// The process's processor time, in ticks of 1/100 s, over `duration` of the event loop.
double ticksWhileShowing(int duration = seconds)
{
    const double before = processorSeconds();
    QTimer::singleShot(duration * 1000, qApp, &QCoreApplication::quit);
    QApplication::exec();
    return (processorSeconds() - before) * 100;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir home;
    const QString ledgerPath = home.path() + "/.config/vesk/privacy-consent.json";
    PrivacyConsentLedger(ledgerPath).record(CapabilityKind::calendar, PrivacyConsent::authorized);
    PrivacySettingsWindow window(std::make_shared<PrivacyConsentLedger>(ledgerPath), [] { return CapabilityStatus{}; });
    window.showPrivacyPane(QStringLiteral("Privacy_Calendars"));

    // Shown and painted first: the start is no part of either figure.
    ticksWhileShowing(2);
    const double idle = ticksWhileShowing();
    const pid_t busy = startBusyFolder(QFile::encodeName(home.path()));
    const double withChanges = ticksWhileShowing();
    ::kill(busy, SIGKILL);
    ::waitpid(busy, nullptr, 0);

    vesk::bench::printFigure("Privacy window shown, home folder idle", idle, "ticks per 10 s", "<= 5");
    vesk::bench::printFigure("Privacy window shown, 250 changes a second in the home folder", withChanges,
                             "ticks per 10 s", "<= 10");
    return 0;
}
