#pragma once

#include "VeskShellApp/bridge/NativeBridgeServices.h"

namespace vesk {

// The windows of ours that the capability services show: the consent dialog and the Privacy
// settings window.
NativeBridgeServices::Windows shellBridgeWindows();

} // namespace vesk
