#pragma once

class QLayout;
class QWidget;

namespace vesk {

// Shows or hides a widget that a view model's state includes or leaves out. A widget not
// yet placed in a parent is only hidden, never shown: showing it would open it as a window
// of its own, and it shows with its parent anyway.
void setShown(QWidget& widget, bool shown);

// Takes every widget out of `layout`: hidden at once, deleted on a later turn, so a widget
// whose signal led here is not deleted under its own feet.
void discardWidgets(QLayout& layout);

} // namespace vesk
