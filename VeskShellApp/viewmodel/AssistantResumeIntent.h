#pragma once

#include "VeskShellCore/auth/VeskAuthSessionRecords.h"
#include "VeskShellCore/runtime/records/AppUpdateActivationRecord.h"
#include "VeskShellCore/runtime/records/PackagedServiceStatus.h"

#include <optional>

namespace vesk {

// What the assistant is to be brought back to after a sign-in. Unlike the stored form, a
// running assistant does not imply an installed one here: an update's record is taken as it
// stands.
struct AssistantResumeIntent {
    bool wasInstalled = false;
    bool wasRunning = false;

    friend bool operator==(const AssistantResumeIntent&, const AssistantResumeIntent&) = default;
};

// Whether the status shows an assistant that a sign-in or sign-out must stop first. A
// status read after a stop may still carry the old process id, so `countProcessID` says
// whether that counts.
bool assistantIsActive(const PackagedServiceStatus& status, bool countProcessID = true);

// The intent a sign-out records, first rule that applies: the stored sign-out's own, the
// pending update's, the stored desired state, the status as it is.
VeskAuthAssistantResumeIntent
resolveSignOutResumeIntent(const PackagedServiceStatus& currentServiceStatus,
                           const std::optional<VeskAuthSignOutTransaction>& transaction,
                           const std::optional<AppUpdateActivationRecord>& pendingUpdate,
                           const std::optional<VeskAuthAssistantResumeIntent>& desiredState);

// The intent a sign-in plans from when nothing was requested: the pending update's record,
// else the status's flags (absent counts as false).
AssistantResumeIntent resolveAssistantResumeIntent(std::optional<bool> serviceInstalled,
                                                   std::optional<bool> serviceRunning,
                                                   const std::optional<AppUpdateActivationRecord>& pendingUpdate);

} // namespace vesk
