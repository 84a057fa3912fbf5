#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"
#include "VeskShellCore/commands/CapabilityCommands.h"

#include <QCoro/QCoroTask>

namespace vesk {

// Everything a broker command runs: the permission calls of the broker itself and the
// capability commands. The dispatch has parsed and checked the arguments and applied the
// defaults; they arrive as the commands take them.
class BrokerOperations {
public:
    virtual ~BrokerOperations() = default;

    // Never fails and never asks the user.
    virtual QCoro::Task<CapabilityStatusReport> capabilityReport() = 0;
    virtual QCoro::Task<CapabilityStatusReport> requestCapability(CapabilityKind kind) = 0;
    // Throws (codes 74 and 75) unless the kind is granted after a request.
    virtual QCoro::Task<void> ensureCapabilityGranted(CapabilityKind kind) = 0;
    // Starts the pane's opener and returns without waiting for it.
    virtual void openSystemSettings(CapabilityKind kind) = 0;

    // The capability commands, on the desktop's libraries (X11, AT-SPI, QtGui, libical),
    // which a run maps only when one of them is called for.
    virtual CapabilityCommands& commands() = 0;
};

} // namespace vesk
