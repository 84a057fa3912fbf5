#pragma once

#include <Qt>

class QScrollArea;
class QWidget;

namespace vesk {

// How a scrolling page holds its column.
namespace RootPageLayout {

// Puts `column` (at most `maximumWidth` wide) into `area`, centred across the full width,
// and vertically as `alignment` says: centred in the full height, or from the top. The
// area scrolls vertically when the column does not fit, and draws on the window.
void fill(QScrollArea& area, QWidget* column, int maximumWidth, Qt::Alignment alignment);

} // namespace RootPageLayout

} // namespace vesk
