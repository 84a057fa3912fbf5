#pragma once

#include "VeskShellApp/ui/ScenePhaseSource.h"

namespace vesk::testing {

// A scene phase the test sets; each change is announced as the window's would be.
class FakeScenePhaseSource final : public ScenePhaseSource {
    Q_OBJECT

public:
    explicit FakeScenePhaseSource(ScenePhase phase = ScenePhase::active) : m_phase(phase) {}

    ScenePhase phase() const override { return m_phase; }
    void setPhase(ScenePhase phase)
    {
        if (phase == m_phase)
            return;
        m_phase = phase;
        Q_EMIT phaseChanged(phase);
    }

private:
    ScenePhase m_phase;
};

} // namespace vesk::testing
