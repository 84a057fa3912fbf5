#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"

#include <QCoro/QCoroTask>

namespace vesk {

// The application's permission manager as the view model and the capability bridge see it.
// Main thread only: the bridge posts every call there and awaits it.
class ShellCapabilityManaging {
public:
    virtual ~ShellCapabilityManaging() = default;

    // A fresh report of every capability, taken without prompting; never fails.
    virtual QCoro::Task<CapabilityStatusReport> statusReport() = 0;

    // Asks for one permission in the way its kind allows (a prompt, or the Privacy window on
    // its pane), then answers with a fresh report of every capability; never fails.
    virtual QCoro::Task<CapabilityStatusReport> request(CapabilityKind kind) = 0;

    // Shows the kind's privacy pane; nothing for a kind without one.
    virtual void openSystemSettings(CapabilityKind kind) = 0;
};

} // namespace vesk
