#pragma once

#include "VeskShellApp/ui/ShellShortcutActions.h"
#include "VeskShellApp/update/ShellAppUpdating.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"

#include <QAction>
#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include <functional>

namespace vesk {

// The menu bar's two menus. "Vesk": "About Vesk", "Check for Updates…", "Quit
// Vesk". "Assistant": the lifecycle entry the assistant's state offers, the
// three "Show" entries and sign-out. Every title, visible entry and enabled
// state follows the view model's and the update driver's changes; the actions
// start tasks and never wait for them.
class ShellMenuCommands final : public QObject {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> about;
        std::function<void()> quit;
    };

    // `updater` is read at each use; none counts as a driver that is not
    // configured.
    ShellMenuCommands(QMenuBar& menuBar, ShellViewModelInterface& model, std::function<ShellAppUpdating*()> updater,
                      ShellShortcutActions& shortcuts, Actions actions, QObject* parent = nullptr);

    QMenu* applicationMenu() const { return m_applicationMenu; }
    QMenu* assistantMenu() const { return m_assistantMenu; }
    QAction* checkForUpdates() const { return m_checkForUpdates; }

    // Follows a driver made after the menus.
    void watchUpdater(ShellAppUpdating* updater);

private:
    void followState();
    void checkForUpdatesTriggered();

    QPointer<ShellViewModelInterface> m_model;
    std::function<ShellAppUpdating*()> m_updater;
    QMenu* m_applicationMenu;
    QMenu* m_assistantMenu;
    QAction* m_checkForUpdates;
    QAction* m_unavailable;
    QAction* m_install;
    QAction* m_restart;
    QAction* m_stop;
    QAction* m_start;
    QAction* m_signOut;
};

} // namespace vesk
