#pragma once

#include <QEasingCurve>
#include <QObject>

#include <chrono>
#include <functional>

class QVariantAnimation;
class QWidget;

namespace vesk {

// The window's one animation: ease-out over 150 ms.
namespace Motion {

inline constexpr std::chrono::milliseconds quickDuration{150};
// Cubic Bézier (0,0)–(0.58,1).
QEasingCurve quickEasing();

// Off, every change lands at once (tests turn motion off).
void setEnabled(bool enabled);
bool isEnabled();

// Fades `widget` in from its backdrop with the quick curve; with motion off it simply shows.
void fadeIn(QWidget& widget);

} // namespace Motion

// A number that moves to each new target with Motion's quick curve, calling `onStep` after
// every step (a widget's update()).
class QuickTween : public QObject {
    Q_OBJECT

public:
    QuickTween(qreal value, std::function<void()> onStep, QObject* parent);

    qreal value() const { return m_value; }
    qreal target() const { return m_target; }
    void setTarget(qreal target);

private:
    qreal m_value;
    qreal m_target;
    std::function<void()> m_onStep;
    QVariantAnimation* m_animation;
};

} // namespace vesk
