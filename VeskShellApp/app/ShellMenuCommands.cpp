/*
 * Builds the two menus and keeps their entries in step with the view model and the update driver:
 * followState recomputes every visibility and enabled flag it manages on each change signal, and
 * again just before an action runs. Assistant commands are member-function pointers wrapped in
 * tasks that first check the model still exists. The driver is fetched through a function at each
 * use, so one created later is picked up once watchUpdater connects it.
 */
#include "VeskShellApp/app/ShellMenuCommands.h"

#include "VeskShellCore/base/UnstructuredTask.h"

#include <QKeySequence>
#include <QMenu>

namespace vesk {

namespace {

using ModelPointer = QPointer<ShellViewModelInterface>;
using Command = QCoro::Task<void> (ShellViewModelInterface::*)();

// Calls the given member function on the model, for example &ShellViewModelInterface::stopService;
// does nothing once the model is gone.
QCoro::Task<void> runCommand(CancelToken, ModelPointer model, Command command)
{
    if (model)
        co_await std::invoke(command, *model);
}

// Requests a release-state refresh with the flag true; used only when no configured driver handles
// the check.
QCoro::Task<void> checkRelease(CancelToken, ModelPointer model)
{
    if (model)
        co_await model->refreshAppReleaseState(true);
}

} // namespace

ShellMenuCommands::ShellMenuCommands(QMenuBar& menuBar, ShellViewModelInterface& model,
                                     std::function<ShellAppUpdating*()> updater, ShellShortcutActions& shortcuts,
                                     Actions actions, QObject* parent)
    : QObject(parent), m_model(&model), m_updater(std::move(updater))
{
    m_applicationMenu = menuBar.addMenu(QStringLiteral("Vesk"));
    m_applicationMenu->addAction(QStringLiteral("About Vesk"), this, std::move(actions.about));
    m_checkForUpdates = m_applicationMenu->addAction(QStringLiteral("Check for Updates…"), this,
                                                     &ShellMenuCommands::checkForUpdatesTriggered);
    m_applicationMenu->addSeparator();
    QAction* quit = m_applicationMenu->addAction(QStringLiteral("Quit Vesk"), this, std::move(actions.quit));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    m_assistantMenu = menuBar.addMenu(QStringLiteral("Assistant"));
    // Each entry made here runs its operation only if it is still visible and enabled after
    // followState, so a click on an entry made stale by a state change does nothing.
    const auto command = [this](const QString& text, Command operation) {
        QAction* action = m_assistantMenu->addAction(text);
        connect(action, &QAction::triggered, this, [this, action, operation] {
            // A change made in this same turn may not have reached the menu yet.
            followState();
            if (m_model && action->isVisible() && action->isEnabled())
                startTask(&runCommand, m_model, operation);
        });
        return action;
    };
    m_unavailable = m_assistantMenu->addAction(QStringLiteral("Assistant status unavailable"));
    m_unavailable->setEnabled(false);
    m_install = command(QStringLiteral("Install Assistant"), &ShellViewModelInterface::installLaunchAgent);
    // The restart action comes from the shortcut set and is added as it is; followState never sets
    // its visibility or enabled state.
    m_restart = shortcuts.restartAssistant();
    m_assistantMenu->addAction(m_restart);
    m_stop = command(QStringLiteral("Stop Assistant"), &ShellViewModelInterface::stopService);
    m_start = command(QStringLiteral("Start Assistant"), &ShellViewModelInterface::startService);
    m_assistantMenu->addSeparator();
    m_assistantMenu->addAction(shortcuts.showPermissions());
    m_assistantMenu->addAction(QStringLiteral("Show Telegram"), this, [this] {
        if (m_model)
            m_model->setSelectedSection(ShellSection::telegram);
    });
    m_assistantMenu->addAction(shortcuts.showMemories());
    m_assistantMenu->addSeparator();
    m_signOut = command(QStringLiteral("Sign Out on This Mac"), &ShellViewModelInterface::signOut);

    connect(&model, &ShellViewModelInterface::changed, this, &ShellMenuCommands::followState);
    watchUpdater(m_updater());
    followState();
}

void ShellMenuCommands::watchUpdater(ShellAppUpdating* updater)
{
    if (!updater)
        return;
    // UniqueConnection makes a repeated watchUpdater call for the same driver harmless, since each
    // signal stays connected only once.
    for (const auto signal : {&ShellAppUpdating::isConfiguredChanged, &ShellAppUpdating::canCheckForUpdatesChanged,
                              &ShellAppUpdating::lifecycleChanged})
        connect(updater, signal, this, &ShellMenuCommands::followState, Qt::UniqueConnection);
    followState();
}

void ShellMenuCommands::followState()
{
    if (!m_model)
        return;
    const ShellViewModelInterface& model = *m_model;
    const AssistantCommandState state = model.assistantCommandState();
    const bool controlsDisabled = model.assistantLifecycleControlsDisabled();
    // Maps each state to its entry: unavailable shows the disabled status line, notInstalled shows
    // Install, running shows Stop and stopped shows Start.
    m_unavailable->setVisible(state == AssistantCommandState::unavailable);
    m_install->setVisible(state == AssistantCommandState::notInstalled);
    m_stop->setVisible(state == AssistantCommandState::running);
    m_start->setVisible(state == AssistantCommandState::stopped);
    for (QAction* action : {m_install, m_stop, m_start})
        action->setEnabled(!controlsDisabled);
    m_signOut->setEnabled(!model.signOutDisabled());

    const ShellAppUpdating* updater = m_updater();
    // Without a configured driver, the entry is enabled unless a check is already running. With
    // one, the driver must allow checking and the model must not disable the entry.
    if (!updater || !updater->isConfigured())
        m_checkForUpdates->setEnabled(!model.isCheckingForAppUpdates());
    else
        m_checkForUpdates->setEnabled(updater->canCheckForUpdates() && !model.appUpdateMenuDisabled());
}

void ShellMenuCommands::checkForUpdatesTriggered()
{
    // Refreshed first, so a click on an entry that the latest state disables is ignored. A
    // configured driver opens the download; otherwise the release check runs as a task.
    followState();
    if (!m_model || !m_checkForUpdates->isEnabled())
        return;
    const ShellAppUpdating* updater = m_updater();
    if (updater && updater->isConfigured())
        m_model->openAppUpdateDownload();
    else
        startTask(&checkRelease, m_model);
}

} // namespace vesk
