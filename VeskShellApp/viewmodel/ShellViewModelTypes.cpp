/*
 * Maps a stored step number back to its step by scanning all four; unknown numbers give none.
 */
#include "VeskShellApp/viewmodel/ShellViewModelTypes.h"

namespace vesk {

std::optional<OnboardingFlowStep> onboardingFlowStepFromRawValue(int rawValue)
{
    for (const OnboardingFlowStep step : allOnboardingFlowSteps) {
        if (int(step) == rawValue)
            return step;
    }
    return std::nullopt;
}

} // namespace vesk
