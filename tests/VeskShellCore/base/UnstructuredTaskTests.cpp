/*
 * Checks startTask and the handle it returns. The body runs on a later event-loop turn, value()
 * can be awaited several times for one result, and both a body's error and a cancellation reach
 * every awaiter. A failure nobody awaited is written once through the sink installed by
 * setUnawaitedTaskErrorLog. FakeClock holds a task suspended in its sleep until the test advances
 * time or cancels it.
 */
#include "VeskShellCore/base/UnstructuredTask.h"
#include "VeskShellCore/base/VeskShellError.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

using namespace vesk;
using vesk::testing::awaitResult;
using vesk::testing::FakeClock;
using vesk::testing::processEventsUntil;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> countAfterSleep(CancelToken token, FakeClock* clock, int* started, int value)
{
    // Counts the start before suspending, so a test can see that the body began while it still
    // waits on the clock.
    ++*started;
    co_await clock->sleep(1s, token);
    co_return value;
}

QCoro::Task<void> failAtOnce(CancelToken, QString reason)
{
    // Throws before any suspension; the co_return makes the function a coroutine, so the error is
    // carried by the task instead of escaping the call.
    throw VeskShellError::invalidResponse(reason);
    co_return;
}

TEST(UnstructuredTask, StartsOnALaterTurnOfTheEventLoop)
{
    FakeClock clock;
    int started = 0;
    const auto handle = startTask(countAfterSleep, &clock, &started, 42);
    // The body has not run yet right after startTask; it starts only once events are processed.
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(processEventsUntil([&] { return started == 1; }));
    EXPECT_FALSE(handle.isFinished());

    // Both awaitables are taken while the task is still sleeping and must both receive the value,
    // and a third taken afterwards does too.
    auto first = handle.value();
    auto second = handle.value();
    clock.advance(1s);
    // Advancing the clock resumes the sleep at once, so the task is already finished without
    // further event processing.
    EXPECT_TRUE(handle.isFinished());
    EXPECT_EQ(awaitResult(first), 42);
    EXPECT_EQ(awaitResult(second), 42);
    EXPECT_EQ(awaitResult(handle.value()), 42);
}

TEST(UnstructuredTask, ValueRethrowsTheBodysError)
{
    const auto handle = startTask(failAtOnce, QStringLiteral("bad reply"));
    try {
        awaitResult(handle.value());
        FAIL() << "no error";
    } catch (const VeskShellError& error) {
        EXPECT_EQ(error.as<VeskShellError::InvalidResponse>()->reason, QStringLiteral("bad reply"));
    }
}

QCoro::Task<void> cancelledAtOnce(CancelToken)
{
    throw CancellationError();
    co_return;
}

TEST(UnstructuredTask, TheErrorOfATaskNobodyAwaitsIsLoggedOnce)
{
    QStringList lines;
    // The sink captures the local list by reference, which is why it is cleared again before the
    // test ends.
    setUnawaitedTaskErrorLog([&lines](const QString& line) { lines.append(line); });
    {
        // This handle is destroyed before the task has even started, so its failure has no
        // awaiter.
        const auto dropped = startTask(failAtOnce, QStringLiteral("lost reply"));
    }
    std::optional<TaskHandle<void>> kept = startTask(failAtOnce, QStringLiteral("kept reply"));
    // Taking value() counts as awaiting, so this failure must reach awaitResult and not the log.
    auto awaited = startTask(failAtOnce, QStringLiteral("awaited reply")).value();
    startTask(cancelledAtOnce);
    EXPECT_TRUE(processEventsUntil([&] { return kept->isFinished(); }));
    EXPECT_THROW(awaitResult(awaited), VeskShellError);
    // Only the dropped task's failure is expected so far: kept still holds its handle, awaited was
    // awaited, and no line is expected for the task ended by CancellationError.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.at(0).startsWith(u"unstructured-task event=failed-unawaited error="))
        << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(0).contains(u"lost reply"));

    // A handle kept past the task's end reports the error when it goes, once.
    kept.reset();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(1).contains(u"kept reply"));
    setUnawaitedTaskErrorLog({});
}

TEST(UnstructuredTask, CancelReachesTheBodysToken)
{
    FakeClock clock;
    int started = 0;
    const auto handle = startTask(countAfterSleep, &clock, &started, 1);
    ASSERT_TRUE(processEventsUntil([&] { return started == 1; }));
    // The clock is never advanced, so only the cancelled token can end the body's sleep, and
    // awaiting then throws CancellationError.
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_THROW(awaitResult(handle.value()), CancellationError);
}

} // namespace
