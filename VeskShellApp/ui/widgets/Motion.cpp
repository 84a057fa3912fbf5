#include "Motion.h"

#include <QGraphicsOpacityEffect>
#include <QPointF>
#include <QPropertyAnimation>
#include <QWidget>
#include <QVariantAnimation>

#include <utility>

namespace vesk {

namespace {

bool motionEnabled = true;

} // namespace

QEasingCurve Motion::quickEasing()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

void Motion::setEnabled(bool enabled)
{
    motionEnabled = enabled;
}

bool Motion::isEnabled()
{
    return motionEnabled;
}

void Motion::fadeIn(QWidget& widget)
{
    if (!motionEnabled)
        return;
    auto* effect = new QGraphicsOpacityEffect(&widget);
    effect->setOpacity(0);
    widget.setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(int(quickDuration.count()));
    animation->setEasingCurve(quickEasing());
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // The effect draws through an offscreen buffer: drop it once the fade is over.
    QObject::connect(animation, &QPropertyAnimation::finished, &widget,
                     [target = &widget] { target->setGraphicsEffect(nullptr); });
    animation->start();
}

QuickTween::QuickTween(qreal value, std::function<void()> onStep, QObject* parent)
    : QObject(parent),
      m_value(value),
      m_target(value),
      m_onStep(std::move(onStep)),
      m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(int(Motion::quickDuration.count()));
    m_animation->setEasingCurve(Motion::quickEasing());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_value = value.toReal();
        m_onStep();
    });
}

void QuickTween::setTarget(qreal target)
{
    if (target == m_target)
        return;
    m_target = target;
    m_animation->stop();
    if (!Motion::isEnabled()) {
        m_value = target;
        m_onStep();
        return;
    }
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->start();
}

} // namespace vesk
