/*
 * Tests OnboardingField: the hint line appears only when the hint has text, and replaceField()
 * swaps the inner field in place. The new field takes the old one's slot in the Tab order, and the
 * old one is hidden at once and deleted later.
 */
#include "VeskShellApp/ui/widgets/OnboardingField.h"
#include "VeskShellApp/ui/widgets/ShellTextField.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace vesk {
namespace {

class OnboardingFieldTest : public testing::WidgetTest {};

TEST_F(OnboardingFieldTest, HintLineOnlyForAHintWithText)
{
    // Three cases: no hint, an empty hint and a hint with text. Only the last is expected to show
    // a hint line.
    for (const auto& [hint, shown] :
         {std::pair{std::optional<QString>(), false}, std::pair{std::optional<QString>(QString()), false},
          std::pair{std::optional<QString>(QStringLiteral("Optional")), true}}) {
        OnboardingField field(QStringLiteral("Email"), hint, new ShellTextField(QStringLiteral("you@example.com")));
        testing::render(field);
        EXPECT_EQ(field.showsHint(), shown);
    }
}

// A field put in place of another takes its place in the Tab order, between the fields before
// and after it, not at the end of the window's.
TEST_F(OnboardingFieldTest, AReplacedFieldKeepsItsPlaceInTheTabOrder)
{
    QWidget form;
    auto* column = new QVBoxLayout(&form);
    auto* before = new ShellTextField(QString());
    auto* token = new OnboardingField(QStringLiteral("Token"), std::nullopt, new ShellTextField(QString()));
    auto* after = new ShellTextField(QString());
    column->addWidget(before);
    column->addWidget(token);
    column->addWidget(after);
    auto* fresh = new ShellTextField(QString());
    token->replaceField(fresh);
    // Destroys the replaced field now, so it is gone from the focus chain before the walk below.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Walks the focus chain and skips every widget without Tab focus, such as the OnboardingField
    // container itself.
    const auto nextTabStop = [](QWidget* widget) {
        do
            widget = widget->nextInFocusChain();
        while (!(widget->focusPolicy() & Qt::TabFocus));
        return widget;
    };
    EXPECT_EQ(nextTabStop(before), fresh);
    EXPECT_EQ(nextTabStop(fresh), after);
}

TEST_F(OnboardingFieldTest, ReplacingTheFieldDeletesTheOldOneLater)
{
    OnboardingField field(QStringLiteral("Token"), std::nullopt, new ShellTextField(QString()));
    QPointer<QWidget> old = field.field();
    auto* fresh = new ShellTextField(QString());
    field.replaceField(fresh);
    EXPECT_EQ(field.field(), fresh);
    // Right after the swap the old field still exists, hidden; it is deleted only once deferred
    // deletions run.
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->isHidden());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);
}

} // namespace
} // namespace vesk
