/*
 * Picks the root page from the view model and swaps it in on each change, with the
 * update-permission banner below it and the dashboard toolbar handed to the enclosing main window.
 * windowShown bumps an appearance counter and starts a first task that binds the updater, turns
 * foreground monitoring on and runs launch recovery. windowLeft bumps the counter again and turns
 * that monitoring off, so a suspended first task can see that its showing has ended. Scene-phase
 * changes toggle auth refresh and release monitoring, and after a showing's first activation they
 * start a capability and runtime refresh.
 */
#include "ContentView.h"

#include "VeskShellApp/ui/AuthTransitionPage.h"
#include "VeskShellApp/ui/DashboardToolbar.h"
#include "VeskShellApp/ui/LaunchingPage.h"
#include "VeskShellApp/ui/MagicLinkPendingPage.h"
#include "VeskShellApp/ui/MainShell.h"
#include "VeskShellApp/ui/OnboardingFlowPage.h"
#include "VeskShellApp/ui/RuntimeAttentionPage.h"
#include "VeskShellApp/ui/SetupTransitionPage.h"
#include "VeskShellApp/ui/SignedOutPage.h"
#include "VeskShellApp/ui/UpdatePermissionBanner.h"
#include "VeskShellApp/ui/widgets/Motion.h"
#include "VeskShellApp/ui/widgets/WidgetVisibility.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"
#include "VeskShellCore/base/UnstructuredTask.h"

#include <QDesktopServices>
#include <QMainWindow>
#include <QVBoxLayout>

#include <utility>

namespace vesk {

// A null opener falls back to handing the URL to the desktop's default handler, so the member
// always holds a callable.
ContentView::ContentView(ShellViewModelInterface& model, ShellAppUpdating* appUpdater, ScenePhaseSource& scenePhase,
                         ShellShortcutActions& shortcuts, ShellCapabilityManaging& capabilities,
                         SidebarColumn::URLOpener openURL, QWidget* parent)
    : ShellContent(parent),
      m_model(model),
      m_appUpdater(appUpdater),
      m_scenePhase(scenePhase),
      m_capabilities(capabilities),
      m_openURL(openURL ? std::move(openURL)
                        : SidebarColumn::URLOpener([](const QUrl& url) { QDesktopServices::openUrl(url); })),
      m_lastPhase(scenePhase.phase()),
      m_pageArea(new QWidget),
      m_banner(new UpdatePermissionBanner(model)),
      m_toolbar(new DashboardToolbar(model, shortcuts, this))
{
    m_pageArea->setMinimumSize(minimumPageSize);
    auto* pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_pageArea, 1);
    column->addWidget(m_banner);

    // The toolbar and its toggle action are both hidden, so the window's toolbar context menu
    // cannot bring it back; placeToolbar alone decides whether it shows.
    m_toolbar->hide();
    m_toolbar->toggleViewAction()->setVisible(false);

    connect(&m_scenePhase, &ScenePhaseSource::phaseChanged, this, &ContentView::scenePhaseChanged);
    connect(&m_model, &ShellViewModelInterface::changed, this, &ContentView::refresh);
    refresh();
}

// Transition progress takes precedence over the route. With setup progress present, the setup page
// is chosen even when auth progress is present too, whatever the route. A route value outside the
// switch falls back to the loading page.
ContentView::PageKind ContentView::pageKind(const ShellViewModelInterface& model)
{
    if (model.setupActivationProgress())
        return PageKind::setupTransition;
    if (model.blockingAuthProgress())
        return PageKind::authTransition;
    switch (model.rootRoute()) {
    case ShellRootRoute::loading: return PageKind::loading;
    case ShellRootRoute::needsAttention: return PageKind::needsAttention;
    case ShellRootRoute::signedOut: return PageKind::signedOut;
    case ShellRootRoute::magicLinkPending: return PageKind::magicLinkPending;
    case ShellRootRoute::onboarding: return PageKind::onboarding;
    case ShellRootRoute::dashboard: return PageKind::dashboard;
    }
    return PageKind::loading;
}

void ContentView::windowShown()
{
    const quint64 appearance = ++m_appearance;
    // When the window is already active as it is shown, no activation will arrive to complete this
    // showing, so the next activation counts as a real return to the foreground.
    if (m_scenePhase.phase() == ScenePhase::active)
        m_awaitingActivation = false;
    startTask(&ContentView::runFirstTask, QPointer<ContentView>(this), appearance);
    dressWindow();
}

void ContentView::windowLeft()
{
    ++m_appearance;
    m_awaitingActivation = true;
    // Telegram binding monitoring is switched off before the binding is reconciled, so the
    // reconcile sees the disabled state.
    m_model.setForegroundMonitoringEnabled(false);
    m_model.setForegroundAuthRefreshEnabled(false);
    m_model.setTelegramBindingMonitoringEnabled(false);
    m_model.reconcileTelegramBindingMonitoring();
    m_model.setAppReleaseMonitoringEnabled(false);
}

