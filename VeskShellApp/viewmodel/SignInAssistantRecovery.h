#pragma once

// How a sign-in carries the background assistant across the change of credentials: the
// plan made once per completion, the stop and initialisation before the redeem, and the
// restoration afterwards. The runtime operations come in as functions, so the view model
// binds them to its own collaborators and tests to scripted ones.

#include "VeskShellApp/viewmodel/AssistantResumeIntent.h"
#include "VeskShellApp/viewmodel/ShellViewModelTypes.h"
#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/update/AppUpdateActivationOutcome.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace vesk {

struct SignInAssistantRecoveryPlan {
    AssistantResumeIntent resumeIntent;
    // The update record that was pending when the completion started.
    std::optional<AppUpdateActivationRecord> pendingUpdate;
    // The status the plan was made from, fetched or cached.
    std::optional<PackagedServiceStatus> observedServiceStatus;

    friend bool operator==(const SignInAssistantRecoveryPlan&, const SignInAssistantRecoveryPlan&) = default;
};

class SignInAssistantRecoveryError : public Error {
public:
    enum class Kind {
        missingUpdateCoordinator,
        serviceStateUnavailable,
        serviceStillActive,
        updateNotCompleted,
        updateRelaunchPending,
    };

    explicit SignInAssistantRecoveryError(Kind kind);

    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

using SignInServiceStatusFetch = std::function<QCoro::Task<PackagedServiceStatus>()>;
using SignInStep = std::function<QCoro::Task<void>()>;
using SignInUpdateRecovery = std::function<QCoro::Task<AppUpdateActivationOutcome>(AppUpdateActivationRecord)>;

// True when the pending update was handed to the update framework and this build is still
// its source: the relaunch must come first.
bool appUpdateRequiresRelaunchBeforeSignIn(const std::optional<AppUpdateActivationRecord>& pendingUpdate,
                                           const AppUpdateReleaseIdentity& currentIdentity);

// Reads the status (the cached one stands in when the read fails) and decides what the
// assistant is to be brought back to. Fails with the read's error when nothing is cached.
QCoro::Task<SignInAssistantRecoveryPlan> prepareSignInAssistantRecovery(
    std::optional<PackagedServiceStatus> cachedServiceStatus, std::optional<AppUpdateActivationRecord> pendingUpdate,
    std::optional<AssistantResumeIntent> requestedResumeIntent, SignInServiceStatusFetch fetchServiceStatus);

// Stops an active assistant (failing when it is still active afterwards) and initialises
// the runtime; returns the status to publish.
QCoro::Task<PackagedServiceStatus> prepareSignInProductState(SignInAssistantRecoveryPlan plan,
                                                             SignInServiceStatusFetch stopAssistant,
                                                             SignInStep initialize);

// Brings the assistant back as planned, through the pending update's recovery when there
// is one; returns what was done.
QCoro::Task<ServiceResumeAction> restoreAssistantAfterSignIn(SignInAssistantRecoveryPlan plan,
                                                             SignInStep restartRunningAssistant,
                                                             SignInUpdateRecovery recoverPendingUpdate);

} // namespace vesk
