#pragma once

#include <QWidget>

namespace vesk {

// What the main window shows: the window tells it when it comes on screen and when it
// leaves, and it says once when its start task has begun, after which the window routes
// incoming links to the view model. The content is built with the window's scene phase
// (ScenePhaseSource) and the Assistant menu's shortcut entries (ShellShortcutActions), which
// it may show in its own menus: they are the window's one set, so their shortcuts stay
// unambiguous.
class ShellContent : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // The window came on screen (at launch, on reopen, after a hand-off); called again
    // after each windowLeft().
    virtual void windowShown() = 0;
    // The window was closed or hidden; the content stops what only runs while it is seen.
    virtual void windowLeft() = 0;

Q_SIGNALS:
    // The content's start task has begun; emitted once per windowShown().
    void firstTaskStarted();
};

} // namespace vesk
