#pragma once

#include "VeskShellApp/app/ShellApplicationDelegate.h"
#include "VeskShellApp/app/ShellIncomingURLRouter.h"
#include "VeskShellApp/app/ShellMainWindow.h"
#include "VeskShellApp/app/ShellMenuCommands.h"
#include "VeskShellApp/app/WindowScenePhaseSource.h"
#include "VeskShellApp/bridge/NativeBridgeServices.h"
#include "VeskShellApp/ui/ShellShortcutActions.h"
#include "VeskShellApp/update/ShellAppUpdater.h"
#include "VeskShellApp/viewmodel/ShellViewModel.h"

#include <QObject>

#include <memory>

namespace vesk {

// The application: the view model and the update driver for the life of the
// process, the delegate, the one window with its content and menus, and the
// router that takes every link to the view model once the content is on screen.
// Main thread only; made once, after the single-instance check decided that
// this launch serves.
class VeskShellApplication final : public QObject {
    Q_OBJECT

public:
    explicit VeskShellApplication(QObject* parent = nullptr);
    ~VeskShellApplication() override;

    // Shows the window, finishes the launch and opens the command line's links.
    void launch(const QStringList& urls);
    // After the event loop ended: lets a runtime command in flight be recorded, so that a quit
    // in the middle of a stop or a sign-out loses no step the runtime confirmed, then waits for
    // the work running on threads of its own (runtime commands, probes) to end; ten seconds at
    // most for both. False when some of that work still runs: it uses objects that the
    // process's end destroys, so the caller must end the process without destroying them.
    bool finishForQuit();

    ShellApplicationDelegate& delegate() { return *m_delegate; }
    ShellMainWindow& window() { return *m_window; }
    ShellViewModel& model() { return *m_model; }
    // Made on first use, once.
    ShellAppUpdater& appUpdater();

private:
    // Each link in a task of its own; the view model handles it inside a service
    // transaction.
    void handleURL(const QString& url);
    void showAbout();

    std::unique_ptr<NativeBridgeServices> m_services;
    std::shared_ptr<VeskAuthSessionStore> m_sessionStore;
    VeskServiceTransactionGate m_gate;
    std::unique_ptr<ShellViewModel> m_model;
    std::unique_ptr<ShellAppUpdater> m_appUpdater;
    ShellIncomingURLRouter m_router;
    std::unique_ptr<ShellMainWindow> m_window;
    ShellApplicationDelegate* m_delegate;
    WindowScenePhaseSource* m_scenePhase;
    ShellShortcutActions* m_shortcuts;
    ShellMenuCommands* m_menus;
};

} // namespace vesk
