#pragma once

#include <QObject>

namespace vesk {

// How present the window is: in front and active, on screen behind another application,
// or not on screen at all.
enum class ScenePhase {
    active,
    inactive,
    background,
};

// The window's scene phase and its changes: the application's state together with the
// window's visibility.
class ScenePhaseSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual ScenePhase phase() const = 0;

Q_SIGNALS:
    // Emitted after the phase changed, with the new one.
    void phaseChanged(vesk::ScenePhase phase);
};

} // namespace vesk
