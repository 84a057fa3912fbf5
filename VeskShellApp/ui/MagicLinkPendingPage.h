#pragma once

#include "VeskShellApp/ui/RootStageScaffold.h"

class QPushButton;

namespace vesk {

class PrimaryButton;
class ShellLabel;
class ShellViewModelInterface;

// Waiting for the sign-in link, or for a saved verified sign-in to be finished: the texts
// follow `hasPendingAuthRecovery`. Only errors show here, never the "Updated" notice.
class MagicLinkPendingPage : public RootStageScaffold {
    Q_OBJECT

public:
    explicit MagicLinkPendingPage(ShellViewModelInterface& model, QWidget* parent = nullptr);

private:
    void refresh();

    ShellViewModelInterface& m_model;
    ShellLabel* m_firstLine;
    ShellLabel* m_secondLine;
    QPushButton* m_differentEmail;
    PrimaryButton* m_primary;
};

} // namespace vesk
