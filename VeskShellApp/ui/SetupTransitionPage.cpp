/*
 * Shows setup activation progress on a transition stage, with a progress bar as the stage's
 * indicator. Each setProgress sends the completed and total unit counts to the bar, and the
 * progress title and detail to the stage's texts.
 */
#include "SetupTransitionPage.h"

#include "VeskShellApp/ui/widgets/ShellProgressBar.h"

namespace vesk {

// The bar is created here so that the private constructor can both hand it to the base as the
// indicator and keep it in m_bar.
SetupTransitionPage::SetupTransitionPage(const SetupActivationProgressState& progress, QWidget* parent)
    : SetupTransitionPage(progress, new ShellProgressBar, parent)
{}

SetupTransitionPage::SetupTransitionPage(const SetupActivationProgressState& progress, ShellProgressBar* bar,
                                         QWidget* parent)
    : RootTransitionStage(bar, parent), m_bar(bar)
{
    m_bar->setMaximumWidth(320);
    // The initial progress shows at once, through the same path later updates use.
    setProgress(progress);
}

void SetupTransitionPage::setProgress(const SetupActivationProgressState& progress)
{
    m_bar->setProgress(progress.completedUnitCount, progress.totalUnitCount);
    showTexts(progress.title, progress.detail);
}

double SetupTransitionPage::fraction() const
{
    return m_bar->fraction();
}

} // namespace vesk
