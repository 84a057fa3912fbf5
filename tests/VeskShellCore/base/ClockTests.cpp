/*
 * Tests the Clock interface through FakeClock, whose virtual time moves only when the test
 * advances it, and SystemClock, which sleeps in real time. The fake's cases pin down the order in
 * which sleepers resume, which durations it records, and how its wall and monotonic readings
 * relate. The cancellation cases run unchanged against both clocks. Sleepers are coroutines that
 * note their name and the clock's seconds when they wake.
 */
#include "VeskShellCore/base/Clock.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vesk;
using vesk::testing::awaitResult;
using vesk::testing::FakeClock;
using vesk::testing::processEventsUntil;
using namespace std::chrono_literals;

namespace {

QCoro::Task<void> sleepAndNote(Clock* clock, std::chrono::milliseconds duration, CancelToken token, QStringList* notes,
                               QString name)
{
    co_await clock->sleep(duration, token);
    // Seconds modulo 100: with the clock starting at 1000 s, waking at 1003 notes "@3".
    notes->append(name + u'@' + QString::number(clock->now().toSecsSinceEpoch() % 100));
}

// One sleeper that sleeps twice in a row: resumed within the same advance when both fit.
QCoro::Task<void> sleepTwice(Clock* clock, QStringList* notes)
{
    co_await clock->sleep(2s, CancelToken());
    notes->append(QStringLiteral("twice-first@") + QString::number(clock->now().toSecsSinceEpoch() % 100));
    // This second sleep is requested mid-advance at second 2, so its deadline is 4.
    co_await clock->sleep(2s, CancelToken());
    notes->append(QStringLiteral("twice-second@") + QString::number(clock->now().toSecsSinceEpoch() % 100));
}

TEST(FakeClock, ResumesDueSleepersInDeadlineOrder)
{
    FakeClock clock(QDateTime::fromSecsSinceEpoch(1000, QTimeZone::utc()));
    QStringList notes;
    const CancelToken token;
    auto late = sleepAndNote(&clock, 5s, token, &notes, QStringLiteral("late"));
    auto tieFirst = sleepAndNote(&clock, 3s, token, &notes, QStringLiteral("tie-first"));
    auto twice = sleepTwice(&clock, &notes);
    auto tieSecond = sleepAndNote(&clock, 3s, token, &notes, QStringLiteral("tie-second"));
    auto beyond = sleepAndNote(&clock, 9s, token, &notes, QStringLiteral("beyond"));
    // Five sleeps are pending before any time passes; twice's second sleep has not been requested
    // yet.
    EXPECT_EQ(clock.pendingSleeps(), 5);

    clock.advance(1s);
    EXPECT_TRUE(notes.isEmpty());
    // Advancing to 1006 wakes sleepers in deadline order, each seeing its own deadline as now. The
    // 3 s ties wake in the order they slept, and twice's second sleep, due at 4, resumes within
    // the same advance.
    clock.advance(5s);
    EXPECT_EQ(notes, (QStringList{QStringLiteral("twice-first@2"), QStringLiteral("tie-first@3"),
                                  QStringLiteral("tie-second@3"), QStringLiteral("twice-second@4"),
                                  QStringLiteral("late@5")}));
    // now ends at the advance target, not at the last deadline reached.
    EXPECT_EQ(clock.now(), QDateTime::fromSecsSinceEpoch(1006, QTimeZone::utc()));
    EXPECT_EQ(clock.pendingSleeps(), 1);

    // Jumps straight to beyond's deadline at 1009 and reports that there was one.
    EXPECT_TRUE(clock.advanceToNextDeadline());
    EXPECT_EQ(notes.last(), QStringLiteral("beyond@9"));
    EXPECT_FALSE(clock.advanceToNextDeadline());
    // Every requested duration in request order; twice's second 2 s comes last because it was
    // requested during the advance.
    EXPECT_EQ(clock.sleeps(), (QList<std::chrono::milliseconds>{5s, 3s, 2s, 3s, 9s, 2s}));
}

TEST(FakeClock, SleepOfNothingDoesNotSuspend)
{
    FakeClock clock;
    QStringList notes;
    auto zero = sleepAndNote(&clock, 0s, CancelToken(), &notes, QStringLiteral("zero"));
    auto negative = sleepAndNote(&clock, -5s, CancelToken(), &notes, QStringLiteral("negative"));
    // Both finished synchronously, before any advance.
    EXPECT_EQ(notes.size(), 2);
    // Durations of zero or less are not recorded as sleeps.
    EXPECT_TRUE(clock.sleeps().isEmpty());
}

struct ClockCase {
    const char* name;
    // A factory, so each parameterised run builds a fresh clock.
    std::function<std::unique_ptr<Clock>()> make;
    friend void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }
};

class SleepCancellation : public ::testing::TestWithParam<ClockCase> {};

TEST_P(SleepCancellation, CancelledSleepThrowsCancellationError)
{
    const auto clock = GetParam().make();
    const CancelToken before;
    before.cancel();
    // With the token already cancelled, the task is ready at once and throws.
    auto refused = clock->sleep(1h, before);
    ASSERT_TRUE(refused.isReady());
    EXPECT_THROW(awaitResult(refused), CancellationError);

    const CancelToken during;
    auto waiting = clock->sleep(1h, during);
    EXPECT_FALSE(waiting.isReady());
    // The wake-up goes through the event queue, not through the cancelling call.
    during.cancel();
    // Still not ready immediately after cancel.
    EXPECT_FALSE(waiting.isReady());
    EXPECT_TRUE(processEventsUntil([&] { return waiting.isReady(); }));
    EXPECT_THROW(awaitResult(waiting), CancellationError);
}

// Names each instance after the case's name field.
INSTANTIATE_TEST_SUITE_P(Clocks, SleepCancellation,
                         ::testing::Values(ClockCase{"system", [] { return std::make_unique<SystemClock>(); }},
                                           ClockCase{"fake", [] { return std::make_unique<FakeClock>(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SystemClock, ShortSleepReturnsAndClockCanGoAwayMeanwhile)
{
    auto clock = std::make_unique<SystemClock>();
    auto sleeping = clock->sleep(1ms, CancelToken());
    // The clock is destroyed while its sleep is pending; the sleep still completes without error.
    clock.reset();
    EXPECT_NO_THROW(awaitResult(sleeping));
    // now() is expressed in UTC.
    EXPECT_EQ(SystemClock().now().timeSpec(), Qt::UTC);
}

} // namespace

TEST(FakeClock, MonotonicReadingMovesWithVirtualTimeOnly)
{
    FakeClock clock;
    const auto start = clock.monotonicNow();
    clock.advance(1500ms);
    // Monotonic time moves by exactly the virtual advance.
    EXPECT_EQ(clock.monotonicNow() - start, 1500ms);
    const QDateTime wall = clock.now();
    // Moving the wall clock back three days leaves the monotonic reading unchanged.
    clock.setWallClock(wall.addDays(-3));
    EXPECT_EQ(clock.now(), wall.addDays(-3));
    EXPECT_EQ(clock.monotonicNow() - start, 1500ms);
    clock.advance(1s);
    // A later advance moves the wall clock on from the value that was set.
    EXPECT_EQ(clock.now(), wall.addDays(-3).addSecs(1));
}

TEST(SystemClock, MonotonicReadingNeverGoesBack)
{
    SystemClock clock;
    const auto first = clock.monotonicNow();
    const auto second = clock.monotonicNow();
    // Positive and non-decreasing across two readings; the test relies on nothing more about the
    // values.
    EXPECT_GT(first.count(), 0);
    EXPECT_GE(second, first);
}
