#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"

#include <QCoro/QCoroTask>

namespace vesk {

// The permission commands both programs answer for the runtime: a report of every capability,
// a request for one, one's settings pane, and the gate in front of the commands that need a
// permission. Each ends with a fresh report; where each program takes it and what it does with
// it (the bridge caches it and rewrites its state file) is its own.
class CapabilityPermissionCommands {
public:
    virtual ~CapabilityPermissionCommands() = default;

    // Never asks the user.
    virtual QCoro::Task<CapabilityStatusReport> statusReport() = 0;
    virtual QCoro::Task<CapabilityStatusReport> requestCapability(CapabilityKind kind) = 0;
    // Shows the kind's pane (nothing for a kind without one), then reports.
    virtual QCoro::Task<CapabilityStatusReport> openSettings(CapabilityKind kind) = 0;
    // Throws the refusal (codes 74 and 75) unless the report it takes says the kind is granted.
    virtual QCoro::Task<CapabilityStatusReport> ensureCapabilityGranted(CapabilityKind kind) = 0;
};

} // namespace vesk
