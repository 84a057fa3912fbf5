/*
 * Tests the three transition pages: a launching page with just a label and a spinner, and an auth
 * page whose title and detail are replaced in place. It also tests a setup page whose bar fraction
 * is the step divided by the total. The launching and auth pages are checked to have no buttons,
 * and each page saves screenshots of its states.
 */
#include "VeskShellApp/ui/AuthTransitionPage.h"
#include "VeskShellApp/ui/LaunchingPage.h"
#include "VeskShellApp/ui/SetupTransitionPage.h"
#include "VeskShellApp/ui/widgets/ShellSpinner.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QAbstractButton>

namespace vesk {
namespace {

using testing::visibleTexts;

class TransitionPagesTest : public testing::WidgetTest {};

TEST_F(TransitionPagesTest, LaunchingPage)
{
    LaunchingPage page;
    EXPECT_EQ(visibleTexts(page), QStringList({QStringLiteral("Loading Vesk")}));
    EXPECT_NE(page.findChild<ShellSpinner*>(), nullptr);
    // No buttons means nothing on this page can be acted on while the app launches.
    EXPECT_TRUE(page.findChildren<QAbstractButton*>().isEmpty());
    testing::saveScreenshot(testing::render(page, QSize(600, 600)), QStringLiteral("page-launching"));
}

TEST_F(TransitionPagesTest, AuthTransitionShowsItsProgressInPlace)
{
    AuthTransitionPage page({QStringLiteral("Finishing sign-in"), QStringLiteral("Vesk is finishing your sign-in."),
                             AuthProgressPresentation::blocking});
    EXPECT_EQ(page.title(), QStringLiteral("Finishing sign-in"));
    EXPECT_EQ(page.detail(), QStringLiteral("Vesk is finishing your sign-in."));
    EXPECT_TRUE(page.findChildren<QAbstractButton*>().isEmpty());
    // The long detail makes the screenshot show wrapping; the title must follow the new progress.
    page.setProgress({QStringLiteral("Setting up"),
                      QStringLiteral("A detail long enough to wrap onto a second line "
                                     "inside the narrow centred column of this page."),
                      AuthProgressPresentation::blocking});
    EXPECT_EQ(page.title(), QStringLiteral("Setting up"));
    testing::saveScreenshot(testing::render(page, QSize(600, 600)), QStringLiteral("page-auth-transition"));
}

TEST_F(TransitionPagesTest, SetupTransitionBar)
{
    SetupTransitionPage page(
        {QStringLiteral("Saving setup"), QStringLiteral("Vesk is saving your setup on this Mac."), 1, 5});
    EXPECT_DOUBLE_EQ(page.fraction(), 0.2);
    EXPECT_EQ(page.title(), QStringLiteral("Saving setup"));
    testing::saveScreenshot(testing::render(page, QSize(600, 600)), QStringLiteral("page-setup-transition"));
    page.setProgress(
        {QStringLiteral("Loading"), QStringLiteral("Vesk is loading your updated setup on this Mac."), 5, 5});
    EXPECT_DOUBLE_EQ(page.fraction(), 1.0);
    // A zero total yields 0.0 rather than a division by zero, and the screenshot records that
    // empty bar.
    page.setProgress({QStringLiteral("Saving setup"), QString(), 1, 0});
    EXPECT_DOUBLE_EQ(page.fraction(), 0.0);
    testing::saveScreenshot(testing::render(page, QSize(600, 600)), QStringLiteral("page-setup-transition-empty"));
}

} // namespace
} // namespace vesk
