/*
 * Tests OneShotReply, a box shared through shared_ptr whose send() calls its `reply` at most once.
 * After the first send the reply is cleared. A send made from inside the callback is dropped. A
 * box released without a send never calls.
 */
#include "VeskShellApp/update/OneShotReply.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vesk;

TEST(OneShotReply, DeliversTheFirstValueOnly)
{
    std::vector<int> received;
    auto box = std::make_shared<OneShotReply<int>>([&](int value) { received.push_back(value); });
    const auto otherHolder = box;
    box->send(1);
    otherHolder->send(2);
    EXPECT_EQ(received, std::vector<int>{1});
    EXPECT_FALSE(box->reply);
}

TEST(OneShotReply, AReplyFromInsideTheCallbackIsDropped)
{
    std::vector<int> received;
    auto box = std::make_shared<OneShotReply<int>>(nullptr);
    // The callback holds only a weak pointer, so it does not keep its own box alive.
    box->reply = [&received, weak = std::weak_ptr(box)](int value) {
        received.push_back(value);
        if (auto again = weak.lock())
            again->send(value + 1);
    };
    box->send(7);
    EXPECT_EQ(received, std::vector<int>{7});
}

TEST(OneShotReply, AReleasedBoxNeverCalls)
{
    int calls = 0;
    auto box = std::make_shared<OneShotReply<>>([&] { ++calls; });
    box.reset();
    EXPECT_EQ(calls, 0);

    auto voidBox = std::make_shared<OneShotReply<>>([&] { ++calls; });
    voidBox->send();
    voidBox->send();
    EXPECT_EQ(calls, 1);
}
