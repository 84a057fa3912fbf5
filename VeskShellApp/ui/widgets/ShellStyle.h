#pragma once

#include <QFont>

class QApplication;

namespace vesk {

// The platform's text styles, in logical pixels.
enum class ShellTextStyle {
    title2,   // 17
    title3,   // 15
    headline, // 13 bold
    body,     // 13
    callout,  // 12
};

// Fusion with the Inter family as the application font; the platform's default family stays
// when Inter is not installed.
void installShellStyle(QApplication& application);

// A font `points` logical pixels tall: sizes here are the screen's points, which Qt's point
// sizes overstate by the screen's dpi over 72 (13 would draw a third too large at 96 dpi).
QFont shellFont(qreal points, QFont::Weight weight = QFont::Normal);
QFont shellFont(ShellTextStyle style);

} // namespace vesk
