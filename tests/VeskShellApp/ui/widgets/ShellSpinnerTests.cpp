/*
 * Checks that ShellSpinner spins only while shown and only once Motion is enabled. Showing it with
 * motion off leaves it still, and hiding it stops it again.
 */
#include "VeskShellApp/ui/widgets/Motion.h"
#include "VeskShellApp/ui/widgets/ShellSpinner.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

namespace vesk {
namespace {

class ShellSpinnerTest : public testing::WidgetTest {};

TEST_F(ShellSpinnerTest, TurnsOnlyWhileShownAndWithMotion)
{
    ShellSpinner spinner;
    EXPECT_FALSE(spinner.isSpinning());
    spinner.show();
    EXPECT_FALSE(spinner.isSpinning()) << "motion is off";
    spinner.hide();

    Motion::setEnabled(true);
    spinner.show();
    EXPECT_TRUE(spinner.isSpinning());
    spinner.hide();
    EXPECT_FALSE(spinner.isSpinning());
}

} // namespace
} // namespace vesk
