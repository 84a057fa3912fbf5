/*
 * Checks ShellTheme's colours. Accent and warn reach the screen unchanged in a notice's left bar,
 * and status tones and label strengths come from fixed colours or the palette's window text.
 * Switching to the dark palette moves the system colours, divider and backgrounds, while accent
 * and warn stay the same.
 */
#include "VeskShellApp/ui/widgets/ShellNotice.h"
#include "VeskShellApp/ui/widgets/ShellRowDivider.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QVBoxLayout>

namespace vesk {
namespace {

using testing::blend;
using testing::colorNear;
using testing::render;

class ShellThemeTest : public testing::WidgetTest {};

TEST_F(ShellThemeTest, AccentAndWarnAreTheirExactColoursWhenDrawn)
{
    // Ready notices must draw the accent bar and warning notices the warn bar.
    for (const auto& [kind, expected] : {std::pair{ShellNoticeKind::ready, QColor(61, 184, 140)},
                                         std::pair{ShellNoticeKind::warning, QColor(194, 74, 46)}}) {
        ShellNotice notice(kind, QStringLiteral("Title"), QStringLiteral("Message"));
        const QImage image = render(notice);
        // The bar runs the notice's full height at its left edge.
        EXPECT_EQ(image.pixelColor(0, image.height() / 2), expected);
        // Both x 0 and x 1 must match exactly, so the bar is at least two pixels wide and
        // unblended at its edge.
        EXPECT_EQ(image.pixelColor(1, image.height() / 2), expected);
    }
}

TEST_F(ShellThemeTest, ToneColours)
{
    EXPECT_EQ(ShellTheme::toneColor(StatusTone::ready), QColor(61, 184, 140));
    EXPECT_EQ(ShellTheme::toneColor(StatusTone::warning), QColor(194, 74, 46));
    EXPECT_EQ(ShellTheme::toneColor(StatusTone::neutral), QColor(0, 122, 255));
    QColor muted = QApplication::palette().color(QPalette::WindowText);
    muted.setAlphaF(0.26);
    // Muted is the window text at 0.26 alpha, the same strength as the tertiary label below.
    EXPECT_EQ(ShellTheme::toneColor(StatusTone::muted), muted);
}

TEST_F(ShellThemeTest, HierarchicalForegroundsAreThePaletteTextAtThreeStrengths)
{
    // The 0.003 tolerance allows for rounding in the stored alpha.
    EXPECT_NEAR(ShellTheme::primaryLabel().alphaF(), 0.85, 0.003);
    EXPECT_NEAR(ShellTheme::secondaryLabel().alphaF(), 0.5, 0.003);
    EXPECT_NEAR(ShellTheme::tertiaryLabel().alphaF(), 0.26, 0.003);
    // rgb() drops alpha, so only the colour itself is compared with the palette text.
    EXPECT_EQ(ShellTheme::primaryLabel().rgb(), QApplication::palette().color(QPalette::WindowText).rgb());
}

TEST_F(ShellThemeTest, DarkPaletteMovesTheSystemColoursButNotAccentAndWarn)
{
    // A divider between 4-pixel top and bottom margins in a host 9 pixels tall, so y 4 falls on
    // the divider.
    const auto dividerPixel = [] {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->addWidget(new ShellRowDivider);
        const QImage image = render(host, QSize(40, 9));
        return image.pixelColor(20, 4);
    };
    const QColor lightWindow = QApplication::palette().color(QPalette::Window);
    EXPECT_FALSE(ShellTheme::isDark());
    // In light, the divider is compared with testing::blend of black at alpha 26 and 0.4 over the
    // window colour, within colorNear's tolerance.
    EXPECT_TRUE(colorNear(dividerPixel(), blend(QColor(0, 0, 0, 26), 0.4, lightWindow)));
    EXPECT_EQ(ShellTheme::textBackground(), QColor(Qt::white));

    testing::setApplicationPalette(testing::darkPalette());
    EXPECT_TRUE(ShellTheme::isDark());
    // In dark, the same check uses white at alpha 26 over a background of 36, 36, 36.
    EXPECT_TRUE(colorNear(dividerPixel(), blend(QColor(255, 255, 255, 26), 0.4, QColor(36, 36, 36))));
    EXPECT_EQ(ShellTheme::systemBlue(), QColor(10, 132, 255));
    EXPECT_EQ(ShellTheme::tertiaryLabel().rgb(), QColor(240, 240, 240).rgb());
    EXPECT_EQ(ShellTheme::textBackground(), QColor(30, 30, 30));
    EXPECT_EQ(ShellTheme::controlBackground(), QColor(30, 30, 30));
    // Accent and warn keep exactly the values they have in light.
    EXPECT_EQ(ShellTheme::accent(), QColor(61, 184, 140));
    EXPECT_EQ(ShellTheme::warn(), QColor(194, 74, 46));
}

} // namespace
} // namespace vesk
