/*
 * Creates three shortcut actions, each owned by this object, and ties them to the view model.
 * Restart starts the model's restartService as a task. The two show actions set the selected
 * dashboard section. followModel shows the restart entry only while the assistant's command state
 * is running, and enables it while the lifecycle controls are not disabled. It runs once at
 * construction and again on every changed signal.
 */
#include "VeskShellApp/ui/ShellShortcutActions.h"

#include "VeskShellCore/base/UnstructuredTask.h"

#include <QKeySequence>

namespace vesk {

namespace {

// Returns without awaiting anything when the model has already been destroyed.
QCoro::Task<void> restart(CancelToken, QPointer<ShellViewModelInterface> model)
{
    if (model)
        co_await model->restartService();
}

QAction* makeAction(const QString& text, const QKeySequence& shortcut, QObject* parent)
{
    auto* action = new QAction(text, parent);
    action->setShortcut(shortcut);
    return action;
}

} // namespace

ShellShortcutActions::ShellShortcutActions(ShellViewModelInterface& model, QObject* parent)
    : QObject(parent),
      m_model(&model),
      m_restart(makeAction(QStringLiteral("Restart Assistant"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), this)),
      m_showPermissions(
          makeAction(QStringLiteral("Show Permissions"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), this)),
      m_showMemories(makeAction(QStringLiteral("Show Memories"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), this))
{
    connect(m_restart, &QAction::triggered, this, [this] {
        // The menu may not have caught up with a change made in the same turn.
        followModel();
        // The guard is checked again after the resync, so a shortcut pressed while the entry is
        // hidden or disabled starts nothing.
        if (m_model && m_restart->isVisible() && m_restart->isEnabled())
            startTask(&restart, m_model);
    });
    connect(m_showPermissions, &QAction::triggered, this, [this] {
        if (m_model)
            m_model->setSelectedSection(ShellSection::permissions);
    });
    connect(m_showMemories, &QAction::triggered, this, [this] {
        if (m_model)
            m_model->setSelectedSection(ShellSection::memories);
    });
    connect(&model, &ShellViewModelInterface::changed, this, &ShellShortcutActions::followModel);
    followModel();
}

void ShellShortcutActions::followModel()
{
    // m_model is a QPointer: once the model is gone, the actions keep the last state they were
    // given.
    if (!m_model)
        return;
    m_restart->setVisible(m_model->assistantCommandState() == AssistantCommandState::running);
    m_restart->setEnabled(!m_model->assistantLifecycleControlsDisabled());
}

} // namespace vesk
