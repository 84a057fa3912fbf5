#include "VeskShellApp/app/ShellContentFactory.h"

namespace vesk {

ShellContent* makeShellContent(ShellViewModelInterface&, ShellAppUpdating*, ScenePhaseSource&, ShellShortcutActions&)
{
    // The dashboard's root view is not built yet: the window shows no content, and links are
    // handled as soon as it is on screen.
    return nullptr;
}

} // namespace vesk
