#include "VeskShellApp/update/GlintRelaunch.h"
#include "tests/support/EventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::testing;

TEST(GlintRelaunchTest, HearsOnlyFromAProgramThatSaysItRuns)
{
    const struct {
        const char* name;
        QString program;
        QStringList arguments;
        bool confirmed;
    } cases[] = {
        {"says it runs", "/bin/bash", {"-c", "printf x >&\"$VESK_RELAUNCH_CONFIRM_FD\""}, true},
        {"ends at once", "/bin/sh", {"-c", "exit 0"}, false},
        {"crashes at start", "/bin/sh", {"-c", "kill -SEGV $$"}, false},
        {"cannot be started", "/nonexistent/VeskShellApp", {}, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QObject context;
        std::optional<bool> answer;
        int answers = 0;
        GlintRelaunch::start(entry.program, entry.arguments, GlintRelaunch::confirmationBound, &context,
                             [&](bool confirmed) {
                                 answer = confirmed;
                                 ++answers;
                             });
        // Never inside the call.
        EXPECT_FALSE(answer.has_value());
        const QDeadlineTimer deadline(20'000);
        while (!answer && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(answer, std::optional<bool>(entry.confirmed));
        processEventsUntil([] { return false; });
        EXPECT_EQ(answers, 1);
    }
}

// The new process's side: one byte into the pipe it was given, and nothing into a descriptor
// that is not a pipe, whatever the variable says.
TEST(GlintRelaunchTest, ConfirmsOnlyIntoThePipeItWasGiven)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    qputenv("VESK_RELAUNCH_CONFIRM_FD", QByteArray::number(ends[1]));
    GlintRelaunch::confirmStarted();
    EXPECT_FALSE(qEnvironmentVariableIsSet("VESK_RELAUNCH_CONFIRM_FD"));
    char byte = 0;
    EXPECT_EQ(::read(ends[0], &byte, 1), 1);
    // The write end is closed: the old process sees the end of the pipe after the byte.
    EXPECT_EQ(::read(ends[0], &byte, 1), 0);
    ::close(ends[0]);

    // An old process that is gone: this one goes on.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    qputenv("VESK_RELAUNCH_CONFIRM_FD", QByteArray::number(ends[1]));
    GlintRelaunch::confirmStarted();
    EXPECT_EQ(::fcntl(ends[1], F_GETFD), -1) << "the write end is closed";

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    qputenv("VESK_RELAUNCH_CONFIRM_FD", QByteArray::number(file.handle()));
    GlintRelaunch::confirmStarted();
    EXPECT_EQ(file.size(), 0);
    EXPECT_NE(::fcntl(file.handle(), F_GETFD), -1) << "a descriptor not ours stays open";
}
