/*
 * Tests ShellShortcutActions, which own three QActions bound to the model: Restart Assistant and
 * the Permissions and Memories sections. It checks their texts and shortcuts, and that Restart is
 * shown only while the assistant runs and is enabled only when the controls allow. It also checks
 * that each shortcut starts one call although the actions sit in two menus. Restart must not fire
 * when hidden, when disabled, or when the model's current state no longer allows it.
 */
#include "VeskShellApp/app/ShellShortcutActions.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

namespace vesk {
namespace {

class ShellShortcutActionsTest : public testing::WidgetTest {
protected:
    // A window whose menu bar and a second menu both hold the one set of actions.
    void showWindow()
    {
        QMenu* assistant = window.menuBar()->addMenu(QStringLiteral("Assistant"));
        // Parented to the window, so it is deleted along with it.
        QMenu* toolbarMenu = new QMenu(&window);
        for (QAction* action : {actions.restartAssistant(), actions.showPermissions(), actions.showMemories()}) {
            // The same QAction objects go into both menus, so each key press below must still
            // start one call.
            assistant->addAction(action);
            toolbarMenu->addAction(action);
        }
        window.resize(300, 200);
        window.show();
        // Window shortcuts reach actions only in the active window, so the window is activated and
        // exposed before keys are typed.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Types `keys` into the window and lets started tasks begin.
    void press(const QKeySequence& keys)
    {
        QTest::keySequence(&window, keys);
        QCoreApplication::processEvents();
    }

    testing::FakeShellViewModel model;
    // Declared after the model it takes by reference, so the model exists first.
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
    // Only running shows Restart; in that state the controls flag decides whether it is enabled.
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
        SCOPED_TRACE(static_cast<int>(row.state));
        EXPECT_EQ(actions.restartAssistant()->isVisible(), row.visible);
        EXPECT_EQ(actions.restartAssistant()->isEnabled(), row.enabled);
        // The section actions stay visible and enabled in every row.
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
    // One call per shortcut, in the order pressed, despite the two menus.
    EXPECT_EQ(model.calls,
              QStringList({QStringLiteral("setSelectedSection Permissions"),
                           QStringLiteral("setSelectedSection Memories"), QStringLiteral("restartService")}));
    // Ends the restart the fake holds.
    model.settle(QStringLiteral("restartService"));
}

TEST_F(ShellShortcutActionsTest, AHiddenOrDisabledRestartDoesNotFire)
{
    showWindow();
    model.state.assistantCommandState = AssistantCommandState::stopped;
    model.emitChanged();
    // Stopped hides and disables Restart, so this press starts nothing.
    press(QKeySequence(QStringLiteral("Ctrl+Shift+R")));

    model.state.assistantCommandState = AssistantCommandState::running;
    model.state.assistantLifecycleControlsDisabled = true;
    model.emitChanged();
    // Running but with controls disabled: shown, yet the press still starts nothing.
    press(QKeySequence(QStringLiteral("Ctrl+Shift+R")));

    // A change not yet announced still counts at the moment of the trigger.
    model.state.assistantLifecycleControlsDisabled = false;
    model.emitChanged();
    model.state.assistantCommandState = AssistantCommandState::stopped;
    // trigger() goes round the keyboard while the action is still enabled from the last
    // announcement, so only a check of the model's current state keeps restartService out of the
    // calls.
    actions.restartAssistant()->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.calls.isEmpty()) << model.calls.join(u'\n').toStdString();
}

} // namespace
} // namespace vesk
