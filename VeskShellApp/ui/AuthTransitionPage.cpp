/*
 * Builds the sign-in progress cover over a spinner stage and forwards each progress title and
 * detail to the stage's texts.
 */
#include "AuthTransitionPage.h"

#include "VeskShellApp/ui/widgets/ShellSpinner.h"

namespace vesk {

AuthTransitionPage::AuthTransitionPage(const AuthProgressState& progress, QWidget* parent)
    : RootTransitionStage(new ShellSpinner, parent)
{
    setProgress(progress);
}

void AuthTransitionPage::setProgress(const AuthProgressState& progress)
{
    showTexts(progress.title, progress.detail);
}

} // namespace vesk
