#include "WidgetVisibility.h"

#include <QWidget>

namespace vesk {

void setShown(QWidget& widget, bool shown)
{
    if (!shown)
        widget.hide();
    else if (widget.parentWidget())
        widget.show();
}

} // namespace vesk
