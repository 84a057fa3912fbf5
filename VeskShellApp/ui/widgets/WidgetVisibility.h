#pragma once

class QWidget;

namespace vesk {

// Shows or hides a widget that a view model's state includes or leaves out. A widget not
// yet placed in a parent is only hidden, never shown: showing it would open it as a window
// of its own, and it shows with its parent anyway.
void setShown(QWidget& widget, bool shown);

} // namespace vesk
