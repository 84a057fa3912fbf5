/*
 * Checks that VeskServiceTransactionGate runs coroutine operations one at a time, in the order run
 * was called. It also checks that each operation's result or error comes back through the task
 * that run returned. Every operation writes start and end lines into journal and sleeps on a
 * FakeClock, so the journal's order shows whether any two overlapped. Virtual time and event
 * processing are advanced by hand, because hand-overs between operations pass through the event
 * queue.
 */
#include "VeskShellCore/auth/VeskServiceTransactionGate.h"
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

class ServiceTransactionGate : public ::testing::Test {
protected:
    VeskServiceTransactionGate gate;
    FakeClock clock;
    QStringList journal;

    // One transaction that stays suspended for a second of virtual time.
    static QCoro::Task<int> transaction(FakeClock* clock, QStringList* journal, QString name, bool fails)
    {
        journal->append(name + QStringLiteral(" start"));
        co_await clock->sleep(1s, CancelToken());
        journal->append(name + QStringLiteral(" end"));
        if (fails)
            throw VeskShellError::invalidResponse(name);
        co_return static_cast<int>(journal->size());
    }

    QCoro::Task<int> run(const QString& name, bool fails = false)
    {
        // The operation is passed as a factory; queued operations write nothing until their turn,
        // so the gate calls it only when the operation may start.
        return gate.run([this, name, fails] { return transaction(&clock, &journal, name, fails); });
    }

    // Lets hand-overs through the event queue and virtual time move until the task ends.
    bool driveUntilReady(const QCoro::Task<int>& task)
    {
        // Virtual time moves only when processed events have not finished the task, so hand-overs
        // run before the next deadline is reached.
        return processEventsUntil([&] {
            if (!task.isReady())
                clock.advanceToNextDeadline();
            return task.isReady();
        });
    }

    // Builds the expected journal for operations that ran strictly one after another, each ending
    // before the next starts.
    static QStringList startsAndEnds(std::initializer_list<const char*> names)
    {
        QStringList expected;
        for (const char* name : names)
            expected << QString::fromLatin1(name) + QStringLiteral(" start")
                     << QString::fromLatin1(name) + QStringLiteral(" end");
        return expected;
    }
};

TEST_F(ServiceTransactionGate, RunsOneAtATimeInArrivalOrderWithoutOvertaking)
{
    auto holder = run(QStringLiteral("holder"));
    // A free gate starts its operation without suspending.
    EXPECT_EQ(journal, QStringList{QStringLiteral("holder start")});
    auto first = run(QStringLiteral("first"));
    auto second = run(QStringLiteral("second"));
    auto third = run(QStringLiteral("third"));
    EXPECT_EQ(journal.size(), 1);

    // Ends holder's sleep; holder finishes at once, but first has not started yet.
    clock.advance(1s);
    ASSERT_TRUE(holder.isReady());
    // The gate is being handed to the first waiter; a newcomer must queue behind all three.
    auto late = run(QStringLiteral("late"));
    // Only the holder's two lines: late has neither started nor overtaken the waiters.
    EXPECT_EQ(journal.size(), 2);

    ASSERT_TRUE(driveUntilReady(late));
    EXPECT_EQ(journal, startsAndEnds({"holder", "first", "second", "third", "late"}));
    // holder was first of five, so it returns 2; third was the fourth to finish, so it returns 4 ×
    // 2 = 8.
    EXPECT_EQ(awaitResult(holder), 2);
    EXPECT_EQ(awaitResult(third), 8);

    // Free again: the next operation starts at once.
    auto after = run(QStringLiteral("after"));
    EXPECT_EQ(journal.last(), QStringLiteral("after start"));
    ASSERT_TRUE(driveUntilReady(after));
}

TEST_F(ServiceTransactionGate, FailingOperationPassesItsErrorOnAndReleases)
{
    auto failing = run(QStringLiteral("failing"), true);
    auto next = run(QStringLiteral("next"));
    ASSERT_TRUE(driveUntilReady(next));
    EXPECT_EQ(journal, startsAndEnds({"failing", "next"}));
    try {
        // The error is kept in the failing task and rethrown when its result is awaited.
        awaitResult(failing);
        FAIL() << "no error";
    } catch (const VeskShellError& error) {
        // The error keeps the reason it was thrown with.
        EXPECT_EQ(error.as<VeskShellError::InvalidResponse>()->reason, QStringLiteral("failing"));
    }
    auto after = run(QStringLiteral("after"));
    EXPECT_EQ(journal.last(), QStringLiteral("after start"));
    ASSERT_TRUE(driveUntilReady(after));
}

TEST_F(ServiceTransactionGate, OperationThatThrowsBeforeSuspendingReleasesToo)
{
    // Throws before its first suspension and before writing anything; the gate accepts a void task
    // as well.
    auto failing
        = gate.run([]() -> QCoro::Task<void> { throw VeskShellError::invalidResponse(QStringLiteral("early")); });
    EXPECT_THROW(awaitResult(failing), VeskShellError);
    auto after = run(QStringLiteral("after"));
    // "after start" alone shows the failing operation left no line and after began without
    // waiting, so the gate had been released.
    EXPECT_EQ(journal, QStringList{QStringLiteral("after start")});
    ASSERT_TRUE(driveUntilReady(after));
}

} // namespace
