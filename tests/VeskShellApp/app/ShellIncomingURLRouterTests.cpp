/*
 * Tests ShellIncomingURLRouter on a FakeClock. A link is dropped when it repeats the most recently
 * accepted link within one second, and the comparison is case-sensitive. Links wait in a queue
 * until a flush finds a handler. RoutedLinks bundles the clock, the router and a handler that
 * records deliveries: RouterTest inherits it for single scenarios, while Timelines builds a fresh
 * one for each case.
 */
#include "VeskShellApp/app/ShellIncomingURLRouter.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vesk {
namespace {

// A router on a fake clock whose handler records what it is given.
struct RoutedLinks {
    void install()
    {
        router.setHandler([this](const QString& url) { delivered.append(url); });
    }

    std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
    // The router shares the fixture's clock, so advancing it moves the router's time too.
    ShellIncomingURLRouter router{clock};
    QStringList delivered;
};

class RouterTest : public ::testing::Test, protected RoutedLinks {};

TEST_F(RouterTest, Timelines)
{
    // Each step: milliseconds since the start, the link, whether it is delivered.
    struct Step {
        int atMs;
        const char* url;
        bool delivered;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // In "a dropped repeat renews nothing" the drop at 900 does not restart the window, so 1500
    // passes, being 1500 ms after the accepted link. In "exactly one second" a gap of 1000 ms
    // passes, while 1999 is only 999 ms after the link accepted at 1000.
    const Case cases[] = {
        {"repeat within a second, then after",
         {{0, "vesk://a", true}, {500, "vesk://a", false}, {1200, "vesk://a", true}}},
        {"a dropped repeat renews nothing",
         {{0, "vesk://a", true}, {900, "vesk://a", false}, {1500, "vesk://a", true}}},
        {"only the last accepted counts", {{0, "vesk://a", true}, {100, "vesk://b", true}, {200, "vesk://a", true}}},
        {"letter case differs", {{0, "vesk://auth/A", true}, {10, "vesk://auth/a", true}, {20, "VESK://auth/a", true}}},
        {"exactly one second", {{0, "vesk://a", true}, {1000, "vesk://a", true}, {1999, "vesk://a", false}}},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case keeps one case's accepted links from affecting the next.
        RoutedLinks fixture;
        fixture.install();
        int elapsed = 0;
        QStringList expected;
        for (const Step& step : c.steps) {
            // Steps hold absolute times, so the clock moves by the difference: 0, 500, 1200
            // advance by 0, 500 and 700 ms.
            fixture.clock->advance(std::chrono::milliseconds(step.atMs - elapsed));
            elapsed = step.atMs;
            fixture.router.submit(QString::fromUtf8(step.url));
            if (step.delivered)
                expected.append(QString::fromUtf8(step.url));
        }
        EXPECT_EQ(fixture.delivered, expected) << c.name;
    }
}

TEST_F(RouterTest, TheWallClockSetBackHoldsNothingBack)
{
    install();
    router.submit(QStringLiteral("vesk://a"));
    clock->setWallClock(clock->now().addSecs(-3600));
    // The second submit is delivered, so the one-second window follows the advanced time and not
    // the wall time set an hour back.
    clock->advance(1s);
    router.submit(QStringLiteral("vesk://a"));
    EXPECT_EQ(delivered.size(), 2);
}

TEST_F(RouterTest, QueuesUntilAFlushWithAHandler)
{
    router.submit(QStringList{QStringLiteral("vesk://1"), QStringLiteral("vesk://1"), QStringLiteral("vesk://2")});
    EXPECT_EQ(router.pendingURLs(), QStringList({"vesk://1", "vesk://2"})) << "the repeat in one list is dropped";
    // Flushing without a handler keeps the queue.
    router.flushPendingURLs();
    EXPECT_EQ(router.pendingURLs().size(), 2);
    install();
    EXPECT_TRUE(delivered.isEmpty()) << "installing alone delivers nothing";
    // With a handler installed, a submit delivers at once, ahead of the still queued 1 and 2,
    // hence the order 3, 1, 2.
    router.submit(QStringLiteral("vesk://3"));
    router.flushPendingURLs();
    EXPECT_EQ(delivered, QStringList({"vesk://3", "vesk://1", "vesk://2"}));
    EXPECT_TRUE(router.pendingURLs().isEmpty());
    router.flushPendingURLs();
    EXPECT_EQ(delivered.size(), 3);

    // Cleared again: links wait for the next flush; the repeat test spans both.
    router.clearHandler();
    router.submit(QStringLiteral("vesk://3"));
    clock->advance(2s);
    router.submit(QStringLiteral("vesk://4"));
    install();
    router.flushPendingURLs();
    EXPECT_EQ(delivered, QStringList({"vesk://3", "vesk://1", "vesk://2", "vesk://4"}));
}

TEST_F(RouterTest, AFlushUsesTheHandlerItBeganWith)
{
    router.submit(QStringList{QStringLiteral("vesk://1"), QStringLiteral("vesk://2")});
    QStringList first;
    router.setHandler([&](const QString& url) {
        first.append(url);
        router.clearHandler();
    });
    router.flushPendingURLs();
    EXPECT_EQ(first, QStringList({"vesk://1", "vesk://2"}));
}

} // namespace
} // namespace vesk
