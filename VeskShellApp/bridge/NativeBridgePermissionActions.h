#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"

#include <QCoro/QCoroTask>

namespace vesk {

// What the permission actions and the gates need of the bridge itself: each takes a report
// (or asks, or opens a pane), caches it and rewrites the state file.
class NativeBridgePermissionActions {
public:
    virtual ~NativeBridgePermissionActions() = default;

    virtual QCoro::Task<CapabilityStatusReport> statusAction() = 0;
    virtual QCoro::Task<CapabilityStatusReport> requestCapabilityAction(CapabilityKind kind) = 0;
    virtual QCoro::Task<CapabilityStatusReport> openSettingsAction(CapabilityKind kind) = 0;
    // Throws the refusal (codes 74 and 75) unless the fresh report says granted.
    virtual QCoro::Task<CapabilityStatusReport> ensureCapabilityGrantedForBackgroundOperation(CapabilityKind kind) = 0;
};

} // namespace vesk
