/*
 * Drives ShellApplicationDelegate with a plain widget as its window, a URL router and a bridge.
 * The router's handler and the bridge's three callbacks each append a line to calls, so each test
 * compares that list with the calls it expects, in order. Showing the window is queued, which is
 * why the tests run processEvents before they check it.
 */
#include "VeskShellApp/app/ShellApplicationDelegate.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"
#include "tests/support/FakeClock.h"

#include <QApplication>
#include <QTest>

namespace vesk {
namespace {

class DelegateTest : public testing::WidgetTest {
protected:
    DelegateTest()
    {
        window.resize(200, 200);
        // Routed links are recorded as "route <url>" instead of being handled.
        router.setHandler([this](const QString& url) { calls.append(QStringLiteral("route ") + url); });
    }

    ShellApplicationDelegate::Bridge bridge()
    {
        return {[this] { calls.append(QStringLiteral("start bridge")); },
                [this] { calls.append(QStringLiteral("stop bridge")); },
                [this](const QString& anchor) { calls.append(QStringLiteral("privacy ") + anchor); }};
    }

    std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
    ShellIncomingURLRouter router{clock};
    QWidget window;
    QStringList calls;
    // Declared last, so the router, window and calls it uses exist before it and are destroyed
    // after it.
    ShellApplicationDelegate delegate{router, &window, bridge()};
};

TEST_F(DelegateTest, LaunchStartsTheBridgeAndShowsTheWindowOneTurnLater)
{
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(calls, QStringList{QStringLiteral("start bridge")});
    EXPECT_FALSE(window.isVisible()) << "the window comes forward on the next turn";
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(DelegateTest, LinksGoToTheRouterInOrderAndSettingsLinksToThePrivacyWindow)
{
    // The settings scheme matches in any letter case. The text after '?' is the anchor, and a link
    // without one gives an empty anchor, recorded as "privacy ".
    delegate.openURLs({QStringLiteral("vesk://a"),
                       QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars"),
                       QStringLiteral("vesk://b"), QStringLiteral("X-APPLE.SYSTEMPREFERENCES:anything")});
    EXPECT_EQ(calls, QStringList({"route vesk://a", "privacy Privacy_Calendars", "route vesk://b", "privacy "}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(DelegateTest, ASettingsLinkAloneLeavesTheMainWindowWhereItIs)
{
    delegate.openURLs({QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Contacts")});
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, QStringList{QStringLiteral("privacy Privacy_Contacts")});
    // With no link for the router, nothing brings the window forward.
    EXPECT_FALSE(window.isVisible());
}

TEST_F(DelegateTest, ReopenBringsAClosedOrMinimisedWindowBack)
{
    window.show();
    window.close();
    ASSERT_FALSE(window.isVisible());
    EXPECT_TRUE(delegate.applicationShouldHandleReopen());
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());

    window.showMinimized();
    EXPECT_TRUE(delegate.applicationShouldHandleReopen());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isMinimized());

    // A hand-off of no links is a reopen too.
    window.close();
    // An empty list of links is handled as a reopen and shows the closed window.
    delegate.openURLs({});
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(DelegateTest, QuittingStopsTheBridgeBeforeReturning)
{
    delegate.applicationWillTerminate();
    // The bridge stops synchronously, before the call returns.
    EXPECT_EQ(calls, QStringList{QStringLiteral("stop bridge")});
}

TEST_F(DelegateTest, AGoneWindowIsNoFault)
{
    auto* gone = new QWidget;
    ShellApplicationDelegate late(router, gone, bridge());
    late.applicationShouldHandleReopen();
    // The widget is deleted while its queued showing is still pending; the test passes if
    // processing that event does not crash.
    delete gone;
    QCoreApplication::processEvents();
}

} // namespace
} // namespace vesk
