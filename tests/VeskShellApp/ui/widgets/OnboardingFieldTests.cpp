#include "VeskShellApp/ui/widgets/OnboardingField.h"
#include "VeskShellApp/ui/widgets/ShellTextField.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QPointer>

namespace vesk {
namespace {

class OnboardingFieldTest : public testing::WidgetTest {};

TEST_F(OnboardingFieldTest, HintLineOnlyForAHintWithText)
{
    for (const auto& [hint, shown] :
         {std::pair{std::optional<QString>(), false}, std::pair{std::optional<QString>(QString()), false},
          std::pair{std::optional<QString>(QStringLiteral("Optional")), true}}) {
        OnboardingField field(QStringLiteral("Email"), hint, new ShellTextField(QStringLiteral("you@example.com")));
        testing::render(field);
        EXPECT_EQ(field.showsHint(), shown);
    }
}

TEST_F(OnboardingFieldTest, ReplacingTheFieldDeletesTheOldOneLater)
{
    OnboardingField field(QStringLiteral("Token"), std::nullopt, new ShellTextField(QString()));
    QPointer<QWidget> old = field.field();
    auto* fresh = new ShellTextField(QString());
    field.replaceField(fresh);
    EXPECT_EQ(field.field(), fresh);
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->isHidden());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);
}

} // namespace
} // namespace vesk
