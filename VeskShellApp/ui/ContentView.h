#pragma once

#include "VeskShellApp/ui/ScenePhaseSource.h"
#include "VeskShellApp/ui/ShellContent.h"
#include "VeskShellApp/ui/SidebarColumn.h"
#include "VeskShellCore/base/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <optional>

namespace vesk {

class DashboardToolbar;
class ShellCapabilityManaging;
class ShellAppUpdating;
class ShellShortcutActions;
class ShellViewModelInterface;
class UpdatePermissionBanner;

// The window's root: the page the view model's state calls for (a setup or sign-in
// progress over everything, else the route's page), the update-consent banner below every
// page but the dashboard, and the dashboard's toolbar in the window. It drives the view
// model's background work from the window's notices: a start task when shown, the scene
// phase's changes, and a clean-up when the window leaves.
class ContentView : public ShellContent {
    Q_OBJECT

public:
    // The pages, in the order the root chooses among them.
    enum class PageKind {
        setupTransition,
        authTransition,
        loading,
        needsAttention,
        signedOut,
        magicLinkPending,
        onboarding,
        dashboard,
    };

    static constexpr QSize minimumPageSize{360, 480};

    ContentView(ShellViewModelInterface& model, ShellAppUpdating* appUpdater, ScenePhaseSource& scenePhase,
                ShellShortcutActions& shortcuts, ShellCapabilityManaging& capabilities,
                SidebarColumn::URLOpener openURL = {}, QWidget* parent = nullptr);

    void windowShown() override;
    void windowLeft() override;

    static PageKind pageKind(const ShellViewModelInterface& model);
    PageKind shownPageKind() const { return *m_pageKind; }
    QWidget* page() const { return m_page; }
    UpdatePermissionBanner* banner() const { return m_banner; }
    DashboardToolbar* toolbar() const { return m_toolbar; }

protected:
    bool event(QEvent* event) override;

private:
    static QCoro::Task<void> runFirstTask(CancelToken, QPointer<ContentView> self, quint64 appearance);
    static QCoro::Task<void> refreshAfterActivation(CancelToken, QPointer<ShellViewModelInterface> model);

    void refresh();
    void showPage(PageKind kind);
    // The window's title and toolbar for the route.
    void dressWindow();
    void placeToolbar(bool shown);
    void scenePhaseChanged(ScenePhase phase);

    ShellViewModelInterface& m_model;
    QPointer<ShellAppUpdating> m_appUpdater;
    ScenePhaseSource& m_scenePhase;
    ShellCapabilityManaging& m_capabilities;
    SidebarColumn::URLOpener m_openURL;
    ScenePhase m_lastPhase;
    // A showing's first activation completes its appearance (the window manager activates
    // the window shortly after it maps): the first task's launch recovery already refreshes
    // everything, so that activation starts no foreground refresh of its own.
    bool m_awaitingActivation = true;
    // Renewed by every showing and leaving: work of an earlier showing stops at its next step.
    quint64 m_appearance = 0;
    QWidget* m_pageArea;
    QWidget* m_page = nullptr;
    std::optional<PageKind> m_pageKind;
    UpdatePermissionBanner* m_banner;
    DashboardToolbar* m_toolbar;
};

} // namespace vesk
