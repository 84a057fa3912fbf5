#pragma once

#include "VeskShellApp/ui/RootTransitionStage.h"
#include "VeskShellApp/viewmodel/ShellViewModelTypes.h"

namespace vesk {

// Covers the window while a sign-in step that blocks runs: the mark, a spinner and the
// progress texts. No controls; the root replaces it once the progress ends.
class AuthTransitionPage : public RootTransitionStage {
    Q_OBJECT

public:
    explicit AuthTransitionPage(const AuthProgressState& progress, QWidget* parent = nullptr);

    // Shows new progress in place.
    void setProgress(const AuthProgressState& progress);
};

} // namespace vesk
