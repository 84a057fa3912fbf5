/*
 * Tests ShellDeferredIconStyle over a Fusion base that counts icon requests. For the two toolbar
 * extension icons, the style returns an icon at once but asks the base only when a pixmap is first
 * drawn, and it keeps that answer. All other icons are asked of the base at once, and the deferred
 * icon still honours the option it was asked with.
 */
#include "VeskShellApp/ui/widgets/ShellDeferredIconStyle.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyleFactory>
#include <QStyleOption>

namespace vesk {
namespace {

// Fusion, counting the icons it is asked for.
class CountingStyle final : public QProxyStyle {
public:
    CountingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        // Counts each request before handing it on unchanged to Fusion.
        ++asked;
        return QProxyStyle::standardIcon(icon, option, widget);
    }

    // Mutable because standardIcon() is const but must still count.
    mutable int asked = 0;
};

class ShellDeferredIconStyleTest : public testing::WidgetTest {};

TEST_F(ShellDeferredIconStyleTest, AMenuBarAsksForItsOverflowIconOnlyWhenItIsDrawn)
{
    auto* base = new CountingStyle;
    QApplication::setStyle(new ShellDeferredIconStyle(base));
    {
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("Vesk"));
        EXPECT_EQ(base->asked, 0);
    }
    auto* const style = QApplication::style();
    for (const auto which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        base->asked = 0;
        // Getting the icon does not count as a request, and the icon must already be non-null.
        const QIcon deferred = style->standardIcon(which);
        EXPECT_EQ(base->asked, 0);
        EXPECT_FALSE(deferred.isNull());
        const QImage drawn = deferred.pixmap(QSize(16, 16)).toImage();
        // Drawing the first pixmap makes exactly one request, and the result must equal what the
        // base gives directly.
        EXPECT_EQ(base->asked, 1);
        EXPECT_FALSE(drawn.isNull());
        EXPECT_EQ(drawn, base->standardIcon(which, nullptr, nullptr).pixmap(QSize(16, 16)).toImage());
        // The icon found is kept.
        base->asked = 0;
        // A second, larger pixmap reuses the icon already found, so the count stays at 0.
        deferred.pixmap(QSize(32, 32));
        EXPECT_EQ(base->asked, 0);
    }
    // Puts the shell's own style back on the application so later tests do not run on the counting
    // style.
    installShellStyle(*qApp);
}

TEST(ShellDeferredIconStyle, OtherIconsComeFromTheStyleAtOnce)
{
    auto* base = new CountingStyle;
    ShellDeferredIconStyle style(base);
    const QIcon icon = style.standardIcon(QStyle::SP_DialogOkButton);
    // A dialog OK icon is not deferred, so the base is asked right away: the count is 1 before any
    // drawing.
    EXPECT_EQ(base->asked, 1);
    EXPECT_EQ(icon.pixmap(QSize(16, 16)).toImage(),
              base->standardIcon(QStyle::SP_DialogOkButton, nullptr, nullptr).pixmap(QSize(16, 16)).toImage());
}

TEST(ShellDeferredIconStyle, TheOverflowIconIsTheOneTheStyleGivesForTheSameQuestion)
{
    auto* base = new CountingStyle;
    ShellDeferredIconStyle style(base);
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QStyleOption option;
        // The deferred icon must pass on the option's direction, so left-to-right and
        // right-to-left each match the base's answer for that direction.
        option.direction = direction;
        const QImage expected = base->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option, nullptr)
                                    .pixmap(QSize(16, 16))
                                    .toImage();
        EXPECT_EQ(style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option, nullptr)
                      .pixmap(QSize(16, 16))
                      .toImage(),
                  expected);
    }
}

} // namespace
} // namespace vesk
