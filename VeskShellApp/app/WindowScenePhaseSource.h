#pragma once

#include "VeskShellApp/ui/ScenePhaseSource.h"

#include <QPointer>
#include <QWidget>

namespace vesk {

// The scene phase of one top-level window: background while it is hidden or minimised,
// otherwise active while the application is, else inactive.
class WindowScenePhaseSource final : public ScenePhaseSource {
    Q_OBJECT

public:
    explicit WindowScenePhaseSource(QWidget* window, QObject* parent = nullptr);

    ScenePhase phase() const override { return m_phase; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScenePhase currentPhase() const;
    void update();

    QPointer<QWidget> m_window;
    ScenePhase m_phase;
};

} // namespace vesk
