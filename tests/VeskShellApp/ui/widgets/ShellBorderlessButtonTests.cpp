/*
 * Tests that a ShellBorderlessButton, in both symbol and titled form, draws the focus-ring colour
 * at its left edge when it has keyboard focus. It must show no such edge without focus, in both
 * light and dark palettes.
 */
#include "VeskShellApp/ui/widgets/ShellBorderlessButton.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace vesk {
namespace {

class ShellBorderlessButtonTest : public testing::WidgetTest {};

// A flat button with the keyboard focus wears the accent ring at its edge in either
// appearance, a symbol button and a titled one alike; without the focus it shows none.
TEST_F(ShellBorderlessButtonTest, KeyboardFocusShowsInBothAppearances)
{
    // The symbol button is named by its accessible name in the trace, and the titled one by its
    // text.
    const std::unique_ptr<ShellBorderlessButton> buttons[] = {
        std::unique_ptr<ShellBorderlessButton>(
            ShellBorderlessButton::symbol(QStringLiteral("pencil"), 12, QStringLiteral("Edit memory"))),
        std::make_unique<ShellBorderlessButton>(QStringLiteral("Create bot and get token"), shellFont(11)),
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The dark palette is set once and stays in force for the second pass over both buttons.
        if (dark)
            testing::setApplicationPalette(testing::darkPalette());
        for (const auto& button : buttons) {
            SCOPED_TRACE(button->accessibleName().isEmpty() ? button->text().toStdString()
                                                            : button->accessibleName().toStdString());
            testing::render(*button);
            // The button's window is made active and the test waits for it before setting focus.
            QApplication::setActiveWindow(button.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(button.get()));
            button->clearFocus();
            // Focus is cleared first so the unfocused grab can serve as the baseline.
            const QImage unfocused = button->grab().toImage();
            button->setFocus(Qt::TabFocusReason);
            const QImage focused = button->grab().toImage();
            EXPECT_NE(focused, unfocused);
            const QColor edge = focused.pixelColor(1, focused.height() / 2);
            // The pixel one in from the left edge at mid-height must be within 8 of the focus-ring
            // colour. Without focus, the same pixel must differ from it by more than 40.
            EXPECT_TRUE(testing::colorNear(edge, ShellTheme::focusRing(), 8)) << edge.name().toStdString();
            EXPECT_FALSE(
                testing::colorNear(unfocused.pixelColor(1, unfocused.height() / 2), ShellTheme::focusRing(), 40));
        }
    }
}

} // namespace
} // namespace vesk
