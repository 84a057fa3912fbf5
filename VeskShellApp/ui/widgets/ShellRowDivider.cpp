/*
 * A horizontally expanding line, fixed at one pixel tall, painted as a fill of the theme's divider
 * colour at 40 percent opacity.
 */
#include "ShellRowDivider.h"

#include "VeskShellApp/ui/widgets/ShellTheme.h"

#include <QPainter>

namespace vesk {

ShellRowDivider::ShellRowDivider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ShellRowDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(0.4);
    painter.fillRect(rect(), ShellTheme::divider());
}

} // namespace vesk
