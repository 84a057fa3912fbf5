#include "VeskShellApp/app/ShellContentFactory.h"

#include "VeskShellApp/ui/ContentView.h"

namespace vesk {

ShellContent* makeShellContent(ShellViewModelInterface& model, ShellAppUpdating* appUpdater,
                               ScenePhaseSource& scenePhase, ShellShortcutActions& shortcuts,
                               ShellCapabilityManaging& capabilities)
{
    return new ContentView(model, appUpdater, scenePhase, shortcuts, capabilities);
}

} // namespace vesk
