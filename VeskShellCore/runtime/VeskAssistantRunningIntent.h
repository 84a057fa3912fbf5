#pragma once

#include "VeskShellCore/runtime/records/PackagedServiceStatus.h"

#include <optional>

namespace vesk::VeskAssistantRunningIntent {

// Whether the background assistant ought to be running. A durable answer recorded earlier
// (the desired state, or an update's record) wins; otherwise the service status decides:
// running, loaded or a live daemon means yes, not installed means no, and an installed,
// stopped assistant follows its enabled flag (yes when the status does not say).
bool resolve(const PackagedServiceStatus& serviceStatus, std::optional<bool> durableWasRunning);

} // namespace vesk::VeskAssistantRunningIntent
