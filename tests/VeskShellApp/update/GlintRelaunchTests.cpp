#include "VeskShellApp/update/GlintRelaunch.h"
#include "tests/support/EventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <gtest/gtest.h>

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
        {"says it runs", "/bin/sh", {"-c", "printf x >&\"$VESK_RELAUNCH_CONFIRM_FD\""}, true},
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
