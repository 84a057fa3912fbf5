#pragma once

#include "VeskShellApp/ui/RootStageScaffold.h"

namespace vesk {

class PrimaryButton;
class ShellViewModelInterface;

// Shown when the first refresh brought no readiness report: the notices and "Try again",
// which runs the launch recovery again.
class RuntimeAttentionPage : public RootStageScaffold {
    Q_OBJECT

public:
    explicit RuntimeAttentionPage(ShellViewModelInterface& model, QWidget* parent = nullptr);

private:
    void refresh();

    ShellViewModelInterface& m_model;
    PrimaryButton* m_tryAgain;
};

} // namespace vesk
