/*
 * Tests the dashboard toolbar against a fake shell view model. Each test writes fields of the
 * fake's state and publishes them with emitChanged. It then reads the toolbar's update indicator
 * (spinner, progress ring or download button) and its assistant menu, or triggers an entry and
 * compares the names the fake appends to calls. One model is shared by the shortcut actions and
 * the toolbar, so an action reached from the menu, the menu bar or a key press lands in the same
 * call list.
 */
#include "VeskShellApp/ui/DashboardToolbar.h"
#include "VeskShellApp/ui/ShellShortcutActions.h"
#include "VeskShellApp/ui/widgets/ShellCircularProgress.h"
#include "VeskShellApp/ui/widgets/ShellSpinner.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <limits>
#include <tuple>

namespace vesk {
namespace {

using Stage = AppUpdateLifecycleStage;
using testing::FakeShellViewModel;

// Flattens a menu into what a user sees, so a whole menu compares as one list. Hidden actions are
// dropped, separators become "-", and a disabled entry gets " (off)" appended; a disabled "Stop
// Assistant" reads "Stop Assistant (off)". An empty menu gives an empty list.
QStringList shownEntries(const QMenu& menu)
{
    QStringList entries;
    for (const QAction* action : menu.actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator())
            entries.append(QStringLiteral("-"));
        else
            entries.append(action->isEnabled() ? action->text() : action->text() + QStringLiteral(" (off)"));
    }
    return entries;
}

// Matches exact text over every action, hidden or disabled ones included, and returns the first
// match. On no match it records a non-fatal failure and returns nullptr, so the test goes on.
QAction* menuEntry(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    ADD_FAILURE() << "no entry " << text.toStdString();
    return nullptr;
}

// Members are built in declaration order: the model first, then the shortcuts and the toolbar that
// take it. The toolbar is added to the window only once all of them exist.
class DashboardToolbarTest : public testing::WidgetTest {
protected:
    DashboardToolbarTest()
    {
        // Seeds texts the tests compare against: the version label becomes the disabled version
        // entry, and the title is the accessible name of the spinner and the ring.
        model.state.sidebarVersionLabel = QStringLiteral("Version 1.4.0 (112)");
        model.state.appUpdateTitle = QStringLiteral("Downloading the update…");
        window.addToolBar(&toolbar);
    }

    // Writes only the stage and progress; canCancel and the other lifecycle fields keep whatever
    // an earlier step left.
    void setStage(Stage stage, std::optional<double> progress = std::nullopt)
    {
        model.state.appUpdateLifecycle.stage = stage;
        model.state.appUpdateLifecycle.progress = progress;
        model.emitChanged();
        // The toolbar lays out its items' visibility on a later turn.
        QApplication::processEvents();
    }

