/*
 * Builds the dashboard's toolbar: a right-aligned group showing update progress, a download button
 * for the update's primary action, and a menu of assistant, navigation, update and sign-out
 * actions. Every view model change runs refresh, which sets each item's visibility, enablement and
 * labels from the update lifecycle and the service status. Menu actions that await the model run
 * as detached tasks holding a QPointer to it, so a task whose model is gone does nothing.
 */
#include "DashboardToolbar.h"

#include "VeskShellApp/ui/ShellShortcutActions.h"
#include "VeskShellApp/ui/widgets/ShellCircularProgress.h"
#include "VeskShellApp/ui/widgets/ShellProgressAccessibility.h"
#include "VeskShellApp/ui/widgets/ShellSpinner.h"
#include "VeskShellApp/ui/widgets/ShellSymbols.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"
#include "VeskShellCore/base/UnstructuredTask.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace vesk {

namespace {

// This is the side of both the spinner frame and the circular progress, so either one fills the
// same slot.
constexpr int itemSide = 20;

using ModelPointer = QPointer<ShellViewModelInterface>;
using Operation = QCoro::Task<void> (ShellViewModelInterface::*)();

// One runner serves every menu action that awaits a no-argument model coroutine; the member
// pointer is invoked only while the model still exists.
QCoro::Task<void> runOperation(CancelToken, ModelPointer model, Operation operation)
{
    if (model)
        co_await std::invoke(operation, *model);
}

QCoro::Task<void> forcedReleaseCheck(CancelToken, ModelPointer model)
{
    if (model)
        co_await model->refreshAppReleaseState(true);
}

bool isInProgress(AppUpdateLifecycleStage stage)
{
    using Stage = AppUpdateLifecycleStage;
    return stage == Stage::checking || stage == Stage::downloading || stage == Stage::preparing
           || stage == Stage::stoppingAssistant || stage == Stage::installing || stage == Stage::startingAssistant
           || stage == Stage::finishing;
}

// A name with no glyph shows a blank space rather than nothing; the name itself is kept as the
// symbolName property.
QToolButton* symbolButton(const QString& symbol)
{
    auto* button = new QToolButton;
    button->setFont(ShellSymbols::font(17));
    const char32_t glyph = ShellSymbols::glyph(symbol).value_or(U' ');
    button->setText(QString::fromUcs4(&glyph, 1));
    button->setAutoRaise(true);
    button->setProperty("symbolName", symbol);
    return button;
}

} // namespace

DashboardToolbar::DashboardToolbar(ShellViewModelInterface& model, ShellShortcutActions& shortcuts, QWidget* parent)
    : QToolBar(parent),
      m_model(model),
      m_spinnerFrame(new QWidget),
      m_spinner(new ShellSpinner(ShellForeground::secondary)),
      m_circular(new ShellCircularProgress(itemSide)),
      m_download(symbolButton(QStringLiteral("arrow.down.circle"))),
      m_menuButton(symbolButton(QStringLiteral("ellipsis.circle"))),
      m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("dashboardToolbar"));
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::PreventContextMenu);

    m_spinnerFrame->setFixedSize(itemSide, itemSide);
    auto* spinnerLayout = new QHBoxLayout(m_spinnerFrame);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);

    // The expanding spacer pushes every later item to the toolbar's right end.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);
    // Visibility is later switched through the actions addWidget returns, since a widget placed on
    // a QToolBar is shown or hidden through its action.
    m_spinnerItem = addWidget(m_spinnerFrame);
    m_circularItem = addWidget(m_circular);
    m_downloadItem = addWidget(m_download);
    connect(m_download, &QToolButton::clicked, this, [this] { m_model.performAppUpdatePrimaryAction(); });

    m_menuButton->setToolTip(tr("Assistant actions"));
    m_menuButton->setAccessibleName(tr("Assistant actions"));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    // Hides the drop-down arrow so the button shows only its symbol.
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_menuButton->setMenu(m_menu);
    addWidget(m_menuButton);
    buildMenu(shortcuts);

    connect(&m_model, &ShellViewModelInterface::changed, this, &DashboardToolbar::refresh);
    refresh();
}

