/*
 * Tests PrimaryButton. Pressing it changes only how opaque its accent capsule is, never its size.
 * It is never a dialog's default button, and it ignores clicks while disabled.
 */
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>

namespace vesk {
namespace {

using testing::blend;
using testing::colorNear;
using testing::render;

class PrimaryButtonTest : public testing::WidgetTest {};

const QColor accent(61, 184, 140);

TEST_F(PrimaryButtonTest, PressingChangesOpacityOnly)
{
    PrimaryButton button(QStringLiteral("Continue"));
    const QColor window = QApplication::palette().color(QPalette::Window);
    const QImage idle = render(button);
    const QSize idleSize = button.size();
    // Left of the title, inside the capsule.
    const QPoint probe(6, idle.height() / 2);
    EXPECT_EQ(idle.pixelColor(probe), accent);

    button.setDown(true);
    const QImage pressed = render(button);
    // Pressed, the capsule is expected at 0.85 × 0.96 ≈ 0.816 opacity over the window colour.
    EXPECT_TRUE(colorNear(pressed.pixelColor(probe), blend(accent, 0.85 * 0.96, window)));
    EXPECT_EQ(button.size(), idleSize);
    // Both the size and the size hint must match the idle values, so pressing never moves the
    // layout.
    EXPECT_EQ(button.sizeHint(), idleSize);

    button.setDown(false);
    EXPECT_EQ(render(button).pixelColor(probe), accent);
}

TEST_F(PrimaryButtonTest, NeverTheDefaultButton)
{
    QDialog dialog;
    auto* button = new PrimaryButton(QStringLiteral("Save"), &dialog);
    dialog.show();
    // Inside a shown dialog, neither default nor autoDefault is set, and no shortcut is set, so
    // the checks find nothing that would trigger it without a click.
    EXPECT_FALSE(button->isDefault());
    EXPECT_FALSE(button->autoDefault());
    EXPECT_TRUE(button->shortcut().isEmpty());
}

TEST_F(PrimaryButtonTest, DisabledIgnoresClicks)
{
    PrimaryButton button(QStringLiteral("Continue"));
    render(button);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    // A click while disabled must not emit clicked; re-enabling must let the next click through,
    // giving exactly one.
    button.setDisabled(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 0);
    button.setDisabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

} // namespace
} // namespace vesk
