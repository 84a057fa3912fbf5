/*
 * Resolves the window's named colours: the accent and warning colours are fixed, and the rest are
 * read from the application palette on each call. isDark judges the appearance by the window
 * colour's lightness, and byAppearance picks a light or dark variant from it. foreground maps a
 * ShellForeground to one of these functions, and toneForeground maps a StatusTone to a
 * ShellForeground, so toneColor goes through both.
 */
#include "ShellTheme.h"

#include <QGuiApplication>
#include <QPalette>

namespace vesk::ShellTheme {

namespace {

// The palette's window-text colour with its alpha replaced, so the three label levels follow the
// palette's own text colour in either appearance.
QColor paletteText(qreal alpha)
{
    QColor color = QGuiApplication::palette().color(QPalette::WindowText);
    color.setAlphaF(alpha);
    return color;
}

QColor byAppearance(const QColor& light, const QColor& dark)
{
    return isDark() ? dark : light;
}

} // namespace

QColor accent()
{
    return QColor(61, 184, 140);
}

QColor warn()
{
    return QColor(194, 74, 46);
}

QColor divider()
{
    QColor color = isDark() ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(0.1);
    return color;
}

bool isDark()
{
    // Lightness runs 0 to 255, so a window colour of lightness 127 or less counts as dark; for
    // example, (30, 30, 30) has lightness 30.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QColor systemBlue()
{
    return byAppearance(QColor(0, 122, 255), QColor(10, 132, 255));
}

QColor primaryLabel()
{
    return paletteText(0.85);
}

QColor secondaryLabel()
{
    return paletteText(0.5);
}

QColor tertiaryLabel()
{
    return paletteText(0.26);
}

QColor textBackground()
{
    return byAppearance(Qt::white, QColor(30, 30, 30));
}

QColor controlBackground()
{
    return textBackground();
}

QColor focusRing()
{
    return byAppearance(accent().darker(140), accent());
}

QColor toneColor(StatusTone tone)
{
    return foreground(toneForeground(tone));
}

ShellForeground toneForeground(StatusTone tone)
{
    switch (tone) {
    case StatusTone::ready: return ShellForeground::accent;
    case StatusTone::warning: return ShellForeground::warn;
    case StatusTone::neutral: return ShellForeground::blue;
    case StatusTone::muted: return ShellForeground::tertiary;
    }
    return ShellForeground::tertiary;
}

QColor foreground(ShellForeground foreground)
{
    switch (foreground) {
    case ShellForeground::primary: return primaryLabel();
    case ShellForeground::secondary: return secondaryLabel();
    case ShellForeground::tertiary: return tertiaryLabel();
    case ShellForeground::accent: return accent();
    case ShellForeground::warn: return warn();
    case ShellForeground::blue: return systemBlue();
    }
    // Reached only for a value outside the six enumerators, such as one cast from an integer.
    return primaryLabel();
}

} // namespace vesk::ShellTheme
