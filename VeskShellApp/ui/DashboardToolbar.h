#pragma once

#include <QToolBar>

class QMenu;
class QToolButton;

namespace vesk {

class ShellCircularProgress;
class ShellShortcutActions;
class ShellSpinner;
class ShellViewModelInterface;

// The window's toolbar on the dashboard: the update item (progress while a check or an
// update runs, a download button while one is ready) and the assistant menu. Every menu
// entry is one lasting action that follows the view model, so a hidden or disabled entry's
// shortcut never fires and an open menu is never rebuilt. The entries with shortcuts are
// the window's own (ShellShortcutActions), shared with the menu bar.
class DashboardToolbar : public QToolBar {
    Q_OBJECT

public:
    DashboardToolbar(ShellViewModelInterface& model, ShellShortcutActions& shortcuts, QWidget* parent = nullptr);

    QToolButton* menuButton() const { return m_menuButton; }
    QMenu* assistantMenu() const { return m_menu; }
    // The update item's parts; at most one shows.
    ShellSpinner* spinner() const { return m_spinner; }
    ShellCircularProgress* circularProgress() const { return m_circular; }
    QToolButton* downloadButton() const { return m_download; }

private:
    void buildMenu(ShellShortcutActions& shortcuts);
    void refresh();
    void checkForUpdates();

    ShellViewModelInterface& m_model;
    QWidget* m_spinnerFrame;
    ShellSpinner* m_spinner;
    ShellCircularProgress* m_circular;
    QToolButton* m_download;
    QToolButton* m_menuButton;
    QMenu* m_menu;
    QAction* m_spinnerItem;
    QAction* m_circularItem;
    QAction* m_downloadItem;
    QAction* m_install;
    QAction* m_restart;
    QAction* m_stop;
    QAction* m_start;
    QAction* m_checkForUpdates;
    QAction* m_releaseNotes;
    QAction* m_version;
    QAction* m_signOut;
};

} // namespace vesk
