#pragma once

#include "VeskShellCore/commands/CapabilityCommands.h"
#include "VeskShellCore/commands/CapabilityPermissionCommands.h"

namespace vesk {

// Everything a broker command runs: the permission commands, answered by the broker itself
// without asking anyone, and the capability commands. The dispatch has parsed and checked the
// arguments and applied the defaults; they arrive as the commands take them.
class BrokerOperations : public CapabilityPermissionCommands {
public:
    // The capability commands, on the desktop's libraries (X11, AT-SPI, QtGui, libical),
    // which a run maps only when one of them is called for.
    virtual CapabilityCommands& commands() = 0;
};

} // namespace vesk
