#pragma once

#include "VeskShellApp/viewmodel/values/StatusTone.h"

#include <QColor>

namespace vesk {

// What a text or symbol is drawn in, resolved against the palette when it is drawn.
enum class ShellForeground {
    primary,
    secondary,
    tertiary,
    accent,
    warn,
    blue,
};

// The window's colours. The accent and the warning colour are fixed; the others follow the
// application palette, read afresh on every call, so a widget that repaints after an
// ApplicationPaletteChange shows the new appearance.
namespace ShellTheme {

QColor accent();
QColor warn();
// The separator between rows: black or white at 0.1.
QColor divider();

// Dark is the palette's window colour being dark; Qt 6.4 gives no colour-scheme hint.
bool isDark();
QColor systemBlue();
// The hierarchical foreground styles: the palette's text colour at 0.85, 0.5 and 0.26.
QColor primaryLabel();
QColor secondaryLabel();
QColor tertiaryLabel();
QColor textBackground();
QColor controlBackground();

// The keyboard focus mark: the accent where it stands out 3:1 from the window and the
// controls, the dark one; on the light one, where the accent does not, a deeper shade of it.
QColor focusRing();

QColor toneColor(StatusTone tone);
ShellForeground toneForeground(StatusTone tone);
QColor foreground(ShellForeground foreground);

} // namespace ShellTheme

} // namespace vesk
