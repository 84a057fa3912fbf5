/*
 * Paints a colored dot whose opacity follows a tweened strength from 0 (inactive) to 1 (active),
 * with an optional faded ring. setActive moves the tween's target, and each tween step repaints.
 */
#include "PresenceDot.h"

#include "VeskShellApp/ui/widgets/Motion.h"

#include <QPainter>

#include <cmath>

namespace vesk {

PresenceDot::PresenceDot(qreal size, QColor color, bool isActive, bool showsRing, QWidget* parent)
    : QWidget(parent),
      m_size(size),
      m_color(std::move(color)),
      m_active(isActive),
      m_showsRing(showsRing),
      m_strength(new QuickTween(
          isActive ? 1 : 0, [this] { update(); }, this))
{
    // The ring doubles the side, so with size 6 the widget is 12 pixels square: a ring of radius 5
    // with a 2-wide pen reaches 6 from the centre.
    const int side = int(std::ceil(showsRing ? 2 * size : size));
    setFixedSize(side, side);
}

void PresenceDot::setActive(bool active)
{
    m_active = active;
    m_strength->setTarget(active ? 1 : 0);
}

void PresenceDot::setColor(QColor color)
{
    if (color == m_color)
        return;
    m_color = std::move(color);
    update();
}

void PresenceDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const qreal strength = m_strength->value();
    if (m_showsRing && strength > 0) {
        // A 1-wide outline of the dot's circle, scaled by two about its centre.
        painter.setOpacity(0.35 * strength);
        painter.setPen(QPen(m_color, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, m_size - 1, m_size - 1);
    }
    // An inactive dot paints at 0.45 opacity and an active one at 1.0, with values in between
    // during the tween.
    painter.setOpacity(0.45 + 0.55 * strength);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(centre, m_size / 2, m_size / 2);
}

} // namespace vesk
