/*
 * Checks runTimedOperation against a fake clock. A plain result and the operation's own error each
 * come through, and neither leaves the timeout's sleep pending. When the limit passes first, a 408
 * error with the given text results, and it comes only after the blocked operation has returned.
 */
#include "VeskShellCore/commands/TimedOperation.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ThrownError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>

using namespace vesk;
using vesk::testing::awaitResult;
using vesk::testing::processEventsUntil;

namespace {

TEST(TimedOperation, GivesTheResultOrTheOperationsErrorOrTheTimeoutOnceTheOperationReturned)
{
    auto clock = std::make_shared<vesk::testing::FakeClock>();
    EXPECT_EQ(awaitResult(runTimedOperation<int>(clock, std::chrono::seconds(8), "slow", [] { return 7; })), 7);
    // Once the result is in, the eight-second sleep must no longer be pending on the clock.
    EXPECT_TRUE(processEventsUntil([&] { return clock->pendingSleeps() == 0; }));

    const auto failing = vesk::testing::thrownError<PlatformError>([&] {
        awaitResult(runTimedOperation<int>(clock, std::chrono::seconds(8), "slow",
                                           []() -> int { throw PlatformError("VeskICloudOperations", 404, "gone"); }));
    });
    ASSERT_TRUE(failing);
    EXPECT_EQ(failing->code(), 404);
    EXPECT_TRUE(processEventsUntil([&] { return clock->pendingSleeps() == 0; }));

    // The semaphore holds the operation until the clock has passed the limit, so the timeout wins
    // the race.
    auto release = std::make_shared<std::binary_semaphore>(0);
    auto returned = std::make_shared<std::atomic<bool>>(false);
    QCoro::Task<int> timed
        = runTimedOperation<int>(clock, std::chrono::seconds(8), "Listing timed out.", [release, returned] {
              release->acquire();
              returned->store(true);
              return 1;
          });
    clock->advance(std::chrono::seconds(8));
    // Released only after the advance, so the operation returns after the time limit has passed.
    release->release();
    const auto timedOut = vesk::testing::thrownError<PlatformError>([&] { awaitResult(timed); });
    ASSERT_TRUE(timedOut);
    // The timeout error is seen only after the operation ran to its end.
    EXPECT_TRUE(returned->load());
    EXPECT_EQ(timedOut->code(), 408);
    EXPECT_EQ(timedOut->description(), "Listing timed out.");
}

} // namespace
