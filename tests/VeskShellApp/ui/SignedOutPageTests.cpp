/*
 * Tests SignedOutPage, the sign-in form. It checks the fixed texts and that the email field takes
 * focus. It checks that each keystroke is written to the view model and that sending queues
 * startSignIn. It checks that loading disables only the button, and that inline auth progress sits
 * between the field and the button with both feedback notices shown. The page reads the fake
 * model's state each time emitChanged fires.
 */
#include "VeskShellApp/ui/InlineAuthProgressRow.h"
#include "VeskShellApp/ui/RootFeedbackNotices.h"
#include "VeskShellApp/ui/SignedOutPage.h"
#include "VeskShellApp/ui/widgets/ShellNotice.h"
#include "VeskShellApp/ui/widgets/ShellTextField.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QTest>

namespace vesk {
namespace {

using testing::buttonTitled;
using testing::visibleTexts;

class SignedOutPageTest : public testing::WidgetTest {
protected:
    // Found by its object name "account-email", so renaming it in the page breaks every test here.
    ShellTextField* email() const { return page.findChild<ShellTextField*>(QStringLiteral("account-email")); }

    testing::FakeShellViewModel model;
    SignedOutPage page{model};
};

TEST_F(SignedOutPageTest, Texts)
{
    EXPECT_EQ(page.title(), QStringLiteral("Sign in"));
    EXPECT_EQ(page.summary(), QStringLiteral("Use the email linked to your Vesk account. We'll send a one-tap sign-in "
                                             "link you can open on this Mac."));
    const QStringList texts = visibleTexts(page);
    EXPECT_TRUE(texts.contains(QStringLiteral("Vesk")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Email")));
    EXPECT_TRUE(texts.contains(QStringLiteral("The link only works on this Mac for the next 15 minutes.")));
    EXPECT_FALSE(email()->placeholderText().isEmpty());
    EXPECT_NE(buttonTitled(page, QStringLiteral("Send sign-in link")), nullptr);
}

TEST_F(SignedOutPageTest, TheEmailFieldHasTheFocusWhenThePageOpens)
{
    testing::render(page, QSize(480, 520));
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    EXPECT_EQ(QApplication::focusWidget(), email());
}

TEST_F(SignedOutPageTest, EmailWritesThroughAndSendStartsATask)
{
    testing::render(page, QSize(600, 600));
    QTest::keyClicks(email(), QStringLiteral("a@"));
    // keyClicks types one character at a time, and each keystroke writes the whole current text:
    // "a" and then "a@".
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("setFormText accountEmail a"),
                                        QStringLiteral("setFormText accountEmail a@")}));
    model.calls.clear();
    // An empty field does not disable the button; the view model reports it.
    model.state.form.accountEmail.clear();
    model.emitChanged();
    EXPECT_TRUE(email()->text().isEmpty());
    QTest::mouseClick(buttonTitled(page, QStringLiteral("Send sign-in link")), Qt::LeftButton);
    // The click alone records nothing; startSignIn appears only after events are processed, so
    // sending runs queued.
    EXPECT_TRUE(model.calls.isEmpty());
    QApplication::processEvents();
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("startSignIn")}));
}

TEST_F(SignedOutPageTest, LoadingDisablesTheButtonButNotTheField)
{
    model.state.isLoading = true;
    model.emitChanged();
    EXPECT_FALSE(buttonTitled(page, QStringLiteral("Send sign-in link"))->isEnabled());
    EXPECT_TRUE(email()->isEnabled());
    // Neither disabled nor read-only, so typing still reaches the view model while loading.
    EXPECT_FALSE(email()->isReadOnly());
}

TEST_F(SignedOutPageTest, InlineProgressBetweenFieldAndButtons)
{
    const auto* row = page.findChild<InlineAuthProgressRow*>();
    // Hidden while inlineAuthProgress is unset.
    EXPECT_FALSE(row->isVisibleTo(&page));
    model.state.inlineAuthProgress
        = AuthProgressState{QStringLiteral("Sending sign-in link"),
                            QStringLiteral("Vesk is sending your sign-in link."), AuthProgressPresentation::inlined};
    model.state.lastError = QStringLiteral("Enter the invite email you use for Vesk first.");
    model.state.notice = QStringLiteral("Check a@example.com for your Vesk sign-in link.");
    model.state.form.accountEmail = QStringLiteral("a@example.com");
    model.emitChanged();
    EXPECT_TRUE(row->isVisibleTo(&page));
    EXPECT_EQ(row->title(), QStringLiteral("Sending sign-in link"));
    const QImage image = testing::render(page, QSize(600, 640));
    const QWidget* field = email();
    const QWidget* button = buttonTitled(page, QStringLiteral("Send sign-in link"));
    // Compares top edges in page coordinates: the row starts below the field's top and above the
    // button's top.
    EXPECT_GT(row->mapTo(&page, QPoint()).y(), field->mapTo(&page, QPoint()).y());
    EXPECT_LT(row->mapTo(&page, QPoint()).y(), button->mapTo(&page, QPoint()).y());
    // Both the error and the notice are listed, so this page's notice area shows notices as well
    // as errors.
    EXPECT_EQ(page.findChild<RootFeedbackNotices*>()->shownNotices().size(), 2);
    testing::saveScreenshot(image, QStringLiteral("page-signed-out-progress"));
}

TEST_F(SignedOutPageTest, Pictures)
{
    testing::saveScreenshot(testing::render(page, QSize(600, 600)), QStringLiteral("page-signed-out"));
    testing::setApplicationPalette(testing::darkPalette());
    testing::saveScreenshot(testing::render(page, QSize(600, 600)), QStringLiteral("page-signed-out-dark"));
}

} // namespace
} // namespace vesk
