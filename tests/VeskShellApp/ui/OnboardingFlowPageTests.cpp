/*
 * Tests the onboarding page against a fake shell view model: each test sets fields on the model's
 * state, builds the page from it, and later changes the state and calls emitChanged so the page
 * updates. The first test checks the header text, the step title the telegram step gives, and that
 * an error plus a notice appear as two notices in a fixed order, saving screenshots in light and
 * then dark palettes. The second checks where keyboard focus lands on the first step and again
 * after the step moves on.
 */
#include "VeskShellApp/ui/OnboardingFlowPage.h"
#include "VeskShellApp/ui/RootFeedbackNotices.h"
#include "VeskShellApp/ui/sections/OnboardingSection.h"
#include "VeskShellApp/ui/widgets/ShellNotice.h"
#include "VeskShellApp/ui/widgets/ShellTextField.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace vesk {
namespace {

class OnboardingFlowPageTest : public testing::WidgetTest {};

TEST_F(OnboardingFlowPageTest, HeaderNoticesThenTheSetupForms)
{
    testing::FakeShellViewModel model;
    model.state.onboardingStep = OnboardingFlowStep::telegram;
    model.state.telegramSetupSummary = QStringLiteral(
        "Add the bot token from the real BotFather account. Vesk will learn your Telegram user id from the first "
        "private message you send to the bot.");
    model.state.telegramGuideActionTitle = QStringLiteral("Create bot and get token");
    OnboardingFlowPage page(model);
    EXPECT_TRUE(testing::visibleTexts(page).contains(QStringLiteral("Set up this Mac")));
    EXPECT_EQ(page.section()->stepTitle(), QStringLiteral("Connect Telegram"));
    testing::saveScreenshot(testing::render(page, QSize(600, 600)), QStringLiteral("page-onboarding"));

    model.state.lastError = QStringLiteral("Add your Telegram bot token before starting Vesk.");
    model.state.notice = QStringLiteral("Vesk is ready. Open Telegram and send your bot a message to begin.");
    // The new error and notice reach the page through this signal; the notice checks below rely on
    // it having been emitted after both fields were set.
    model.emitChanged();
    const QList<const ShellNotice*> shown = page.findChild<RootFeedbackNotices*>()->shownNotices();
    // ASSERT rather than EXPECT, so a short list stops the test before the indexing below reads
    // past its end.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0]->title(), QStringLiteral("Needs attention"));
    EXPECT_EQ(shown[1]->title(), QStringLiteral("Updated"));
    testing::saveScreenshot(testing::render(page, QSize(600, 600)), QStringLiteral("page-onboarding-notices"));
    // The palette is switched only after the light screenshots, so the last shot shows the same
    // page and notices in dark colours.
    testing::setApplicationPalette(testing::darkPalette());
    testing::saveScreenshot(testing::render(page, QSize(600, 600)), QStringLiteral("page-onboarding-notices-dark"));
}

// Each step opens with its first field focused: the page's first step and a later one, as
// Continue brings it.
TEST_F(OnboardingFlowPageTest, TheStepsFirstFieldHasTheFocus)
{
    testing::FakeShellViewModel model;
    model.state.onboardingStep = OnboardingFlowStep::telegram;
    OnboardingFlowPage page(model);
    testing::render(page, QSize(600, 600));
    // Focus is only reported for an active window, so the page is made active and the test waits
    // for that before reading focusWidget.
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    EXPECT_EQ(QApplication::focusWidget(), page.section()->tokenField());

    model.state.onboardingStep = OnboardingFlowStep::about;
    model.emitChanged();
    // The later step's field is found through whatever has focus rather than through the section,
    // and is told apart by its placeholder.
    auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->placeholderText(), QStringLiteral("Your first name"));
}

} // namespace
} // namespace vesk
