// How long the application takes from its start to its window on screen, next to a bare
// QMainWindow program, and what it costs while it sits idle afterwards, signed out and on the
// dashboard: processor time, then the system calls strace counts.
// Runs on the X server of DISPLAY (./vesk-dev bench gives it the tests' one).

#include "bench/BenchFigure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <optional>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int launches = 21;
constexpr int idleSeconds = 60;
constexpr int traceSeconds = 20;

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

// What an idle process costs: its processor time, then, traced, its system calls.
struct IdleFigures {
    bool measured = false;
    double processorShare = 0; // percent of a core
    qint64 systemCalls = 0;
    qint64 timerDescriptors = 0; // timerfd_create calls
};

// The counts of `strace -c` for the process over `seconds`, by call and in "total"; none when
// strace is missing or could not attach.
std::optional<QMap<QByteArray, qint64>> tracedCalls(qint64 pid, int seconds)
{
    QTemporaryDir folder;
    const QString summary = folder.filePath(QStringLiteral("calls"));
    QProcess strace;
    strace.start(QStringLiteral("strace"),
                 {"-f", "-c", "-o", summary, "-p", QString::number(pid)});
    if (!strace.waitForStarted())
        return std::nullopt;
    QThread::sleep(seconds);
    strace.terminate();
    strace.waitForFinished();
    QFile file(summary);
    // Told to stop, strace ends by the signal it was sent; it exits on its own only when it
    // could not attach.
    if (strace.exitStatus() == QProcess::NormalExit || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QMap<QByteArray, qint64> calls;
    // "% time seconds usecs/call calls [errors] syscall", a line per call and one "total".
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool number = false;
        const qint64 count = fields.value(3).toLongLong(&number);
        if (fields.size() >= 5 && number)
            calls.insert(fields.last(), count);
    }
    // A process that made no call at all leaves the summary empty.
    return calls;
}

// Sign-in secrets and a finished setup in the simulated runtime, so the launch opens on the
// dashboard.
bool signInAndSetUp(const QProcessEnvironment& environment)
{
    const QString runtime = QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/Resources/vesk-runtime/bin/vesk-daemon");
    const auto run = [&](const QStringList& arguments, const QByteArray& input) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(runtime, arguments);
        process.write(input);
        process.closeWriteChannel();
        return process.waitForFinished(30'000) && process.exitCode() == 0;
    };
    return run({"settings", "set-secrets", "--stdin"},
               R"({"VESK_AUTH_TOKEN":"tok","OPENROUTER_API_KEY":"or","TELEGRAM_BOT_TOKEN":"123:abc"})")
           && run({"bootstrap", "complete-onboarding"}, {});
}

IdleFigures idleFigures(MapWatcher& watcher, const QString& program,
                        bool (*prepare)(const QProcessEnvironment& environment))
{
    IdleFigures figures;
    Launch idle(program);
    if (prepare && !prepare(idle.process.processEnvironment())) {
        std::fputs("ShellLaunchBench: the simulated runtime could not be signed in\n", stderr);
        return figures;
    }
    watcher.reset();
    idle.process.start();
    if (!watcher.waitForVesk(30'000)) {
        std::fputs("ShellLaunchBench: the window never appeared\n", stderr);
        return figures;
    }
    if (program.endsWith(QStringLiteral("VeskShellApp")) && !idle.waitForLaunchRecovery(60'000)) {
        std::fputs("ShellLaunchBench: the launch recovery never ended\n", stderr);
        return figures;
    }
    // What the launch started (the first foreground pass, the bridge's first report, the
    // caret's ten seconds of blinking) settles.
    QThread::sleep(12);
    const double before = cpuSeconds(idle.process.processId());
    QThread::sleep(idleSeconds);
    figures.processorShare = (cpuSeconds(idle.process.processId()) - before) / idleSeconds * 100;
    const std::optional<QMap<QByteArray, qint64>> calls = tracedCalls(idle.process.processId(), traceSeconds);
    if (!calls) {
        std::fputs("ShellLaunchBench: strace could not count the system calls\n", stderr);
        return figures;
    }
    figures.systemCalls = calls->value("total");
    figures.timerDescriptors = calls->value("timerfd_create");
    figures.measured = true;
    return figures;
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

    // Idle: once the launch recovery has ended, a while with nothing to do, signed out and on
    // the dashboard, beside the bare window.
    const IdleFigures bare = idleFigures(watcher, minimal, nullptr);
    const IdleFigures signedOut = idleFigures(watcher, shell, nullptr);
    const IdleFigures dashboard = idleFigures(watcher, shell, &signInAndSetUp);
    if (!bare.measured || !signedOut.measured || !dashboard.measured)
        return 1;
    const auto report = [](const char* what, const IdleFigures& figures, bool targeted) {
        vesk::bench::printFigure(qPrintable(QStringLiteral("idle processor time over %1 s, %2").arg(idleSeconds).arg(what)),
                                 figures.processorShare, "% of a core", targeted ? "<= 0.5%" : "reported");
        vesk::bench::printFigure(qPrintable(QStringLiteral("idle system calls over %1 s, %2").arg(traceSeconds).arg(what)),
                                 double(figures.systemCalls), "calls", "reported");
        vesk::bench::printFigure(
            qPrintable(QStringLiteral("timer descriptors made over %1 s, %2").arg(traceSeconds).arg(what)),
            double(figures.timerDescriptors), "descriptors", targeted ? "0" : "reported");
    };
    report("bare QMainWindow", bare, false);
    report("signed-out window", signedOut, true);
    report("dashboard", dashboard, true);
    return 0;
}
