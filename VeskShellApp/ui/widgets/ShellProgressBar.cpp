/*
 * A linear bar that stores the clamped fraction done and repaints only when that fraction changes.
 * Painting draws a pill-shaped track in the divider colour, then an accent pill whose width is
 * that fraction of the widget's width. The constructor installs the accessibility factory before
 * any interface for the bar can exist.
 */
#include "ShellProgressBar.h"

#include "VeskShellApp/ui/widgets/ShellProgressAccessibility.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"

#include <QPainter>


namespace vesk {

ShellProgressBar::ShellProgressBar(int thickness, QWidget* parent) : QWidget(parent), m_thickness(thickness)
{
    ShellProgressAccessibility::install();
    setFixedHeight(thickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ShellProgressBar::setProgress(double completed, double total)
{
    // For example, 3 of 4 gives 0.75. A total of 0, a negative total or a NaN total gives 0, so
    // nothing is divided by zero.
    const double fraction = total > 0 ? ShellProgressAccessibility::shownFraction(completed / total) : 0.0;
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    update();
}

QSize ShellProgressBar::sizeHint() const
{
    return QSize(160, m_thickness);
}

void ShellProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    painter.setBrush(ShellTheme::divider());
    painter.drawRoundedRect(rect(), radius, radius);
    // With nothing done the accent is skipped, so no rounded sliver shows at the left end.
    if (m_fraction <= 0)
        return;
    painter.setBrush(ShellTheme::accent());
    painter.drawRoundedRect(QRectF(0, 0, width() * m_fraction, height()), radius, radius);
}

} // namespace vesk