void DashboardToolbar::buildMenu(ShellShortcutActions& shortcuts)
{
    const auto operationAction = [this](const QString& title, Operation operation) {
        auto* action = new QAction(title, this);
        connect(action, &QAction::triggered, this,
                [this, operation] { startTask(&runOperation, ModelPointer(&m_model), operation); });
        return action;
    };
    const auto sectionAction = [this](const QString& title, ShellSection section) {
        auto* action = new QAction(title, this);
        connect(action, &QAction::triggered, this, [this, section] { m_model.setSelectedSection(section); });
        return action;
    };

    m_install = operationAction(tr("Install Assistant"), &ShellViewModelInterface::installLaunchAgent);
    // Restart is the shared shortcut action; refresh never changes its visibility or enablement.
    m_restart = shortcuts.restartAssistant();
    m_stop = operationAction(tr("Stop Assistant"), &ShellViewModelInterface::stopService);
    m_start = operationAction(tr("Start Assistant"), &ShellViewModelInterface::startService);
    m_checkForUpdates = new QAction(tr("Check for Updates…"), this);
    connect(m_checkForUpdates, &QAction::triggered, this, &DashboardToolbar::checkForUpdates);
    m_releaseNotes = new QAction(tr("Open Release Notes"), this);
    connect(m_releaseNotes, &QAction::triggered, this, [this] { m_model.openAppReleaseNotes(); });
    // The action is disabled, so the entry only shows the version text that refresh sets.
    m_version = new QAction(this);
    m_version->setEnabled(false);
    m_signOut = operationAction(tr("Sign Out on This Mac"), &ShellViewModelInterface::signOut);

    m_menu->addActions({m_install, m_restart, m_stop, m_start});
    m_menu->addSeparator();
    // Telegram gets a local action that selects its section; Permissions and Memories reuse the
    // shortcut actions.
    m_menu->addActions({shortcuts.showPermissions(), sectionAction(tr("Show Telegram"), ShellSection::telegram),
                        shortcuts.showMemories()});
    m_menu->addSeparator();
    m_menu->addActions({m_checkForUpdates, m_releaseNotes});
    m_menu->addSeparator();
    m_menu->addAction(m_version);
    m_menu->addSeparator();
    m_menu->addAction(m_signOut);
}

void DashboardToolbar::refresh()
{
    const AppUpdateLifecycle& lifecycle = m_model.appUpdateLifecycle();
    const bool inProgress = isInProgress(lifecycle.stage);
    const QString title = m_model.appUpdateTitle();
    // The spinner stands in while the stage has no known fraction; once a fraction arrives, the
    // circular gauge replaces it. Example: a downloading stage with progress 0.25 shows the gauge
    // at 0.25, and its accessible value text comes from roundedPercent.
    m_spinnerItem->setVisible(inProgress && !lifecycle.progress);
    m_circularItem->setVisible(inProgress && lifecycle.progress.has_value());
    m_spinner->setAccessibleName(title);
    m_circular->setAccessibleName(title);
    if (lifecycle.progress) {
        m_circular->setFraction(*lifecycle.progress);
        ShellProgressAccessibility::setValueText(*m_circular,
                                                 ShellProgressAccessibility::roundedPercent(*lifecycle.progress));
    }
    // The download button gives way to the progress indicators while an update step runs.
    m_downloadItem->setVisible(!inProgress && m_model.showsAppUpdateToolbarAction());
    m_download->setToolTip(m_model.appUpdateActionTitle());
    m_download->setAccessibleName(m_model.appUpdateActionTitle());
    m_download->setDisabled(m_model.appUpdateMenuDisabled());

    const std::optional<PackagedServiceStatus>& status = m_model.serviceStatus();
    // Running implies installed, so exactly one of Install, Stop and Start is visible. Not
    // installed shows Install, installed and running shows Stop, and installed and stopped shows
    // Start.
    const bool installed = status && status->installed;
    const bool running = installed && m_model.assistantLifecycleIsRunning();
    const bool controlsDisabled = m_model.assistantLifecycleControlsDisabled();
    m_install->setVisible(!installed);
    m_stop->setVisible(running);
    m_start->setVisible(installed && !running);
    for (QAction* action : {m_install, m_stop, m_start})
        action->setDisabled(controlsDisabled);

    // While the update driver checks, the primary update action cancels the check: the
    // entry that asks for a check must not be the one that ends it.
    m_checkForUpdates->setDisabled(m_model.appUpdateMenuDisabled()
                                   || lifecycle.stage == AppUpdateLifecycleStage::checking);
    m_releaseNotes->setVisible(m_model.canOpenAppReleaseNotes());
    m_version->setText(m_model.sidebarVersionLabel());
    m_signOut->setDisabled(m_model.signOutDisabled());
}

void DashboardToolbar::checkForUpdates()
{
    // Returns while the entry is disabled, so a trigger from any path is ignored during a check or
    // while the update menu is disabled.
    if (!m_checkForUpdates->isEnabled())
        return;
    // When the update already needs the user's attention, the entry performs the primary update
    // action instead of starting another check.
    if (m_model.showsAppUpdateAttention()) {
        m_model.performAppUpdatePrimaryAction();
        return;
    }
    // Otherwise a release check runs as a detached task.
    startTask(&forcedReleaseCheck, ModelPointer(&m_model));
}

} // namespace vesk
