/*
 * Checks that copies of a CancelToken share one cancellation, which happens once and runs each
 * registered callback once. Callbacks may also be registered late, or removed, even from inside
 * another callback on the cancelling thread.
 */
#include "VeskShellCore/base/CancelToken.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vesk;

namespace {

TEST(CancelToken, CopiesShareOneCancellationThatHappensOnce)
{
    const CancelToken token;
    const CancelToken copy = token;
    int first = 0;
    int removed = 0;
    token.onCancel([&] { ++first; });
    const quint64 registration = copy.onCancel([&] { ++removed; });
    // Removed before cancelling, so it never runs.
    copy.removeCallback(registration);

    EXPECT_FALSE(token.isCancelled());
    EXPECT_NO_THROW(token.throwIfCancelled());
    copy.cancel();
    // A second cancel is a no-op, and callbacks do not run again.
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_THROW(token.throwIfCancelled(), CancellationError);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(removed, 0);

    int late = 0;
    token.onCancel([&] { ++late; });
    // Registering after cancellation runs the callback immediately, inside onCancel.
    EXPECT_EQ(late, 1);
    EXPECT_FALSE(CancelToken().isCancelled());
}

TEST(CancelToken, CallbackMayRemoveRegistrationsWhileCancelling)
{
    const CancelToken token;
    quint64 other = 0;
    int calls = 0;
    token.onCancel([&] {
        ++calls;
        token.removeCallback(other);
    });
    other = token.onCancel([&] { ++calls; });
    // Cancels through a copy on another thread. Whichever callback runs first, both run, and
    // removing a registration from within a callback does not block.
    std::thread([token] { token.cancel(); }).join();
    EXPECT_EQ(calls, 2);
}

} // namespace
