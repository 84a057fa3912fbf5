#pragma once

#include "VeskShellApp/bridge/NativeBridgeRequest.h"
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/commands/CapabilityCommands.h"
#include "VeskShellCore/commands/CapabilityPermissionCommands.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QStringList>

namespace vesk {

// Turns a decoded request into the bytes of its success response: the action's required
// fields in order, then its permission gate, then its one operation. Nothing happens before
// the fields are checked: a request that lacks one takes no report, asks nobody and writes
// no state.
class NativeBridgeDispatcher {
public:
    static constexpr const char* errorDomain = "VeskShellApp";

    NativeBridgeDispatcher(CapabilityPermissionCommands& permissions, CapabilityCommands& operations);

    // Throws the dispatcher's own PlatformError (code 64), a gate's refusal or the
    // operation's error unchanged.
    QCoro::Task<QByteArray> handle(NativeBridgeRequest request);

    // Every action name, in the table's order.
    static QStringList actionNames();

    static PlatformError bridgeError(qint64 code, const QString& description);

private:
    CapabilityPermissionCommands& m_permissions;
    CapabilityCommands& m_operations;
};

} // namespace vesk
