#include "VeskShellApp/ui/widgets/ShellButtonPaddingStyle.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QPushButton>
#include <QStyleFactory>

namespace vesk {
namespace {

class ShellButtonPaddingStyleTest : public testing::WidgetTest {};

// Over the desktop's style, a standard button keeps 12 of room between its title and each
// side, as the accent button does, where Fusion leaves about two pixels inside its frame; a
// flat button, which draws no frame, keeps the style's own size.
TEST_F(ShellButtonPaddingStyleTest, StandardButtonsHaveRoomBesideTheirTitle)
{
    ShellButtonPaddingStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const QString& title : {QStringLiteral("Use a different email"), QStringLiteral("Create bot and get token")}) {
        QPushButton button(title);
        QPushButton plain(title);
        button.setStyle(&style);
        const int text = button.fontMetrics().horizontalAdvance(title);
        EXPECT_LT(plain.sizeHint().width(), text + 2 * 12) << title.toStdString();
        const QImage image = testing::render(button);
        EXPECT_GE(image.width(), text + 2 * 12) << title.toStdString();
        testing::saveScreenshot(image, QStringLiteral("button-") + title.left(6).trimmed().toLower());

        QPushButton flat(title);
        flat.setFlat(true);
        QPushButton flatPlain(title);
        flatPlain.setFlat(true);
        flat.setStyle(&style);
        EXPECT_EQ(flat.sizeHint(), flatPlain.sizeHint()) << title.toStdString();
    }
}

} // namespace
} // namespace vesk
