#pragma once

#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"

#include <QAction>
#include <QObject>
#include <QPointer>

namespace vesk {

// The Assistant menu's entries that have keyboard shortcuts, one action each for the whole
// window: the menu bar and any menu of the content show these same actions, since two
// actions with one shortcut in a window are ambiguous and neither fires. Each follows the
// view model's changes, so a hidden or disabled entry's shortcut does nothing.
class ShellShortcutActions final : public QObject {
    Q_OBJECT

public:
    explicit ShellShortcutActions(ShellViewModelInterface& model, QObject* parent = nullptr);

    // "Restart Assistant" (Ctrl+Shift+R): shown while the assistant runs, enabled while its
    // lifecycle controls are.
    QAction* restartAssistant() const { return m_restart; }
    // "Show Permissions" (Ctrl+Shift+P) and "Show Memories" (Ctrl+Shift+M): always there;
    // they select the dashboard section and leave the window as it is.
    QAction* showPermissions() const { return m_showPermissions; }
    QAction* showMemories() const { return m_showMemories; }

private:
    void followModel();

    QPointer<ShellViewModelInterface> m_model;
    QAction* m_restart;
    QAction* m_showPermissions;
    QAction* m_showMemories;
};

} // namespace vesk
