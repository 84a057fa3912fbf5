#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"

#include <QCoro/QCoroTask>

namespace vesk {

// The permission manager as the bridge uses it. Lives on the GUI thread; the bridge posts
// every call there and awaits it. None of them fails.
class NativeBridgePermissionManager {
public:
    virtual ~NativeBridgePermissionManager() = default;

    // A fresh report of every capability, without asking anyone.
    virtual QCoro::Task<CapabilityStatusReport> statusReport() = 0;
    // Asks for the kind where it can still be asked, then a fresh report.
    virtual QCoro::Task<CapabilityStatusReport> request(CapabilityKind kind) = 0;
    // Shows the kind's privacy pane; nothing for a kind without one.
    virtual void openSystemSettings(CapabilityKind kind) = 0;
};

} // namespace vesk
