#include "VeskShellApp/update/GlintRelaunch.h"
#include "VeskShellCore/system/ProcessLiveness.h"
#include "tests/support/EventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vesk;
using namespace vesk::testing;
using namespace std::chrono_literals;

namespace {

// A release as a bash script, speaking over the pair it was given.
const QString saysUp = QStringLiteral("printf u >&\"$VESK_RELAUNCH_CONFIRM_FD\"; ");
const QString hearsReleased = QStringLiteral("read -r -n 1 -u \"$VESK_RELAUNCH_CONFIRM_FD\" word; ");

// One hand-over from the old process's side: what it was told, what ended it, and what ran.
struct HandOverRun {
    std::optional<bool> up;
    int answers = 0;
    int undone = 0;
    int committed = 0;

    void start(const QString& script, std::chrono::milliseconds bound = GlintRelaunch::confirmationBound)
    {
        start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script}, bound);
    }
    void start(const QString& program, const QStringList& arguments, std::chrono::milliseconds bound)
    {
        GlintRelaunch::start(program, arguments, bound, &context,
                             GlintRelaunch::HandOver{[this] { ++undone; }, [this] { ++committed; }},
                             [this](bool answer) {
                                 up = answer;
                                 ++answers;
                             });
        // Never inside the call.
        EXPECT_FALSE(up.has_value());
        const QDeadlineTimer deadline(20'000);
        while (!up && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        processEventsUntil([] { return false; });
        EXPECT_EQ(answers, 1);
    }

    QObject context;
};

qint64 pidIn(const QString& file)
{
    QFile pidFile(file);
    return pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toLongLong() : 0;
}

bool endsSoon(qint64 pid)
{
    const QDeadlineTimer deadline(5'000);
    while (processIsAlive(pid) && !deadline.hasExpired())
        std::this_thread::sleep_for(20ms);
    return !processIsAlive(pid);
}

} // namespace

TEST(GlintRelaunchTest, HearsOnlyFromAProgramThatSaysItIsUp)
{
    QTemporaryDir folder;
    const QString child = folder.filePath("child.pid");
    const struct {
        const char* name;
        QString program;
        QStringList arguments;
        bool up;
    } cases[] = {
        {"says it is up", "/bin/bash", {"-c", saysUp}, true},
        {"ends at once", "/bin/sh", {"-c", "exit 0"}, false},
        {"crashes at start", "/bin/sh", {"-c", "kill -SEGV $$"}, false},
        {"cannot be started", "/nonexistent/VeskShellApp", {}, false},
        // Its child holds the other end: the release's own end is what counts.
        {"ends, leaving a child", "/bin/bash", {"-c", "sleep 600 & echo $! >" + child + "; exit 3"}, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QFile::remove(child);
        QElapsedTimer clock;
        clock.start();
        HandOverRun run;
        run.start(entry.program, entry.arguments, GlintRelaunch::confirmationBound);
        EXPECT_EQ(run.up, std::optional<bool>(entry.up));
        EXPECT_LT(clock.elapsed(), 15'000) << "never the whole bound";
        if (const qint64 pid = pidIn(child)) {
            EXPECT_TRUE(endsSoon(pid)) << "its whole group is ended";
        }
        // Up, then gone without running sound: undone once this process's event loop ends.
        EXPECT_EQ(GlintRelaunch::finishHandOver(5s),
                  entry.up ? GlintRelaunch::Ending::undone : GlintRelaunch::Ending::none);
        EXPECT_EQ(run.undone, entry.up ? 1 : 0);
        EXPECT_EQ(run.committed, 0);
    }
}

// A release that stays silent is given up after the bound, with everything it started.
TEST(GlintRelaunchTest, GivesUpASilentReleaseWithItsWholeGroup)
{
    QTemporaryDir folder;
    const QString child = folder.filePath("child.pid");
    HandOverRun run;
    run.start("sleep 600 & echo $! >" + child + "; sleep 600", 500ms);
    EXPECT_EQ(run.up, std::optional<bool>(false));
    const qint64 pid = pidIn(child);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(endsSoon(pid));
    EXPECT_EQ(GlintRelaunch::finishHandOver(5s), GlintRelaunch::Ending::none);
}

// After "up" the old process lets go and waits for the release to run sound: only then is it
// kept. One that crashes, stays silent or leaves a child holding the pair is undone, and
// nothing it started lives on, not even what left its group and session.
TEST(GlintRelaunchTest, KeepsOnlyAReleaseThatRunsSound)
{
    QTemporaryDir folder;
    const QString child = folder.filePath("child.pid");
    const QString self = folder.filePath("self.pid");
    const struct {
        const char* name;
        QString afterReleased;
        GlintRelaunch::Ending ending;
    } cases[] = {
        {"runs sound", "echo $$ >" + self + "; printf s >&\"$VESK_RELAUNCH_CONFIRM_FD\"; sleep 600",
         GlintRelaunch::Ending::handedOver},
        {"crashes after saying it is up", "kill -SEGV $$", GlintRelaunch::Ending::undone},
        {"stays silent", "sleep 600 & echo $! >" + child + "; sleep 600", GlintRelaunch::Ending::undone},
        {"ends, its child holding the pair", "sleep 600 & echo $! >" + child + "; exit 1",
         GlintRelaunch::Ending::undone},
        {"ends, its child gone into a session of its own",
         "read -r pid < <(setsid -f bash -c 'echo $$; exec sleep 601 >/dev/null'); echo $pid >" + child + "; exit 1",
         GlintRelaunch::Ending::undone},
        {"says something else", "printf x >&\"$VESK_RELAUNCH_CONFIRM_FD\"; sleep 600", GlintRelaunch::Ending::undone},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QFile::remove(child);
        QFile::remove(self);
        HandOverRun run;
        run.start(saysUp + hearsReleased + entry.afterReleased);
        ASSERT_EQ(run.up, std::optional<bool>(true));
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(GlintRelaunch::finishHandOver(3s), entry.ending);
        EXPECT_EQ(run.committed, entry.ending == GlintRelaunch::Ending::handedOver ? 1 : 0);
        EXPECT_EQ(run.undone, entry.ending == GlintRelaunch::Ending::handedOver ? 0 : 1);
        if (QString(entry.name) != "stays silent") {
            EXPECT_LT(clock.elapsed(), 2'500) << "without waiting for the bound";
        }
        if (const qint64 pid = pidIn(child)) {
            EXPECT_TRUE(endsSoon(pid)) << "its whole group is ended";
        }
        // A release kept lives on after the old process; this test ends it itself.
        if (const qint64 pid = pidIn(self)) {
            EXPECT_TRUE(processIsAlive(pid));
            ::kill(pid_t(pid), SIGKILL);
        }
    }
}

// SIGTERM to the old process while the new release has not yet run sound: the hand-over is
// undone before it ends, whether the release had said it is up or not.
TEST(GlintRelaunchTest, AQuitDuringTheHandOverUndoesIt)
{
    QTemporaryDir folder;
    const QString self = folder.filePath("self.pid");
    {
        SCOPED_TRACE("waiting for the release to run sound");
        HandOverRun run;
        run.start(saysUp + hearsReleased + "echo $$ >" + self + "; sleep 600");
        ASSERT_EQ(run.up, std::optional<bool>(true));
        // Sent once the wait has taken SIGTERM over, as it would end this test process before.
        struct sigaction before {};
        ::sigaction(SIGTERM, nullptr, &before);
        std::thread terminate([before] {
            const QDeadlineTimer deadline(10'000);
            struct sigaction now = before;
            while (now.sa_handler == before.sa_handler && !deadline.hasExpired()) {
                std::this_thread::sleep_for(10ms);
                ::sigaction(SIGTERM, nullptr, &now);
            }
            std::this_thread::sleep_for(100ms);
            if (now.sa_handler != before.sa_handler)
                ::kill(::getpid(), SIGTERM);
        });
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(GlintRelaunch::finishHandOver(20s), GlintRelaunch::Ending::undoneOnRequest);
        terminate.join();
        EXPECT_LT(clock.elapsed(), 10'000);
        EXPECT_EQ(run.undone, 1);
        EXPECT_EQ(run.committed, 0);
        EXPECT_TRUE(endsSoon(pidIn(self)));
    }
    {
        SCOPED_TRACE("waiting for the release to say it is up");
        QFile::remove(self);
        HandOverRun run;
        GlintRelaunch::start("/bin/bash", {"-c", "echo $$ >" + self + "; sleep 600"}, GlintRelaunch::confirmationBound,
                             &run.context, GlintRelaunch::HandOver{[&] { ++run.undone; }, [&] { ++run.committed; }},
                             [&](bool up) { run.up = up; });
        const QDeadlineTimer deadline(10'000);
        while (pidIn(self) == 0 && !deadline.hasExpired())
            std::this_thread::sleep_for(20ms);
        ASSERT_GT(pidIn(self), 0);
        // The event loop ended on the quit, before any word.
        EXPECT_EQ(GlintRelaunch::finishHandOver(20s), GlintRelaunch::Ending::undoneOnRequest);
        EXPECT_FALSE(run.up.has_value());
        EXPECT_EQ(run.undone, 1);
        EXPECT_TRUE(endsSoon(pidIn(self)));
    }
}

// The new process's side: "up", then it waits until the old one lets go; "sound" later; and
// nothing into a descriptor that is not the socket it was given, whatever the variable says.
TEST(GlintRelaunchTest, SpeaksOnlyIntoTheSocketItWasGiven)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ASSERT_EQ(::send(ends[0], "r", 1, 0), 1);
    qputenv("VESK_RELAUNCH_CONFIRM_FD", QByteArray::number(ends[1]));
    EXPECT_TRUE(GlintRelaunch::confirmStarted());
    EXPECT_FALSE(qEnvironmentVariableIsSet("VESK_RELAUNCH_CONFIRM_FD"));
    char word = 0;
    EXPECT_EQ(::recv(ends[0], &word, 1, 0), 1);
    EXPECT_EQ(word, 'u');
    GlintRelaunch::confirmSoundRun();
    EXPECT_EQ(::recv(ends[0], &word, 1, 0), 1);
    EXPECT_EQ(word, 's');
    // The new process's end is closed: the old process sees the end after the word.
    EXPECT_EQ(::recv(ends[0], &word, 1, 0), 0);
    ::close(ends[0]);

    // An old process that is gone: this one goes on, as one started by hand.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ::close(ends[0]);
    qputenv("VESK_RELAUNCH_CONFIRM_FD", QByteArray::number(ends[1]));
    EXPECT_FALSE(GlintRelaunch::confirmStarted());
    EXPECT_EQ(::fcntl(ends[1], F_GETFD), -1) << "its end is closed";

    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
    qputenv("VESK_RELAUNCH_CONFIRM_FD", QByteArray::number(pipeEnds[1]));
    EXPECT_FALSE(GlintRelaunch::confirmStarted());
    EXPECT_EQ(::read(pipeEnds[0], &word, 1), -1) << "nothing written into a pipe";
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    qputenv("VESK_RELAUNCH_CONFIRM_FD", QByteArray::number(file.handle()));
    EXPECT_FALSE(GlintRelaunch::confirmStarted());
    GlintRelaunch::confirmSoundRun();
    EXPECT_EQ(file.size(), 0);
    EXPECT_NE(::fcntl(file.handle(), F_GETFD), -1) << "a descriptor not ours stays open";
}

TEST(GlintRelaunchTest, TheSoundRunLastsFiveSecondsUnlessTheSettingSaysOtherwise)
{
    qunsetenv("VESK_RELAUNCH_SOUND_RUN_MS");
    EXPECT_EQ(GlintRelaunch::soundRunDuration(), 5s);
    qputenv("VESK_RELAUNCH_SOUND_RUN_MS", "250");
    EXPECT_EQ(GlintRelaunch::soundRunDuration(), 250ms);
    qputenv("VESK_RELAUNCH_SOUND_RUN_MS", "soon");
    EXPECT_EQ(GlintRelaunch::soundRunDuration(), 5s);
    qunsetenv("VESK_RELAUNCH_SOUND_RUN_MS");
}