    FakeShellViewModel model;
    ShellShortcutActions shortcuts{model};
    QMainWindow window;
    // Declared after the window, so it is destroyed first and leaves its parent window before that
    // window goes.
    DashboardToolbar toolbar{model, shortcuts};
};

TEST_F(DashboardToolbarTest, UpdateItemByStageAndProgress)
{
    window.show();
    struct Case {
        Stage stage;
        std::optional<double> progress;
        bool toolbarAction;
        QString shown; // "spinner", "ring", "download" or ""
    };
    // Busy stages show an indicator even with the toolbar-action flag off: the spinner where no
    // progress is given, the ring where one is. The download button needs the flag, and the
    // remaining stages show nothing.
    const Case cases[] = {
        {Stage::checking, std::nullopt, false, QStringLiteral("spinner")},
        {Stage::downloading, 0.5, false, QStringLiteral("ring")},
        {Stage::finishing, std::nullopt, false, QStringLiteral("spinner")},
        {Stage::installing, 0.9, false, QStringLiteral("ring")},
        {Stage::available, std::nullopt, true, QStringLiteral("download")},
        {Stage::idle, std::nullopt, true, QStringLiteral("download")},
        {Stage::idle, std::nullopt, false, QString()},
        {Stage::permission, std::nullopt, false, QString()},
        {Stage::complete, std::nullopt, false, QString()},
        {Stage::cancelled, std::nullopt, false, QString()},
        {Stage::failed, std::nullopt, false, QString()},
    };
    for (const Case& entry : cases) {
        model.state.showsAppUpdateToolbarAction = entry.toolbarAction;
        setStage(entry.stage, entry.progress);
        // The names are appended, so two visible items would read e.g. "spinnerring" and fail; the
        // case proves at most one shows.
        QString shown;
        if (toolbar.spinner()->isVisible())
            shown = QStringLiteral("spinner");
        if (toolbar.circularProgress()->isVisible())
            shown += QStringLiteral("ring");
        if (toolbar.downloadButton()->isVisible())
            shown += QStringLiteral("download");
        // The stage's number identifies the failing case.
        EXPECT_EQ(shown, entry.shown) << int(entry.stage);
    }
}

TEST_F(DashboardToolbarTest, IndicatorReadsItsLabelAndRoundedPercent)
{
    window.show();
    // Percent is rounded half up: 0.125 gives 12.5 and reads "13 percent", and 0.005 gives 0.5 and
    // reads "1 percent".
    const std::pair<double, QString> cases[] = {
        {0.5, QStringLiteral("50 percent")},   {0.333, QStringLiteral("33 percent")},
        {0.125, QStringLiteral("13 percent")}, {0.005, QStringLiteral("1 percent")},
        {0.0, QStringLiteral("0 percent")},    {1.0, QStringLiteral("100 percent")},
    };
    for (const auto& [progress, expected] : cases) {
        setStage(Stage::downloading, progress);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toolbar.circularProgress());
        // Stops the test here, since the next lines dereference the interface.
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
        EXPECT_EQ(accessible->text(QAccessible::Name), model.state.appUpdateTitle);
        EXPECT_EQ(accessible->text(QAccessible::Value), expected) << progress;
        // The ring keeps the fraction it was given when it lies in range.
        EXPECT_DOUBLE_EQ(toolbar.circularProgress()->fraction(), progress);
    }
    // Out of range or not a number: read out as the ring draws it.
    const std::tuple<double, QString, double> odd[] = {
        {std::nan(""), QStringLiteral("0 percent"), 0.0},
        {std::numeric_limits<double>::infinity(), QStringLiteral("0 percent"), 0.0},
        {2.0, QStringLiteral("100 percent"), 1.0},
        {-0.5, QStringLiteral("0 percent"), 0.0},
    };
    // Values outside 0 to 1 are clamped (2.0 draws 1.0, -0.5 draws 0.0), while NaN and infinity
    // both fall to 0, not to 100.
    for (const auto& [progress, expected, drawn] : odd) {
        setStage(Stage::downloading, progress);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toolbar.circularProgress());
        EXPECT_EQ(accessible->text(QAccessible::Value), expected) << progress;
        EXPECT_DOUBLE_EQ(toolbar.circularProgress()->fraction(), drawn) << progress;
    }
    // The ring's text reaches a screen reader through its accessible value, not a tooltip.
    EXPECT_TRUE(toolbar.circularProgress()->toolTip().isEmpty());
    setStage(Stage::checking);
    EXPECT_EQ(toolbar.spinner()->accessibleName(), model.state.appUpdateTitle);
    // The spinner sits in a fixed 20 by 20 holder in the toolbar.
    EXPECT_EQ(toolbar.spinner()->parentWidget()->size(), QSize(20, 20));
}

TEST_F(DashboardToolbarTest, DownloadButton)
{
    window.show();
    model.state.showsAppUpdateToolbarAction = true;
    model.state.appUpdateActionTitle = QStringLiteral("Update now");
    setStage(Stage::available);
    // The button's tooltip is the model's action title.
    EXPECT_EQ(toolbar.downloadButton()->toolTip(), QStringLiteral("Update now"));
    QTest::mouseClick(toolbar.downloadButton(), Qt::LeftButton);
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("performAppUpdatePrimaryAction")}));
    model.state.appUpdateMenuDisabled = true;
    // No event turn here: the enabled state follows emitChanged at once, unlike visibility.
    model.emitChanged();
    EXPECT_FALSE(toolbar.downloadButton()->isEnabled());
}

