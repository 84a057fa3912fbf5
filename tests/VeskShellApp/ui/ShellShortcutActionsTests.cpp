/*
 * Tests ShellShortcutActions, the three actions that restart the assistant or select the
 * Permissions or Memories section. The first fixture drives a fake view model and reads the calls
 * it recorded. The second builds the real ShellViewModel over a scripted runtime through
 * ShellViewModelHarness and counts the command lines that runtime receives. Both put the same
 * QAction objects into two menus and check that each press fires once. Restart must be shown and
 * enabled only for a running assistant whose lifecycle controls are not disabled, and that rule
 * must still hold when the action is triggered.
 */
#include "VeskShellApp/ui/ShellShortcutActions.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

namespace vesk {
namespace {

// Shows `window` with its menu bar and a second menu both holding the one set of actions.
void showWithActions(QMainWindow& window, ShellShortcutActions& actions)
{
    // The same action objects go into both menus, so a press that fired once per menu would show
    // up as a duplicate call.
    QMenu* assistant = window.menuBar()->addMenu(QStringLiteral("Assistant"));
    // Parented to the window so it is deleted with it; it is never shown, only its holding the
    // actions matters.
    QMenu* toolbarMenu = new QMenu(&window);
    for (QAction* action : {actions.restartAssistant(), actions.showPermissions(), actions.showMemories()}) {
        assistant->addAction(action);
        toolbarMenu->addAction(action);
    }
    window.resize(300, 200);
    window.show();
    // Window-context shortcuts only fire in the active window, so the window is activated and
    // exposed before any key is sent.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

// Types `keys` into the window and lets started tasks begin.
void press(QMainWindow& window, const QKeySequence& keys)
{
    QTest::keySequence(&window, keys);
    // Actions may queue their work on the view model; processing events lets those calls be
    // recorded before the test reads them.
    QCoreApplication::processEvents();
}

class ShellShortcutActionsTest : public testing::WidgetTest {
protected:
    void showWindow() { showWithActions(window, actions); }
    void press(const QKeySequence& keys) { vesk::press(window, keys); }

    testing::FakeShellViewModel model;
    // Declared after model, so it is built from a finished model and destroyed before it.
    ShellShortcutActions actions{model};
    QMainWindow window;
};

TEST_F(ShellShortcutActionsTest, TextsAndShortcuts)
{
    EXPECT_EQ(actions.restartAssistant()->text(), QStringLiteral("Restart Assistant"));
    EXPECT_EQ(actions.restartAssistant()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    EXPECT_EQ(actions.showPermissions()->text(), QStringLiteral("Show Permissions"));
    EXPECT_EQ(actions.showPermissions()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    EXPECT_EQ(actions.showMemories()->text(), QStringLiteral("Show Memories"));
    EXPECT_EQ(actions.showMemories()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+M")));
}

TEST_F(ShellShortcutActionsTest, RestartFollowsTheCommandStateAndTheControls)
{
    struct Row {
        AssistantCommandState state;
        bool controlsDisabled;
        bool visible;
        bool enabled;
    };
    // Only the running state shows Restart, and disabled lifecycle controls then grey it out
    // without hiding it; Permissions and Memories stay shown and enabled in every row.
    const Row rows[] = {
        // A hidden action is disabled too, so its shortcut cannot fire.
        {AssistantCommandState::unavailable, true, false, false},
        {AssistantCommandState::notInstalled, false, false, false},
        {AssistantCommandState::stopped, false, false, false},
        {AssistantCommandState::running, false, true, true},
        {AssistantCommandState::running, true, true, false},
    };
    for (const Row& row : rows) {
        model.state.assistantCommandState = row.state;
        model.state.assistantLifecycleControlsDisabled = row.controlsDisabled;
        model.emitChanged();
        // Several rows share a state, so a failure prints the state's numeric value alongside the
        // row's expectations.
        SCOPED_TRACE(static_cast<int>(row.state));
        EXPECT_EQ(actions.restartAssistant()->isVisible(), row.visible);
        EXPECT_EQ(actions.restartAssistant()->isEnabled(), row.enabled);
        EXPECT_TRUE(actions.showPermissions()->isVisible() && actions.showPermissions()->isEnabled());
        EXPECT_TRUE(actions.showMemories()->isVisible() && actions.showMemories()->isEnabled());
    }
}

TEST_F(ShellShortcutActionsTest, ShortcutsFireOnceThoughTwoMenusShowThem)
{
    model.state.assistantCommandState = AssistantCommandState::running;
    model.emitChanged();
    showWindow();

    press(QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    press(QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    press(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    // Three presses give exactly three calls in press order, so no shortcut fired twice despite
    // sitting in two menus.
    EXPECT_EQ(model.calls,
              QStringList({QStringLiteral("setSelectedSection Permissions"),
                           QStringLiteral("setSelectedSection Memories"), QStringLiteral("restartService")}));
    model.settle(QStringLiteral("restartService"));
}

TEST_F(ShellShortcutActionsTest, AHiddenOrDisabledRestartDoesNotFire)
{
    // Three attempts follow: a stopped assistant, then a running one with controls disabled, then
    // a direct trigger after an unannounced change.
    showWindow();
    model.state.assistantCommandState = AssistantCommandState::stopped;
    model.emitChanged();
    press(QKeySequence(QStringLiteral("Ctrl+Shift+R")));

    model.state.assistantCommandState = AssistantCommandState::running;
    model.state.assistantLifecycleControlsDisabled = true;
    model.emitChanged();
    press(QKeySequence(QStringLiteral("Ctrl+Shift+R")));

    // A change not yet announced still counts at the moment of the trigger.
    model.state.assistantLifecycleControlsDisabled = false;
    model.emitChanged();
    // The state becomes stopped without emitChanged, so the action still looks enabled. trigger()
    // skips the shortcut path entirely, and the restart must still be refused by reading the
    // current state.
    model.state.assistantCommandState = AssistantCommandState::stopped;
    actions.restartAssistant()->trigger();
    QCoreApplication::processEvents();
    // On failure, the recorded calls are printed one per line.
    EXPECT_TRUE(model.calls.isEmpty()) << model.calls.join(u'\n').toStdString();
}

// The shortcuts over the application's own view model and a scripted runtime: what reaches
// the assistant is what the runtime is finally asked, not what a fake model recorded.
class ShortcutsReachingTheRuntime : public testing::WidgetTest {
protected:
    // Replies for a signed-in runtime whose assistant has `status`; none: no status read yet.
    static void script(testing::ShellViewModelHarness& harness, const std::optional<PackagedServiceStatus>& status)
    {
        // The settings, connector and memory records are set in every case. Only with a status is
        // a refresh run, after which the call log is cleared, so later counts cover only what the
        // shortcuts cause.
        testing::ScriptedRuntimeCommands& runtime = *harness.runtime;
        runtime.setRecord(QStringLiteral("settings print"), PackagedSettings());
        runtime.setRecord(QStringLiteral("bootstrap connectors"), PackagedConnectorCatalogReport());
        runtime.setRecord(QStringLiteral("bootstrap memories"), PackagedMemoriesReport());
        if (!status)
            return;
        runtime.setRecord(QStringLiteral("bootstrap status"), *status);
        // A restart answers with the same status, so the assistant stays in the row's state
        // afterwards.
        runtime.setRecord(QStringLiteral("bootstrap restart"), *status);
        // build() creates the model, and the refresh is run to completion so the model has read
        // the status before any actions exist.
        harness.run(harness.build().refreshInTransaction());
        runtime.clearCalls();
    }

    static PackagedServiceStatus signedIn(bool installed, bool running)
    {
        // Adds the signed-in doctor report to the plain installed/running status from the test
        // support.
        PackagedServiceStatus status = testing::serviceStatus(installed, running);
        status.doctor = testing::signedInDoctor();
        return status;
    }

    static qsizetype restarts(const testing::ShellViewModelHarness& harness)
    {
        // Counts only exact "bootstrap restart" lines, so other runtime calls never change the
        // result.
        return harness.runtime->commandLines().count(QStringLiteral("bootstrap restart"));
    }
};

TEST_F(ShortcutsReachingTheRuntime, RestartReachesTheRuntimeOnceAndOnlyForARunningAssistant)
{
    struct Row {
        const char* name;
        std::optional<PackagedServiceStatus> status;
        qsizetype restarts;
    };
    const Row rows[] = {
        {"no status read yet", std::nullopt, 0},
        {"not installed", signedIn(false, false), 0},
        {"stopped", signedIn(true, false), 0},
        {"running", signedIn(true, true), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::ShellViewModelHarness harness;
        // script() returns early when there is no status and never builds the model, so it is
        // built here instead.
        if (!row.status)
            harness.build();
        script(harness, row.status);
        ShellViewModel& model = harness.model();
        ShellShortcutActions actions(model);
        QMainWindow window;
        showWithActions(window, actions);

        // Pressed again while the first restart is still in the runtime's hands: the entry
        // is disabled by then, so the assistant is not restarted twice.
        harness.runtime->holdNext(QStringLiteral("bootstrap restart"));
        press(window, QKeySequence(QStringLiteral("Ctrl+Shift+R")));
        // Waits until exactly one restart is held, that is, until the first press has reached the
        // runtime, before pressing again.
        harness.settle([&] { return harness.runtime->heldCalls() == 1; });
        press(window, QKeySequence(QStringLiteral("Ctrl+Shift+R")));
        harness.runtime->release(QStringLiteral("bootstrap restart"));
        // After the release, waits for loading and the service transaction to end so the counts
        // below are final. For example, the running row gives two presses, one held restart, a
        // count of 1 and the restarted notice.
        ASSERT_TRUE(harness.settle([&] { return !model.isLoading() && !model.serviceTransactionIsActive(); }));

        EXPECT_EQ(restarts(harness), row.restarts) << harness.runtime->commandLines().join(u'\n').toStdString();
        // For rows with no restart, not even a status read reached the runtime after script()
        // cleared the log.
        if (row.restarts == 0)
            EXPECT_TRUE(harness.runtime->calls().isEmpty());
        else
            EXPECT_EQ(model.notice(), QStringLiteral("Restarted the background assistant."));
    }
}

TEST_F(ShortcutsReachingTheRuntime, ShowEntriesSelectASectionAndAskTheRuntimeNothing)
{
    testing::ShellViewModelHarness harness;
    script(harness, signedIn(true, true));
    ShellViewModel& model = harness.model();
    // The refresh in script() must have routed to the dashboard before the section selections are
    // checked.
    ASSERT_EQ(model.rootRoute(), ShellRootRoute::dashboard);
    ShellShortcutActions actions(model);
    QMainWindow window;
    showWithActions(window, actions);

    press(window, QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    EXPECT_EQ(model.selectedSection(), ShellSection::permissions);
    press(window, QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    EXPECT_EQ(model.selectedSection(), ShellSection::memories);
    harness.settle();
    // After settling, the runtime log is still empty: selecting a section stays inside the view
    // model.
    EXPECT_TRUE(harness.runtime->calls().isEmpty()) << harness.runtime->commandLines().join(u'\n').toStdString();
}

} // namespace
} // namespace vesk
