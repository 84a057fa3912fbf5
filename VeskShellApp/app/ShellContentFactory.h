#pragma once

#include "VeskShellApp/ui/ScenePhaseSource.h"
#include "VeskShellApp/ui/ShellContent.h"
#include "VeskShellApp/ui/ShellShortcutActions.h"
#include "VeskShellApp/update/ShellAppUpdating.h"
#include "VeskShellApp/viewmodel/ShellCapabilityManaging.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"

namespace vesk {

// The one place that decides what the main window shows. The window takes
// ownership.
ShellContent* makeShellContent(ShellViewModelInterface& model, ShellAppUpdating* appUpdater,
                               ScenePhaseSource& scenePhase, ShellShortcutActions& shortcuts,
                               ShellCapabilityManaging& capabilities);

} // namespace vesk