TEST_F(DashboardToolbarTest, MenuEntriesByServiceState)
{
    // The version entry shows the sidebar label and is disabled in every case.
    const QString version = model.state.sidebarVersionLabel + QStringLiteral(" (off)");
    const QStringList tail{QStringLiteral("-"),
                           QStringLiteral("Show Permissions"),
                           QStringLiteral("Show Telegram"),
                           QStringLiteral("Show Memories"),
                           QStringLiteral("-"),
                           QStringLiteral("Check for Updates…"),
                           QStringLiteral("-"),
                           version,
                           QStringLiteral("-"),
                           QStringLiteral("Sign Out on This Mac")};
    struct Case {
        std::optional<PackagedServiceStatus> status;
        bool running;
        bool controlsDisabled;
        QStringList head;
    };
    // A default status reads as not installed, which the second case relies on.
    PackagedServiceStatus installed;
    installed.installed = true;
    const Case cases[] = {
        {std::nullopt, false, true, {QStringLiteral("Install Assistant (off)")}},
        {PackagedServiceStatus{}, false, false, {QStringLiteral("Install Assistant")}},
        {installed, true, false, {QStringLiteral("Restart Assistant"), QStringLiteral("Stop Assistant")}},
        {installed, true, true, {QStringLiteral("Restart Assistant (off)"), QStringLiteral("Stop Assistant (off)")}},
        {installed, false, false, {QStringLiteral("Start Assistant")}},
    };
    for (const Case& entry : cases) {
        model.state.serviceStatus = entry.status;
        model.state.assistantLifecycleIsRunning = entry.running;
        // Keeps the command state in step with each case: no status gives unavailable, not
        // installed gives notInstalled, then running or stopped.
        model.state.assistantCommandState = !entry.status              ? AssistantCommandState::unavailable
                                            : !entry.status->installed ? AssistantCommandState::notInstalled
                                            : entry.running            ? AssistantCommandState::running
                                                                       : AssistantCommandState::stopped;
        model.state.assistantLifecycleControlsDisabled = entry.controlsDisabled;
        model.emitChanged();
        // Only the head varies; every case ends with the same tail.
        EXPECT_EQ(shownEntries(*toolbar.assistantMenu()), entry.head + tail);
    }

    // The shortcuts are the shared actions', and only they carry one.
    EXPECT_EQ(menuEntry(*toolbar.assistantMenu(), QStringLiteral("Show Permissions")), shortcuts.showPermissions());
    EXPECT_EQ(menuEntry(*toolbar.assistantMenu(), QStringLiteral("Show Memories")), shortcuts.showMemories());
    EXPECT_EQ(menuEntry(*toolbar.assistantMenu(), QStringLiteral("Restart Assistant")), shortcuts.restartAssistant());
    // Show Telegram gets its own action, without a shortcut.
    EXPECT_TRUE(menuEntry(*toolbar.assistantMenu(), QStringLiteral("Show Telegram"))->shortcut().isEmpty());
}

TEST_F(DashboardToolbarTest, MenuButtonAndReleaseNotes)
{
    EXPECT_EQ(toolbar.menuButton()->toolTip(), QStringLiteral("Assistant actions"));
    EXPECT_EQ(toolbar.menuButton()->popupMode(), QToolButton::InstantPopup);
    // The symbol name is read through a dynamic property on the button.
    EXPECT_EQ(toolbar.menuButton()->property("symbolName").toString(), QStringLiteral("ellipsis.circle"));

    model.state.canOpenAppReleaseNotes = true;
    model.emitChanged();
    const QStringList entries = shownEntries(*toolbar.assistantMenu());
    // The release-notes entry must sit right after Check for Updates and before the next
    // separator.
    const qsizetype check = entries.indexOf(QStringLiteral("Check for Updates…"));
    ASSERT_GE(check, 0);
    EXPECT_EQ(entries.mid(check, 3), QStringList({QStringLiteral("Check for Updates…"),
                                                  QStringLiteral("Open Release Notes"), QStringLiteral("-")}));
    menuEntry(*toolbar.assistantMenu(), QStringLiteral("Open Release Notes"))->trigger();
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("openAppReleaseNotes")}));

    model.state.canOpenAppReleaseNotes = false;
    model.emitChanged();
    EXPECT_FALSE(shownEntries(*toolbar.assistantMenu()).contains(QStringLiteral("Open Release Notes")));
    // The version entry can never be chosen.
    QAction* version = menuEntry(*toolbar.assistantMenu(), model.state.sidebarVersionLabel);
    // Clears the openAppReleaseNotes call recorded above.
    model.calls.clear();
    version->trigger();
    EXPECT_TRUE(model.calls.isEmpty());
}

TEST_F(DashboardToolbarTest, CheckForUpdatesByStage)
{
    struct Case {
        Stage stage;
        bool canCancel;
        bool menuDisabled;
        bool attention;
        bool enabled;
        QString call;
    };
    // Idle without attention refreshes the release state, and attention, available or failed run
    // the primary action. Checking or a disabled menu turns the entry off.
    const Case cases[] = {
        {Stage::idle, false, false, false, true, QStringLiteral("refreshAppReleaseState true")},
        {Stage::idle, false, false, true, true, QStringLiteral("performAppUpdatePrimaryAction")},
        {Stage::available, false, false, true, true, QStringLiteral("performAppUpdatePrimaryAction")},
        // A check by the driver that can be cancelled: the primary action would cancel it.
        {Stage::checking, true, false, true, false, QString()},
        {Stage::checking, false, false, true, false, QString()},
        {Stage::idle, false, true, false, false, QString()},
        {Stage::downloading, true, true, true, false, QString()},
        {Stage::failed, false, false, true, true, QStringLiteral("performAppUpdatePrimaryAction")},
    };
    for (const Case& entry : cases) {
        model.state.appUpdateLifecycle.stage = entry.stage;
        model.state.appUpdateLifecycle.canCancel = entry.canCancel;
        model.state.appUpdateMenuDisabled = entry.menuDisabled;
        model.state.showsAppUpdateAttention = entry.attention;
        model.emitChanged();
        QAction* check = menuEntry(*toolbar.assistantMenu(), QStringLiteral("Check for Updates…"));
        EXPECT_EQ(check->isEnabled(), entry.enabled) << int(entry.stage);
        model.calls.clear();
        // A disabled entry is triggered too, and must record no call.
        check->trigger();
        // The call may be made on a later turn of the event loop.
        QApplication::processEvents();
        EXPECT_EQ(model.calls, entry.call.isEmpty() ? QStringList() : QStringList({entry.call})) << int(entry.stage);
        model.settle(QStringLiteral("refreshAppReleaseState"));
    }
}

