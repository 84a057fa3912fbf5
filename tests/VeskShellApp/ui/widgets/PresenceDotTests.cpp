/*
 * Renders PresenceDot with every combination of ring and activity. Each check covers the image
 * size, the centre colour blended over the window colour and, with a ring, a pixel on the ring's
 * line. It also checks that turning the dot off dims it and hides the ring.
 */
#include "VeskShellApp/ui/widgets/PresenceDot.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>

namespace vesk {
namespace {

using testing::blend;
using testing::colorNear;
using testing::render;

class PresenceDotTest : public testing::WidgetTest {};

const QColor accent(61, 184, 140);

TEST_F(PresenceDotTest, SizeAndStrengthByRingAndActivity)
{
    const QColor window = QApplication::palette().color(QPalette::Window);
    struct Case {
        bool ring;
        bool active;
    };
    for (const Case& c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}}) {
        PresenceDot dot(8, accent, c.active, c.ring);
        const QImage image = render(dot);
        // The ring doubles the side: diameter 8 gives a 16×16 image, without the ring 8×8.
        const int side = c.ring ? 16 : 8;
        EXPECT_EQ(image.size(), QSize(side, side));
        // Full accent at the centre when active, and the accent at 0.45 strength over the window
        // colour when inactive.
        EXPECT_TRUE(colorNear(image.pixelColor(side / 2, side / 2), blend(accent, c.active ? 1 : 0.45, window)));
        if (c.ring) {
            // On the ring's line, 7 from the centre.
            const QColor ring = image.pixelColor(8, 1);
            // An active ring shows the accent at 0.35 strength, while an inactive one leaves the
            // window colour. Both are checked with a tolerance of 2.
            EXPECT_TRUE(colorNear(ring, c.active ? blend(accent, 0.35, window) : window, 2));
        }
        testing::saveScreenshot(
            image, QStringLiteral("dot-%1-%2").arg(c.ring ? "ring" : "plain", c.active ? "active" : "inactive"));
    }
}

TEST_F(PresenceDotTest, TurningOffDimsTheDotAndHidesTheRing)
{
    const QColor window = QApplication::palette().color(QPalette::Window);
    PresenceDot dot(8, accent, true, true);
    dot.setActive(false);
    const QImage image = render(dot);
    EXPECT_TRUE(colorNear(image.pixelColor(8, 8), blend(accent, 0.45, window)));
    // Pixel (8,1) lies on the ring's line, and after setActive(false) it must show the window
    // colour.
    EXPECT_TRUE(colorNear(image.pixelColor(8, 1), window));
}

} // namespace
} // namespace vesk