QCoro::Task<void> ContentView::runFirstTask(CancelToken, QPointer<ContentView> self, quint64 appearance)
{
    // Left (or left and shown again) before the task began: the newer showing owns the work.
    if (!self || self->m_appearance != appearance)
        co_return;
    ShellViewModelInterface& model = self->m_model;
    model.bindAppUpdater(self->m_appUpdater);
    model.setForegroundMonitoringEnabled(true);
    model.setForegroundAuthRefreshEnabled(self->m_scenePhase.phase() == ScenePhase::active);
    // The recovery queues at the service gate as it starts, ahead of any link the window
    // hands over once it hears that this task has begun.
    QCoro::Task<void> recovery = model.recoverLaunchState();
    Q_EMIT self->firstTaskStarted();
    co_await std::move(recovery);
    // Turning monitoring back on for a window that has gone would undo its clean-up.
    if (!self || self->m_appearance != appearance)
        co_return;
    self->m_model.setTelegramBindingMonitoringEnabled(true);
    self->m_model.reconcileTelegramBindingMonitoring();
    self->m_model.setAppReleaseMonitoringEnabled(self->m_scenePhase.phase() == ScenePhase::active);
}

// The model is checked before each await because it can be destroyed while the previous step is
// suspended.
QCoro::Task<void> ContentView::refreshAfterActivation(CancelToken, QPointer<ShellViewModelInterface> model)
{
    if (!model)
        co_return;
    co_await model->refreshCapabilitiesOnly();
    if (model)
        co_await model->refreshAssistantRuntimeAfterForeground();
}

void ContentView::scenePhaseChanged(ScenePhase phase)
{
    // Repeated notices of the same phase are dropped, so the monitoring toggles and the refresh
    // run once per real change.
    if (phase == m_lastPhase)
        return;
    m_lastPhase = phase;
    const bool active = phase == ScenePhase::active;
    m_model.setForegroundAuthRefreshEnabled(active);
    m_model.setAppReleaseMonitoringEnabled(active);
    if (!active)
        return;
    // Example: the window is shown while inactive, so the flag stays true. The first switch to
    // active clears the flag and returns. Only a later inactive-to-active switch starts the
    // refresh.
    if (std::exchange(m_awaitingActivation, false))
        return;
    startTask(&ContentView::refreshAfterActivation, QPointer<ShellViewModelInterface>(&m_model));
}

void ContentView::refresh()
{
    const PageKind kind = pageKind(m_model);
    // An unchanged transition page is updated in place rather than rebuilt. m_page was made by
    // showPage for that same kind, so the static casts match it.
    if (kind != m_pageKind)
        showPage(kind);
    else if (kind == PageKind::setupTransition)
        static_cast<SetupTransitionPage*>(m_page)->setProgress(*m_model.setupActivationProgress());
    else if (kind == PageKind::authTransition)
        static_cast<AuthTransitionPage*>(m_page)->setProgress(*m_model.blockingAuthProgress());

    const bool dashboard = m_model.rootRoute() == ShellRootRoute::dashboard;
    // The banner appears on every route but the dashboard, and only while the update lifecycle
    // waits at its permission stage.
    setShown(*m_banner, !dashboard && m_model.appUpdateLifecycle().stage == AppUpdateLifecycleStage::permission);
    dressWindow();
}

bool ContentView::event(QEvent* event)
{
    const bool handled = ShellContent::event(event);
    // Built before it had a window, the view dresses the window it is put in at once rather
    // than at the view model's next change.
    if (event->type() == QEvent::ParentChange)
        dressWindow();
    return handled;
}

void ContentView::dressWindow()
{
    const bool dashboard = m_model.rootRoute() == ShellRootRoute::dashboard;
    placeToolbar(dashboard);
    // On the dashboard the title is the selected section's raw value; every other route shows the
    // app name.
    window()->setWindowTitle(dashboard ? rawValue(m_model.selectedSection()) : QStringLiteral("Vesk"));
}

void ContentView::showPage(PageKind kind)
{
    QWidget* page = nullptr;
    switch (kind) {
    case PageKind::setupTransition: page = new SetupTransitionPage(*m_model.setupActivationProgress()); break;
    case PageKind::authTransition: page = new AuthTransitionPage(*m_model.blockingAuthProgress()); break;
    case PageKind::loading: page = new LaunchingPage; break;
    case PageKind::needsAttention: page = new RuntimeAttentionPage(m_model); break;
    case PageKind::signedOut: page = new SignedOutPage(m_model); break;
    case PageKind::magicLinkPending: page = new MagicLinkPendingPage(m_model); break;
    case PageKind::onboarding: page = new OnboardingFlowPage(m_model); break;
    case PageKind::dashboard: page = new MainShell(m_model, m_capabilities, m_openURL); break;
    }
    if (m_page) {
        // The old page may be the one whose button brought the change: let it return first.
        m_page->hide();
        m_pageArea->layout()->removeWidget(m_page);
        m_page->deleteLater();
    }
    m_page = page;
    // m_pageKind changes together with m_page, so refresh's casts always meet a page of the
    // recorded kind.
    m_pageKind = kind;
    m_pageArea->layout()->addWidget(page);
    Motion::fadeIn(*page);
}

void ContentView::placeToolbar(bool shown)
{
    // The toolbar belongs to the window once there is one; until then it waits here, hidden.
    auto* mainWindow = qobject_cast<QMainWindow*>(window());
    // The toolbar is added only once: after addToolBar its parent is the main window, so later
    // calls skip the re-add.
    if (mainWindow && m_toolbar->parentWidget() != mainWindow)
        mainWindow->addToolBar(m_toolbar);
    m_toolbar->setVisible(shown && mainWindow);
}

} // namespace vesk
