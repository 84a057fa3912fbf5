#include "Motion.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointF>
#include <QVariantAnimation>
#include <QWidget>

#include <utility>

namespace vesk {

namespace {

bool motionEnabled = true;

// What shows behind `widget`: the background of the nearest widget that fills its own.
QColor backdrop(const QWidget& widget)
{
    for (const QWidget* under = &widget; under; under = under->parentWidget()) {
        if (under->autoFillBackground() || under->isWindow())
            return under->palette().color(under->backgroundRole());
    }
    return widget.palette().color(QPalette::Window);
}

// A widget fades in as its backdrop, drawn over it, fades out: the same picture. The cover is
// painted only where the widget shows, so a fade costs the visible area however tall the
// widget is; an opacity effect draws the whole widget offscreen on every frame, and froze the
// window for seconds over a section of hundreds of rows. The cover is the widget's sibling:
// a child of the widget would be taken into containers (a splitter makes a pane of each).
class FadeCover final : public QWidget {
public:
    explicit FadeCover(QWidget& target) : QWidget(target.parentWidget())
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(target.geometry());
        setVisible(target.isVisible());
        target.installEventFilter(this);
        connect(&target, &QObject::destroyed, this, &QObject::deleteLater);
    }

    void setOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* target = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize: setGeometry(target->geometry()); break;
        case QEvent::Show:
            setGeometry(target->geometry());
            show();
            break;
        // A widget taken away during its fade leaves no cover behind.
        case QEvent::Hide: deleteLater(); break;
        default: break;
        }
        return false;
    }

    void paintEvent(QPaintEvent* event) override
    {
        QColor color = backdrop(*parentWidget());
        color.setAlphaF(color.alphaF() * m_opacity);
        QPainter(this).fillRect(event->rect(), color);
    }

private:
    qreal m_opacity = 1;
};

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
    if (!motionEnabled || !widget.parentWidget())
        return;
    auto* cover = new FadeCover(widget);
    auto* animation = new QVariantAnimation(cover);
    animation->setDuration(int(quickDuration.count()));
    animation->setEasingCurve(quickEasing());
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, cover,
                     [cover](const QVariant& opacity) { cover->setOpacity(opacity.toReal()); });
    QObject::connect(animation, &QVariantAnimation::finished, cover, &QObject::deleteLater);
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
