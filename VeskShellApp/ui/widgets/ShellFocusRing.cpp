/*
 * Draws the focus ring as a stroked rounded rectangle whose stroke lies wholly inside the given
 * shape.
 */
#include "VeskShellApp/ui/widgets/ShellFocusRing.h"

#include "VeskShellApp/ui/widgets/ShellTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace vesk {

namespace {

constexpr qreal ringWidth = 2;

} // namespace

bool ShellFocusRing::shows(const QWidget& control)
{
    return control.hasFocus() && control.focusPolicy() != Qt::NoFocus;
}

void ShellFocusRing::paint(QPainter& painter, const QRectF& shape, qreal radius)
{
    const qreal inset = ringWidth / 2;
    QPainterPath ring;
    // The shape is inset by half the 2-pixel pen so that the stroke's outer edge meets it; the
    // radius shrinks by the same 1 pixel so the corners stay parallel.
    ring.addRoundedRect(shape.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ShellTheme::focusRing(), ringWidth));
    painter.drawPath(ring);
    painter.restore();
}

} // namespace vesk
