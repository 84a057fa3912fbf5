#pragma once

// The small values the view model publishes and its views switch on.

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/base/Json.h"

#include <QString>

#include <array>
#include <optional>

namespace vesk {

// The dashboard's sections; each wire text is also the title shown.
enum class ShellSection {
    overview,
    permissions,
    telegram,
    onboarding,
    memories,
};

template <>
struct EnumStrings<ShellSection> {
    static constexpr std::string_view typeName = "ShellSection";
    static constexpr std::array<std::pair<ShellSection, std::string_view>, 5> entries{{
        {ShellSection::overview, "Home"},
        {ShellSection::permissions, "Permissions"},
        {ShellSection::telegram, "Telegram"},
        {ShellSection::onboarding, "Setup"},
        {ShellSection::memories, "Memories"},
    }};
};

// The page the window shows.
enum class ShellRootRoute {
    loading,
    needsAttention,
    signedOut,
    magicLinkPending,
    onboarding,
    dashboard,
};

// The lifecycle command running on the background assistant.
enum class AssistantActivityKind {
    installing,
    starting,
    stopping,
    restarting,
    removing,
};

enum class AuthProgressPresentation {
    inlined,  // inside the current page ("inline" is taken by the language)
    blocking, // a page of its own
};

struct AuthProgressState {
    QString title;
    QString detail;
    AuthProgressPresentation presentation = AuthProgressPresentation::inlined;

    friend bool operator==(const AuthProgressState&, const AuthProgressState&) = default;
};

struct SetupActivationProgressState {
    QString title;
    QString detail;
    double completedUnitCount = 0;
    double totalUnitCount = 0;

    friend bool operator==(const SetupActivationProgressState&, const SetupActivationProgressState&) = default;
};

// The setup flow's steps; the numbers are their identities.
enum class OnboardingFlowStep {
    about = 0,
    telegram = 1,
    preferences = 2,
    activate = 3,
};

inline constexpr std::array<OnboardingFlowStep, 4> allOnboardingFlowSteps{
    OnboardingFlowStep::about, OnboardingFlowStep::telegram, OnboardingFlowStep::preferences,
    OnboardingFlowStep::activate};

// The steps the setup flow visits, in order.
inline constexpr std::array<OnboardingFlowStep, 2> onboardingFlowSteps{OnboardingFlowStep::telegram,
                                                                       OnboardingFlowStep::activate};

// None for a number that names no step.
std::optional<OnboardingFlowStep> onboardingFlowStepFromRawValue(int rawValue);

// The repair the Home page's assistant card offers.
enum class AssistantRecoveryAction {
    install,
    start,
    retryUpdate,
    checkStatus,
};

// What the Assistant menu is built from.
enum class AssistantCommandState {
    unavailable,
    notInstalled,
    running,
    stopped,
};

// What an operation did to the background assistant.
enum class ServiceResumeAction {
    none,
    remainedStopped,
    started,
    restarted,
    installedAndStarted,
};

// A failure that reaches the user as the fixed sentence it carries.
class ShellUserFacingError : public Error {
public:
    explicit ShellUserFacingError(QString message) : Error(std::move(message)) {}
};

} // namespace vesk
