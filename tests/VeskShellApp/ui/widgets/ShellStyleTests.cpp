/*
 * Checks that the application runs the Fusion style with the Inter font and that shellFont sizes
 * are logical pixels, not points. It also checks that each ShellTextStyle maps to its pixel size
 * and weight.
 */
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QFontInfo>
#include <QStyle>

namespace vesk {
namespace {

class ShellStyleTest : public testing::WidgetTest {};

TEST_F(ShellStyleTest, FusionWithInter)
{
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    // QFontInfo reports the family actually matched, so a missing Inter font would show up here as
    // another family.
    EXPECT_EQ(QFontInfo(shellFont(13)).family(), QStringLiteral("Inter"));
}

TEST_F(ShellStyleTest, APointIsALogicalPixel)
{
    // 13 at 96 dpi is 9.75 of Qt's points, drawn 13 pixels tall.
    EXPECT_DOUBLE_EQ(shellFont(13).pointSizeF(), 9.75);
    // A pixel size equal to the requested number confirms the 0.75 point-to-pixel factor: 13 times
    // 0.75 is 9.75.
    EXPECT_EQ(QFontInfo(shellFont(13)).pixelSize(), 13);
    EXPECT_EQ(QFontInfo(shellFont(17)).pixelSize(), 17);
}

TEST_F(ShellStyleTest, TextStyles)
{
    struct Case {
        ShellTextStyle style;
        int pixels;
        QFont::Weight weight;
    };
    // Only headline is bold; title2, title3, body and callout differ from each other by size
    // alone.
    for (const Case& c :
         {Case{ShellTextStyle::title2, 17, QFont::Normal}, Case{ShellTextStyle::title3, 15, QFont::Normal},
          Case{ShellTextStyle::headline, 13, QFont::Bold}, Case{ShellTextStyle::body, 13, QFont::Normal},
          Case{ShellTextStyle::callout, 12, QFont::Normal}}) {
        const QFont font = shellFont(c.style);
        EXPECT_EQ(QFontInfo(font).pixelSize(), c.pixels);
        EXPECT_EQ(font.weight(), c.weight);
    }
}

} // namespace
} // namespace vesk
