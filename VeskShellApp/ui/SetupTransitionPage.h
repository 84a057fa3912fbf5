#pragma once

#include "VeskShellApp/ui/RootTransitionStage.h"
#include "VeskShellApp/viewmodel/ShellViewModelTypes.h"

namespace vesk {

class ShellProgressBar;

// Covers the window while the setup activation runs: the mark, a bar of the completed
// units and the progress texts. No controls; the root replaces it once the progress ends.
class SetupTransitionPage : public RootTransitionStage {
    Q_OBJECT

public:
    explicit SetupTransitionPage(const SetupActivationProgressState& progress, QWidget* parent = nullptr);

    // Shows new progress in place.
    void setProgress(const SetupActivationProgressState& progress);
    double fraction() const;

private:
    SetupTransitionPage(const SetupActivationProgressState& progress, ShellProgressBar* bar, QWidget* parent);

    ShellProgressBar* m_bar;
};

} // namespace vesk
