/*
 * Tests the sign-in page shown while a magic link is pending, driven by a fake view model.
 * hasPendingAuthRecovery switches the page between the check-your-email and the finish-signing-in
 * texts and buttons. The flag's value when the queued task runs, not when the button was clicked,
 * picks the call. "Use a different email" calls the model at once and copes with the page being
 * deleted in response.
 */
#include "VeskShellApp/ui/MagicLinkPendingPage.h"
#include "VeskShellApp/ui/RootFeedbackNotices.h"
#include "VeskShellApp/ui/widgets/ShellNotice.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>

namespace vesk {
namespace {

using testing::buttonTitled;
using testing::visibleTexts;

class MagicLinkPendingPageTest : public testing::WidgetTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first; the email label then appears inside the page's texts.
        WidgetTest::SetUp();
        model.state.pendingSignInEmailLabel = QStringLiteral("kai@example.com");
    }

    testing::FakeShellViewModel model;
};

// The page is read, not acted on: Tab goes only to its controls, never to the page itself.
TEST_F(MagicLinkPendingPageTest, ThePageTakesNoTabStop)
{
    MagicLinkPendingPage page(model);
    // Laid out and shown, so the tab walk follows the real focus chain; 8 bounds the walk.
    testing::render(page, QSize(600, 600));
    const QList<QWidget*> stops = testing::tabStops(page, 8);
    ASSERT_FALSE(stops.isEmpty());
    for (const QWidget* stop : stops)
        EXPECT_NE(stop, &page);
}

TEST_F(MagicLinkPendingPageTest, TextsFollowThePendingRecovery)
{
    MagicLinkPendingPage page(model);
    struct Case {
        bool recovery;
        QString title, summary, first, second, primary;
    };
    // The third case goes back to no recovery, so the texts must also switch back.
    const Case cases[] = {
        {false, "Check your email", "Vesk is waiting for the sign-in link to be opened on this Mac.",
         "We sent the link to kai@example.com. Open it on this Mac and Vesk will continue automatically.",
         "If it does not arrive, resend it or switch to a different email.", "Resend link"},
        {true, "Finish signing in", "Vesk saved this sign-in safely and can finish it on this Mac.",
         "Vesk still has the verified sign-in for kai@example.com. Try again to finish configuring this Mac.",
         "You do not need another email link unless this sign-in expires.", "Try again"},
        {false, "Check your email", "Vesk is waiting for the sign-in link to be opened on this Mac.",
         "We sent the link to kai@example.com. Open it on this Mac and Vesk will continue automatically.",
         "If it does not arrive, resend it or switch to a different email.", "Resend link"},
    };
    for (const Case& c : cases) {
        model.state.hasPendingAuthRecovery = c.recovery;
        model.emitChanged();
        EXPECT_EQ(page.title(), c.title);
        EXPECT_EQ(page.summary(), c.summary);
        const QStringList texts = visibleTexts(page);
        EXPECT_TRUE(texts.contains(c.first));
        EXPECT_TRUE(texts.contains(c.second));
        EXPECT_NE(buttonTitled(page, c.primary), nullptr);
        testing::saveScreenshot(testing::render(page, QSize(600, 600)), c.recovery
                                                                            ? QStringLiteral("page-finish-signing-in")
                                                                            : QStringLiteral("page-check-your-email"));
    }
}

TEST_F(MagicLinkPendingPageTest, OnlyErrorsShow)
{
    MagicLinkPendingPage page(model);
    model.state.lastError = QStringLiteral("Vesk couldn't send the sign-in link right now. Please try again.");
    model.state.notice = QStringLiteral("Check kai@example.com for your Vesk sign-in link.");
    model.emitChanged();
    // Both an error and an info notice are set, yet only the error, titled "Needs attention",
    // shows.
    const QList<const ShellNotice*> shown = page.findChild<RootFeedbackNotices*>()->shownNotices();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->title(), QStringLiteral("Needs attention"));
    testing::saveScreenshot(testing::render(page, QSize(600, 600)), QStringLiteral("page-check-your-email-error"));
}

TEST_F(MagicLinkPendingPageTest, LoadingDisablesBothButtons)
{
    MagicLinkPendingPage page(model);
    model.state.isLoading = true;
    model.emitChanged();
    EXPECT_FALSE(buttonTitled(page, QStringLiteral("Use a different email"))->isEnabled());
    // Both buttons, including the primary one, are off while loading.
    EXPECT_FALSE(buttonTitled(page, QStringLiteral("Resend link"))->isEnabled());
}

TEST_F(MagicLinkPendingPageTest, TheFlagAsTheTaskRunsDecidesTheCall)
{
    MagicLinkPendingPage page(model);
    testing::render(page, QSize(600, 600));
    struct Case {
        bool atClick;
        bool atRun;
        QString call;
    };
    // The button clicked follows atClick, but the expected call follows atRun, so the two differ
    // in half the cases.
    for (const Case& c : {Case{false, false, "startSignIn"}, Case{false, true, "resumePendingSignInIfNeeded"},
                          Case{true, false, "startSignIn"}, Case{true, true, "resumePendingSignInIfNeeded"}}) {
        model.state.hasPendingAuthRecovery = c.atClick;
        model.emitChanged();
        model.calls.clear();
        QTest::mouseClick(buttonTitled(page, c.atClick ? QStringLiteral("Try again") : QStringLiteral("Resend link")),
                          Qt::LeftButton);
        // Changed after the click but before events are processed, so the queued task reads the
        // new value.
        model.state.hasPendingAuthRecovery = c.atRun;
        QApplication::processEvents();
        EXPECT_EQ(model.calls, QStringList({c.call}));
        EXPECT_TRUE(model.settle(c.call));
    }
}

TEST_F(MagicLinkPendingPageTest, UseADifferentEmailIsSynchronousAndMayReplaceThePage)
{
    // QPointer turns null when the page is deleted, which lets the callback and the checks tell.
    QPointer<MagicLinkPendingPage> page = new MagicLinkPendingPage(model);
    testing::render(*page, QSize(600, 600));
    // The root replaces the page as the model announces the cleared request.
    model.onCall = [&page](const QString& call) {
        if (call == QStringLiteral("clearPendingSignInRequest") && page) {
            page->hide();
            page->deleteLater();
        }
    };
    QTest::mouseClick(buttonTitled(*page, QStringLiteral("Use a different email")), Qt::LeftButton);
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("clearPendingSignInRequest")}));
    // Runs the deleteLater queued by the callback.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page);
    QApplication::processEvents();
    // A further turn adds no call, so the click did all its work at once.
    EXPECT_EQ(model.calls.size(), 1);
}

} // namespace
} // namespace vesk
