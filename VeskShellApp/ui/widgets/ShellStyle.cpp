/*
 * Installs Fusion with its standard palette and the body font application-wide, and builds fonts
 * sized in logical pixels. The family is resolved once, on first use: Inter when the font database
 * has it, otherwise the application's default family.
 */
#include "ShellStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

namespace vesk {

namespace {

const QString& shellFamily()
{
    static const QString family = [] {
        const QString inter = QStringLiteral("Inter");
        return QFontDatabase::hasFamily(inter) ? inter : QGuiApplication::font().family();
    }();
    return family;
}

qreal logicalDpiY()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the conversion assumes 96 dpi.
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

} // namespace

void installShellStyle(QApplication& application)
{
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setPalette(application.style()->standardPalette());
    application.setFont(shellFont(ShellTextStyle::body));
}

QFont shellFont(qreal points, QFont::Weight weight)
{
    QFont font(shellFamily());
    // For example, 13 at 96 dpi becomes 9.75 points, which Qt draws 13 pixels tall.
    font.setPointSizeF(points * 72.0 / logicalDpiY());
    font.setWeight(weight);
    return font;
}

QFont shellFont(ShellTextStyle style)
{
    switch (style) {
    case ShellTextStyle::title2: return shellFont(17);
    case ShellTextStyle::title3: return shellFont(15);
    case ShellTextStyle::headline: return shellFont(13, QFont::Bold);
    case ShellTextStyle::body: return shellFont(13);
    case ShellTextStyle::callout: return shellFont(12);
    }
    // Reached only for a value outside the named enumerators.
    return shellFont(13);
}

} // namespace vesk
