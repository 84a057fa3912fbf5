/*
 * Tests the brand mark widget: when a given icon counts as usable, how the mark paints itself
 * without one, that a usable icon replaces the drawn mark, and that accessibility hides it. Each
 * drawing test renders the widget to an image with testing::render and checks single pixels.
 * Without an icon, the drawn mark must be a rounded square in the accent colour, exactly the
 * requested size, with a light initial on it. A screenshot is saved for each size that is tried.
 */
#include "VeskShellApp/ui/widgets/VeskMark.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QAccessible>
#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace vesk {
namespace {

using testing::render;

class VeskMarkTest : public testing::WidgetTest {};

// The drawn mark's fill, compared by exact equality. A change to the widget's colour must be made
// here too.
const QColor accent(61, 184, 140);

// An icon that is there but has no size.
class SizelessIconEngine : public QIconEngine {
public:
    void paint(QPainter*, const QRect&, QIcon::Mode, QIcon::State) override {}
    // The engine holds no state, so a clone is simply a fresh engine.
    QIconEngine* clone() const override { return new SizelessIconEngine; }
    // Reporting 0x0 for every request gives an icon that is not null but has no size. usableIcon
    // must still reject it.
    QSize actualSize(const QSize&, QIcon::Mode, QIcon::State) override { return QSize(0, 0); }
};

// Builds a solid 64x64 icon, so any pixel of a render shows whether the icon or the drawn mark was
// painted.
QIcon filledIcon(const QColor& color)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(color);
    return QIcon(pixmap);
}

TEST_F(VeskMarkTest, UnusableIconsGiveTheDrawnMark)
{
    const QIcon usable = filledIcon(Qt::red);
    // Even a good icon is refused when the first argument is false. The next three cases each fail
    // on the icon alone: null, built from a null pixmap, or sizeless.
    EXPECT_FALSE(VeskMark::usableIcon(false, usable));
    EXPECT_FALSE(VeskMark::usableIcon(true, QIcon()));
    EXPECT_FALSE(VeskMark::usableIcon(true, QIcon(QPixmap())));
    EXPECT_FALSE(VeskMark::usableIcon(true, QIcon(new SizelessIconEngine)));
    EXPECT_TRUE(VeskMark::usableIcon(true, usable));
    // The test program sets no window icon.
    EXPECT_FALSE(VeskMark::cachedAppIcon());
    // With only a size given, the widget falls back to the cached app icon. That is empty here, so
    // it shows no icon.
    EXPECT_FALSE(VeskMark(20).showsIcon());
}

TEST_F(VeskMarkTest, DrawnMarkFillsExactlyItsSize)
{
    for (const int size : {20, 40}) {
        // Passing std::nullopt as the icon forces the drawn mark.
        VeskMark mark(size, std::nullopt);
        const QImage image = render(mark);
        EXPECT_EQ(image.size(), QSize(size, size));
        // The rounded-away corner is expected to show the palette's Window colour.
        const QColor window = QApplication::palette().color(QPalette::Window);
        // The corner is rounded away (radius 0.22 of the size); the edges' middles are accent.
        EXPECT_EQ(image.pixelColor(0, 0), window);
        EXPECT_EQ(image.pixelColor(size / 2, 0), accent);
        EXPECT_EQ(image.pixelColor(0, size / 2), accent);
        EXPECT_EQ(image.pixelColor(size - 1, size / 2), accent);
        // Just inside the corner's curve.
        const int inset = int(size * 0.22 * 0.3) + 1;
        EXPECT_EQ(image.pixelColor(inset + 1, inset + 1), accent);
        // The accent's red channel is 61, so only the light initial passes the >200 test. At size
        // 20 more than 10 such pixels are required.
        int white = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                white += image.pixelColor(x, y).red() > 200;
        EXPECT_GT(white, size / 2) << "the initial";
        testing::saveScreenshot(image, QStringLiteral("mark-%1").arg(size));
    }
}

TEST_F(VeskMarkTest, AUsableIconIsDrawnInstead)
{
    // The value that usableIcon returns is passed where std::nullopt went above.
    VeskMark mark(40, VeskMark::usableIcon(true, filledIcon(Qt::red)));
    const QImage image = render(mark);
    // The corner is red as well as the centre, so the icon is painted over the whole square, not
    // clipped to the rounded shape.
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(VeskMarkTest, HiddenFromAccessibility)
{
    VeskMark mark(24);
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(&mark);
    ASSERT_NE(interface, nullptr);
    // The mark is expected to report the invisible state, so screen readers skip it.
    EXPECT_TRUE(interface->state().invisible);
}

} // namespace
} // namespace vesk
