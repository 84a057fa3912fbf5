/*
 * Checks the page shown when the app couldn't read the Mac's state: its fixed title and summary,
 * and its embedded RootFeedbackNotices listing the error above the notice. It also checks that
 * "Try again" asks the view model for recoverLaunchState. The call is recorded only after pending
 * events run, so the button's work is queued rather than done inside the click.
 */
#include "VeskShellApp/ui/RootFeedbackNotices.h"
#include "VeskShellApp/ui/RuntimeAttentionPage.h"
#include "VeskShellApp/ui/widgets/ShellNotice.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

namespace vesk {
namespace {

using testing::buttonTitled;

class RuntimeAttentionPageTest : public testing::WidgetTest {
protected:
    testing::FakeShellViewModel model;
    RuntimeAttentionPage page{model};
};

TEST_F(RuntimeAttentionPageTest, TextsNoticesAndTryAgain)
{
    EXPECT_EQ(page.title(), QStringLiteral("Vesk needs attention"));
    EXPECT_EQ(page.summary(),
              QStringLiteral("Vesk couldn't check this Mac's current state. Try again to refresh the app."));
    model.state.lastError = QStringLiteral("Vesk couldn't open the local setup on this Mac.");
    model.state.notice = QStringLiteral("Started the background assistant.");
    model.emitChanged();
    const QList<const ShellNotice*> shown = page.findChild<RootFeedbackNotices*>()->shownNotices();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0]->title(), QStringLiteral("Needs attention"));
    EXPECT_EQ(shown[1]->title(), QStringLiteral("Updated"));
    const QImage image = testing::render(page, QSize(600, 600));
    testing::saveScreenshot(image, QStringLiteral("page-needs-attention"));

    QTest::mouseClick(buttonTitled(page, QStringLiteral("Try again")), Qt::LeftButton);
    // The click itself records nothing; the call only appears once the event loop has run below.
    EXPECT_TRUE(model.calls.isEmpty());
    QApplication::processEvents();
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("recoverLaunchState")}));
}

TEST_F(RuntimeAttentionPageTest, LoadingDisablesTryAgain)
{
    // With isLoading set, neither the click nor the queued events after it produce a call.
    model.state.isLoading = true;
    model.emitChanged();
    testing::render(page, QSize(600, 600));
    QTest::mouseClick(buttonTitled(page, QStringLiteral("Try again")), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(model.calls.isEmpty());
}

} // namespace
} // namespace vesk
