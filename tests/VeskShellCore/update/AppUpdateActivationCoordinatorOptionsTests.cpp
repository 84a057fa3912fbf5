/*
 * Tests AppUpdateActivationCoordinatorOptions. The constructor raises poll limits below 1 to 1 and
 * turns an empty retry list into a single zero delay. Fields assigned later keep what they are
 * given. now and sleep go through the supplied clock, and a sleep ends with CancellationError once
 * its token is cancelled.
 */
#include "VeskShellCore/update/AppUpdateActivationCoordinatorOptions.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vesk;
using namespace std::chrono_literals;

TEST(AppUpdateActivationCoordinatorOptions, CorrectsOnlyWhatTheConstructorIsGiven)
{
    // 0 and -5 both become 1, {} becomes {0ms}, and the 0ms interval stays as given.
    AppUpdateActivationCoordinatorOptions options(0, -5, 0ms, {});
    EXPECT_EQ(options.stopPollLimit, 1);
    EXPECT_EQ(options.activationPollLimit, 1);
    EXPECT_EQ(options.pollInterval, 0ms);
    EXPECT_EQ(options.retryDelays, std::vector{0ms});

    options.stopPollLimit = 0;
    options.retryDelays.clear();
    EXPECT_EQ(options.stopPollLimit, 0);
    EXPECT_TRUE(options.retryDelays.empty());

    const AppUpdateActivationCoordinatorOptions application(120, 20, 250ms, {0s, 1s, 2s, 4s, 8s});
    EXPECT_EQ(application.stopPollLimit, 120);
    EXPECT_EQ(application.retryDelays.size(), 5u);
    // Without an injected check, processIsAlive asks about real processes: this one is alive, and
    // pid 0 is not.
    EXPECT_TRUE(application.processIsAlive(::getpid()));
    EXPECT_FALSE(application.processIsAlive(0));
}

TEST(AppUpdateActivationCoordinatorOptions, SleepsAndReadsTheTimeOnTheGivenClock)
{
    auto clock = std::make_shared<vesk::testing::FakeClock>();
    const AppUpdateActivationCoordinatorOptions options(1, 1, 250ms, {0s}, clock);
    EXPECT_EQ(options.now(), clock->now());

    // The fake clock holds the sleep until it is advanced, and pendingSleeps counts the sleeps
    // still waiting.
    auto sleeping = options.sleep(250ms, CancelToken());
    EXPECT_EQ(clock->pendingSleeps(), 1);
    clock->advance(250ms);
    vesk::testing::awaitResult(sleeping);
    EXPECT_EQ(clock->sleeps(), QList{std::chrono::milliseconds(250ms)});

    CancelToken token;
    auto cancelled = options.sleep(1s, token);
    token.cancel();
    EXPECT_THROW(vesk::testing::awaitResult(cancelled), CancellationError);
}
