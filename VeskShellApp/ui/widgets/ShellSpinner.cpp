/*
 * An endless animation counts from 0 to 12 every second. Each whole step becomes the phase, and
 * the widget repaints only when the phase changes, about twelve times per turn. Painting rotates
 * twelve short strokes around the centre, and each stroke fades the further it lags behind the
 * phase. Showing starts the animation when Motion allows it, and hiding stops it.
 */
#include "ShellSpinner.h"

#include "VeskShellApp/ui/widgets/Motion.h"

#include <QPainter>
#include <QVariantAnimation>

namespace vesk {

namespace {

constexpr int spokes = 12;
constexpr int side = 16;

} // namespace

ShellSpinner::ShellSpinner(ShellForeground tint, QWidget* parent)
    : QWidget(parent), m_tint(tint), m_animation(new QVariantAnimation(this))
{
    setFixedSize(side, side);
    m_animation->setStartValue(0);
    m_animation->setEndValue(spokes);
    m_animation->setDuration(1000);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The end value 12 is reached at the end of each loop, and % spokes maps it to 0.
        const int phase = value.toInt() % spokes;
        if (phase != m_phase) {
            m_phase = phase;
            update();
        }
    });
}

QSize ShellSpinner::sizeHint() const
{
    return QSize(side, side);
}

bool ShellSpinner::isSpinning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void ShellSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor tint = ShellTheme::foreground(m_tint);
    for (int spoke = 0; spoke < spokes; ++spoke) {
        // The leading spoke is solid and the ones behind it fade.
        const int age = (m_phase - spoke + spokes) % spokes;
        QColor color = tint;
        color.setAlphaF(1.0 - 0.75 * age / (spokes - 1));
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * spoke / spokes);
        // Each stroke runs from 22 to 44 percent of the side out from the centre, 3.52 to 7.04
        // pixels at side 16.
        painter.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.44));
        painter.restore();
    }
}

void ShellSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // With motion off the animation never starts, so the spinner paints its still phase-0 frame.
    if (Motion::isEnabled())
        m_animation->start();
}

void ShellSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_animation->stop();
}

} // namespace vesk
