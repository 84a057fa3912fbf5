#include "ShellCircularProgress.h"

#include "VeskShellApp/ui/widgets/ShellProgressAccessibility.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vesk {

ShellCircularProgress::ShellCircularProgress(int side, QWidget* parent) : QWidget(parent)
{
    ShellProgressAccessibility::install();
    setFixedSize(side, side);
}

void ShellCircularProgress::setFraction(double fraction)
{
    const double kept = ShellProgressAccessibility::shownFraction(fraction);
    if (kept == m_fraction)
        return;
    m_fraction = kept;
    update();
}

void ShellCircularProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The platform's small ring scaled by 0.72 fills about this much of its frame.
    const qreal stroke = 2.5;
    const qreal diameter = std::min(width(), height()) * 0.72;
    const QRectF ring((width() - diameter) / 2, (height() - diameter) / 2, diameter, diameter);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ShellTheme::divider(), stroke));
    painter.drawEllipse(ring);
    if (m_fraction <= 0)
        return;
    QPen arc(ShellTheme::accent(), stroke);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Clockwise from twelve o'clock; Qt counts sixteenths of a degree, anticlockwise.
    painter.drawArc(ring, 90 * 16, -int(std::lround(m_fraction * 360 * 16)));
}

} // namespace vesk
