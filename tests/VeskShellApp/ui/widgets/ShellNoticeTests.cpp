/*
 * Builds a short warning notice and a long ready notice, both 320 pixels wide. It checks that each
 * kind shows its own symbol and that the long message makes heightForWidth grow well past the
 * short notice's height. The long notice is also saved as a screenshot.
 */
#include "VeskShellApp/ui/widgets/ShellNotice.h"
#include "VeskShellApp/ui/widgets/ShellSymbols.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

namespace vesk {
namespace {

class ShellNoticeTest : public testing::WidgetTest {};

TEST_F(ShellNoticeTest, KindsSymbolAndALongMessageGrowsInHeight)
{
    ShellNotice shortNotice(ShellNoticeKind::warning, QStringLiteral("Needs attention"), QStringLiteral("Short."));
    // Rendering at the height heightForWidth asks for gives the short notice's baseline height.
    const int shortHeight = testing::render(shortNotice, QSize(320, shortNotice.heightForWidth(320))).height();
    EXPECT_EQ(shortNotice.findChild<ShellSymbolLabel*>()->symbolName(),
              QStringLiteral("exclamationmark.triangle.fill"));

    ShellNotice longNotice(ShellNoticeKind::ready, QStringLiteral("Updated"),
                           QStringLiteral("A message long enough to need several lines in a narrow column, so the "
                                          "notice has to grow downwards to show every word of it."));
    EXPECT_EQ(longNotice.findChild<ShellSymbolLabel*>()->symbolName(), QStringLiteral("checkmark.circle.fill"));
    // Requiring 10 pixels more than the short height keeps a rounding difference from passing as
    // growth.
    EXPECT_GT(longNotice.heightForWidth(320), shortHeight + 10);
    testing::saveScreenshot(testing::render(longNotice, QSize(320, longNotice.heightForWidth(320))),
                            QStringLiteral("notice-ready-long"));
}

} // namespace
} // namespace vesk
