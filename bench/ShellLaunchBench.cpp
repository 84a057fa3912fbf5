// How long the application takes from its start to its window on screen, next to a bare
// QMainWindow program, and how much processor time it takes while it sits idle afterwards.
// Runs on the X server of DISPLAY (./vesk-dev bench gives it the tests' one).

#include "bench/BenchFigure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int launches = 21;
constexpr int idleSeconds = 60;

// Watches the screen for a top-level window titled "Vesk" being mapped.
class MapWatcher {
public:
    MapWatcher() : m_display(XOpenDisplay(nullptr))
    {
        if (m_display)
            XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    }
    ~MapWatcher()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    // Drops what happened so far.
    void reset()
    {
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }

    // Waits for the window; false after `timeoutMs`.
    bool waitForVesk(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == MapNotify && titled(event.xmap.window))
                    return true;
            }
            QThread::usleep(500);
        }
        return false;
    }

private:
    bool titled(Window window)
    {
        char* name = nullptr;
        const bool match = XFetchName(m_display, window, &name) && name && qstrcmp(name, "Vesk") == 0;
        if (name)
            XFree(name);
        return match;
    }

    Display* m_display;
};

// A launch in folders of its own, so no earlier run's instance or state is found, over the
// simulated assistant runtime.
struct Launch {
    QTemporaryDir folder;
    QProcess process;

    explicit Launch(const QString& program)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("VESK_RUNTIME_MANIFEST"), QStringLiteral(VESK_SIMULATED_RUNTIME_MANIFEST));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                                 "VESK_APP_SUPPORT_DIR", "VESK_RUNTIME_SIM_SUPPORT_DIR", "HOME"}) {
            const QString path = folder.path() + u'/' + QString::fromLatin1(name).toLower();
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            environment.insert(QString::fromLatin1(name), path);
        }
        process.setProcessEnvironment(environment);
        process.setProgram(program);
    }

    // Waits until the launch recovery has ended with its full refresh, as the diagnostic log
    // tells; false after `timeoutMs`.
    bool waitForLaunchRecovery(int timeoutMs) const
    {
        QFile log(folder.path() + QStringLiteral("/vesk_app_support_dir/logs/shell-debug.log"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (log.open(QIODevice::ReadOnly)) {
                const QByteArray lines = log.readAll();
                log.close();
                if (lines.contains("shell-view-model event=refresh ok")
                    || lines.contains("shell-view-model event=refresh failed"))
                    return true;
            }
            QThread::msleep(100);
        }
        return false;
    }
    ~Launch()
    {
        process.terminate();
        if (!process.waitForFinished(10'000))
            process.kill();
        process.waitForFinished();
    }
};

// Milliseconds from start to the window mapped; negative when it never came.
double timeToWindow(MapWatcher& watcher, const QString& program)
{
    Launch launch(program);
    watcher.reset();
    QElapsedTimer clock;
    clock.start();
    launch.process.start();
    if (!watcher.waitForVesk(30'000))
        return -1;
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The process's user and system time so far, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString shell = QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/MacOS/VeskShellApp");
    const QString minimal = QStringLiteral(VESK_BINARY_DIR "/bench/MinimalWindow");
    MapWatcher watcher;
    if (!watcher.ok()) {
        std::fputs("ShellLaunchBench: needs an X server (DISPLAY)\n", stderr);
        return 1;
    }

    std::vector<double> shellTimes;
    std::vector<double> minimalTimes;
    for (int run = 0; run < launches; ++run) {
        shellTimes.push_back(timeToWindow(watcher, shell));
        minimalTimes.push_back(timeToWindow(watcher, minimal));
        if (shellTimes.back() < 0 || minimalTimes.back() < 0) {
            std::fputs("ShellLaunchBench: a window never appeared\n", stderr);
            return 1;
        }
    }
    const double shellMedian = vesk::bench::median(shellTimes);
    const double minimalMedian = vesk::bench::median(minimalTimes);
    vesk::bench::printFigure("launch to window mapped, median", shellMedian, "ms", "reported");
    vesk::bench::printFigure("bare QMainWindow to window mapped, median", minimalMedian, "ms", "reported");
    vesk::bench::printFigure("launch against bare QMainWindow", shellMedian / minimalMedian, "x", "<= 3x");

    // Idle: once the launch recovery has ended, a minute with nothing to do.
    Launch idle(shell);
    watcher.reset();
    idle.process.start();
    if (!watcher.waitForVesk(30'000)) {
        std::fputs("ShellLaunchBench: the window never appeared\n", stderr);
        return 1;
    }
    if (!idle.waitForLaunchRecovery(60'000)) {
        std::fputs("ShellLaunchBench: the launch recovery never ended\n", stderr);
        return 1;
    }
    // What the recovery started (the first foreground pass, the bridge's first report) settles.
    QThread::sleep(5);
    const double before = cpuSeconds(idle.process.processId());
    QThread::sleep(idleSeconds);
    const double used = cpuSeconds(idle.process.processId()) - before;
    vesk::bench::printFigure("idle processor time over 60 s", used / idleSeconds * 100, "% of a core", "<= 0.5%");
    return 0;
}
