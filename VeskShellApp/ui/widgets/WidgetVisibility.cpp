/*
 * Helpers that toggle widgets from view-model state and empty a layout without deleting a widget
 * inside its own signal.
 */
#include "WidgetVisibility.h"

#include <QLayout>
#include <QWidget>

namespace vesk {

void setShown(QWidget& widget, bool shown)
{
    if (!shown)
        widget.hide();
    else if (widget.parentWidget())
        widget.show();
}

void discardWidgets(QLayout& layout)
{
    // takeAt(0) returns null once the layout is empty, which ends the loop; the layout item is
    // deleted at once, and its widget later.
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace vesk