TEST_F(DashboardToolbarTest, CommandsStartTheirOperations)
{
    PackagedServiceStatus installed;
    installed.installed = true;
    model.state.serviceStatus = installed;
    model.state.assistantLifecycleIsRunning = true;
    model.state.assistantCommandState = AssistantCommandState::running;
    model.emitChanged();
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Stop Assistant"), QStringLiteral("stopService")},
        {QStringLiteral("Restart Assistant"), QStringLiteral("restartService")},
        {QStringLiteral("Sign Out on This Mac"), QStringLiteral("signOut")},
        {QStringLiteral("Show Telegram"), QStringLiteral("setSelectedSection Telegram")},
    };
    for (const auto& [title, call] : cases) {
        model.calls.clear();
        menuEntry(*toolbar.assistantMenu(), title)->trigger();
        // Gives any deferred call its turn before the list is compared.
        QApplication::processEvents();
        EXPECT_EQ(model.calls, QStringList({call}));
    }
}

TEST_F(DashboardToolbarTest, ShortcutsActOnceWithTheMenuBarPresent)
{
    // The menu bar shows the same actions, as the window does.
    QMenu* assistant = window.menuBar()->addMenu(QStringLiteral("Assistant"));
    // The same action objects now live in both menus, so one key press must still give one call,
    // not two.
    assistant->addActions({shortcuts.restartAssistant(), shortcuts.showPermissions(), shortcuts.showMemories()});
    PackagedServiceStatus installed;
    installed.installed = true;
    model.state.serviceStatus = installed;
    model.state.assistantLifecycleIsRunning = true;
    model.state.assistantCommandState = AssistantCommandState::running;
    model.state.rootRoute = ShellRootRoute::dashboard;
    model.emitChanged();
    window.setCentralWidget(new QWidget);
    window.show();
    QApplication::setActiveWindow(&window);
    // Qt's own notion of the active window is what shortcuts follow; an X server without a
    // window manager never confirms activation.

    const std::pair<Qt::Key, QString> cases[] = {
        {Qt::Key_P, QStringLiteral("setSelectedSection Permissions")},
        {Qt::Key_M, QStringLiteral("setSelectedSection Memories")},
        {Qt::Key_R, QStringLiteral("restartService")},
    };
    for (const auto& [key, call] : cases) {
        model.calls.clear();
        // Ctrl+Shift with P, M or R, sent to the window rather than to either menu.
        QTest::keyClick(&window, key, Qt::ControlModifier | Qt::ShiftModifier);
        QApplication::processEvents();
        EXPECT_EQ(model.calls, QStringList({call}));
    }
    // A disabled entry's shortcut does nothing.
    model.state.assistantLifecycleControlsDisabled = true;
    model.emitChanged();
    model.calls.clear();
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_TRUE(model.calls.isEmpty());
}

// Saves pictures of the download button, the ring at 40 percent and the open menu; nothing is
// asserted.
TEST_F(DashboardToolbarTest, Pictures)
{
    window.setCentralWidget(new QWidget);
    model.state.showsAppUpdateToolbarAction = true;
    setStage(Stage::available);
    testing::saveScreenshot(testing::render(window, QSize(600, 120)), QStringLiteral("toolbar-download"));
    setStage(Stage::downloading, 0.4);
    testing::saveScreenshot(testing::render(window, QSize(600, 120)), QStringLiteral("toolbar-progress"));
    toolbar.assistantMenu()->popup(QPoint(0, 0));
    QApplication::processEvents();
    testing::saveScreenshot(toolbar.assistantMenu()->grab().toImage(), QStringLiteral("toolbar-menu"));
    // Closes the popup so it does not stay open past this test.
    toolbar.assistantMenu()->hide();
}

} // namespace
} // namespace vesk
