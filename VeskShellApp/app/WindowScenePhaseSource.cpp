#include "VeskShellApp/app/WindowScenePhaseSource.h"

#include <QEvent>
#include <QGuiApplication>

namespace vesk {

WindowScenePhaseSource::WindowScenePhaseSource(QWidget* window, QObject* parent)
    : ScenePhaseSource(parent), m_window(window), m_phase(currentPhase())
{
    window->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { update(); });
}

bool WindowScenePhaseSource::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate: update(); break;
    default: break;
    }
    return ScenePhaseSource::eventFilter(watched, event);
}

ScenePhase WindowScenePhaseSource::currentPhase() const
{
    if (!m_window || !m_window->isVisible() || m_window->isMinimized())
        return ScenePhase::background;
    return QGuiApplication::applicationState() == Qt::ApplicationActive ? ScenePhase::active : ScenePhase::inactive;
}

void WindowScenePhaseSource::update()
{
    const ScenePhase phase = currentPhase();
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged(phase);
}

} // namespace vesk
