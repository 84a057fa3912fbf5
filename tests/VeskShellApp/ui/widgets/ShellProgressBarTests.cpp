/*
 * Checks that ShellProgressBar turns completed and total into a fraction held within 0 to 1. Zero,
 * negative, NaN or infinite input gives 0, and rendering fills that fraction of the width in the
 * accent colour.
 */
#include "VeskShellApp/ui/widgets/ShellProgressBar.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <limits>

namespace vesk {
namespace {

class ShellProgressBarTest : public testing::WidgetTest {};

TEST_F(ShellProgressBarTest, FractionNeverDividesByNothing)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double completed;
        double total;
        double fraction;
    };
    for (const Case& c :
         {Case{1, 2, 0.5}, Case{5, 5, 1}, Case{7, 5, 1}, Case{-1, 5, 0}, Case{1, 0, 0}, Case{0, 0, 0}, Case{1, -2, 0},
          Case{nan, 5, 0}, Case{1, nan, 0}, Case{1, infinity, 0}, Case{infinity, 5, 0}}) {
        ShellProgressBar bar;
        // A valid progress is set first, so each case must overwrite a nonzero fraction instead of
        // passing on the default.
        bar.setProgress(0.25, 1);
        bar.setProgress(c.completed, c.total);
        EXPECT_DOUBLE_EQ(bar.fraction(), c.fraction) << c.completed << " of " << c.total;
    }
}

TEST_F(ShellProgressBarTest, FillsItsFractionInTheAccent)
{
    ShellProgressBar bar;
    bar.setProgress(1, 2);
    const QImage image = testing::render(bar, QSize(100, 4));
    // At 1 of 2 on a 100-pixel bar, x 25 lies inside the filled half and x 75 outside it.
    EXPECT_EQ(image.pixelColor(25, 2), QColor(61, 184, 140));
    EXPECT_NE(image.pixelColor(75, 2), QColor(61, 184, 140));
    // A zero total gives a fraction of 0, so no accent may be drawn.
    bar.setProgress(1, 0);
    EXPECT_NE(testing::render(bar, QSize(100, 4)).pixelColor(25, 2), QColor(61, 184, 140));
}

} // namespace
} // namespace vesk
