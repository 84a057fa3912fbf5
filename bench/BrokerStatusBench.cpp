// `VeskCapabilityBroker status` from start to exit, next to a bare QtCore program printing
// the same bytes, run in turns; and which libraries a `status` run loads.
#include "bench/BenchFigure.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// The parent's environment, which timedRun passes on to the child unless it is given another one.
extern char** environ;

namespace {

// Both paths are joined at compile time from the build directory macro.
const char* const broker = VESK_BINARY_DIR "/Vesk.app/Contents/Helpers/VeskCapabilityBroker";
const char* const bare = VESK_BINARY_DIR "/bench/BrokerStatusBare";

// Runs the program with its output into `output`; returns the milliseconds from start to exit.
double timedRun(std::vector<const char*> arguments, const char* output, char** environment = environ)
{
    // posix_spawn requires the argument vector to end with a null pointer.
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output (descriptor 1) is opened onto `output` and truncated, so each
    // run replaces the previous one's bytes.
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The measured time includes spawning the process and waiting for it, not just the program's
    // own run.
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int status = 0;
    // A failed spawn or wait, death by a signal, or a nonzero exit ends the whole benchmark with
    // exit code 1. Every median therefore comes only from successful runs.
    if (posix_spawn(&child, arguments[0], &actions, nullptr, const_cast<char**>(arguments.data()), environment) != 0
        || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not run to success\n", arguments[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    QTemporaryDir folder;
    const QByteArray printed = QDir(folder.path()).filePath("status.json").toLocal8Bit();
    // This first run saves the broker's real output, and the bare program later prints that same
    // file, so both programs write identical bytes.
    timedRun({broker, "status"}, printed.constData());

    constexpr int runs = 200;
    std::vector<double> ours;
    std::vector<double> theirs;
    // Alternating the two programs spreads any machine drift evenly over both series.
    for (int run = 0; run < runs; ++run) {
        theirs.push_back(timedRun({bare, printed.constData()}, "/dev/null"));
        ours.push_back(timedRun({broker, "status"}, "/dev/null"));
    }
    const double ourMedian = vesk::bench::median(ours);
    const double bareMedian = vesk::bench::median(theirs);
    vesk::bench::printFigure("broker status start to exit, median of 200", ourMedian, "ms", "-");
    vesk::bench::printFigure("bare QtCore program printing the same bytes, median of 200", bareMedian, "ms", "-");
    // For example, 6 ms against 4 ms gives 1.5, which is exactly the target.
    vesk::bench::printFigure("broker status / bare program", ourMedian / bareMedian, "x", "<= 1.5");

    // Every library the loader maps for one `status`, at start and later, under a consent
    // ledger of its own that grants nothing.
    std::vector<char*> environment;
    // The parent's XDG_CONFIG_HOME is left out so the only one the child sees is the empty folder
    // added below.
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "XDG_CONFIG_HOME=", 16) != 0)
            environment.push_back(*variable);
    }
    // The glibc loader logs every file it maps into files named after LD_DEBUG_OUTPUT with the
    // process id appended, hence the "loader*" pattern. The environment vector points into these
    // arrays, so they must outlive the spawn.
    QByteArray debug = "LD_DEBUG=files";
    QByteArray debugOutput = "LD_DEBUG_OUTPUT=" + QDir(folder.path()).filePath("loader").toLocal8Bit();
    QByteArray configHome = "XDG_CONFIG_HOME=" + QDir(folder.path()).filePath("config").toLocal8Bit();
    environment.push_back(debug.data());
    environment.push_back(debugOutput.data());
    environment.push_back(configHome.data());
    environment.push_back(nullptr);
    timedRun({broker, "status"}, "/dev/null", environment.data());
    QByteArrayList mapped;
    for (const QString& name : QDir(folder.path()).entryList({"loader*"})) {
        QFile log(QDir(folder.path()).filePath(name));
        if (log.open(QIODevice::ReadOnly))
            mapped += log.readAll().split('\n');
    }
    const auto countLoaded = [&mapped](const QByteArrayList& libraries) {
        int loaded = 0;
        for (const QByteArray& line : mapped) {
            for (const QByteArray& library : libraries) {
                // Only loader lines containing "file=" are counted, and each match is printed, so
                // a nonzero figure also shows which library was mapped.
                if (line.contains("file=") && line.contains(library)) {
                    std::printf("status loads %s\n", line.trimmed().constData());
                    ++loaded;
                }
            }
        }
        return loaded;
    };
    vesk::bench::printFigure("browser engine, QtPdf, FFmpeg, keychain and network libraries loaded by status",
                             countLoaded({"libQt6WebEngine", "libQt6Pdf", "libavcodec", "libavformat", "libavutil",
                                          "libswscale", "libswresample", "libsecret", "libQt6Network"}),
                             "libraries", "0");
    // With no Accessibility or Screen Recording grant to probe, nothing of the desktop
    // plug-in is needed either.
    vesk::bench::printFigure("desktop plug-in, QtGui, Xlib, AT-SPI and libical loaded by status",
                             countLoaded({"libvesk-broker-desktop", "libQt6Gui", "libX11", "libatspi", "libical"}),
                             "libraries", "0");
    return 0;
}
