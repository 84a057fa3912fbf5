/*
 * Tests ShellMenuCommands over a FakeShellViewModel and a FakeAppUpdater: the application menu's
 * entries, the Assistant menu for each command state, the commands its entries start, and when
 * Check for Updates is enabled and what it calls. entries() flattens a menu into strings so a test
 * compares a whole menu at once. MenuTest builds the menus on a QMainWindow's menu bar with a
 * getter for the bound updater, shared shortcut actions and about/quit callbacks that record into
 * calls.
 */
#include "VeskShellApp/app/ShellMenuCommands.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

namespace vesk {
namespace {

// "text [shortcut] (disabled)" for each visible entry; "---" for a separator.
QStringList entries(const QMenu& menu)
{
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        // Hidden entries are skipped, so the lists hold only what the user sees.
        if (!action->isVisible())
            continue;
        if (action->isSeparator()) {
            lines << QStringLiteral("---");
            continue;
        }
        QString line = action->text();
        if (!action->shortcut().isEmpty())
            line += QStringLiteral(" [") + action->shortcut().toString() + u']';
        if (!action->isEnabled())
            line += QStringLiteral(" (disabled)");
        lines << line;
    }
    return lines;
}

class MenuTest : public testing::WidgetTest {
protected:
    testing::FakeShellViewModel model;
    testing::FakeAppUpdater updater;
    ShellAppUpdating* boundUpdater = nullptr;
    QStringList calls;
    QMainWindow window;
    // Declared before menus, which takes it by reference; members are initialised in declaration
    // order.
    ShellShortcutActions shortcuts{model};
    ShellMenuCommands menus{
        *window.menuBar(),
        model,
        [this] { return boundUpdater; },
        shortcuts,
        {[this] { calls << QStringLiteral("about"); }, [this] { calls << QStringLiteral("quit"); }}};
};

TEST_F(MenuTest, ApplicationMenu)
{
    EXPECT_EQ(menus.applicationMenu()->title(), QStringLiteral("Vesk"));
    EXPECT_EQ(entries(*menus.applicationMenu()),
              QStringList({"About Vesk", "Check for Updates…", "---", "Quit Vesk [Ctrl+Q]"}));
    // Exactly two top-level menus: the application menu and Assistant.
    EXPECT_EQ(window.menuBar()->actions().size(), 2);
    EXPECT_EQ(window.menuBar()->actions().at(1)->text(), QStringLiteral("Assistant"));
}

TEST_F(MenuTest, AssistantMenuPerCommandState)
{
    // Shared by every state: the section entries and sign-out.
    const QStringList tail{"---",           "Show Permissions [Ctrl+Shift+P]",
                           "Show Telegram", "Show Memories [Ctrl+Shift+M]",
                           "---",           "Sign Out on This Mac"};
    struct Case {
        AssistantCommandState state;
        bool controlsDisabled;
        QStringList head;
    };
    // unavailable shows one disabled status line; notInstalled offers Install; running offers
    // Restart with its shortcut, plus Stop; stopped offers Start. The controls flag disables the
    // lifecycle entries.
    const Case cases[] = {
        {AssistantCommandState::unavailable, true, {"Assistant status unavailable (disabled)"}},
        {AssistantCommandState::notInstalled, false, {"Install Assistant"}},
        {AssistantCommandState::notInstalled, true, {"Install Assistant (disabled)"}},
        {AssistantCommandState::running, false, {"Restart Assistant [Ctrl+Shift+R]", "Stop Assistant"}},
        {AssistantCommandState::running,
         true,
         {"Restart Assistant [Ctrl+Shift+R] (disabled)", "Stop Assistant (disabled)"}},
        {AssistantCommandState::stopped, false, {"Start Assistant"}},
    };
    for (const Case& c : cases) {
        model.state.assistantCommandState = c.state;
        model.state.assistantLifecycleControlsDisabled = c.controlsDisabled;
        model.emitChanged();
        EXPECT_EQ(entries(*menus.assistantMenu()), c.head + tail) << static_cast<int>(c.state);
    }
    // Set alone, after the loop, so only the last entry changes.
    model.state.isLoading = true; // the fake's sign-out is disabled while loading
    model.emitChanged();
    EXPECT_EQ(entries(*menus.assistantMenu()).last(), QStringLiteral("Sign Out on This Mac (disabled)"));
}

TEST_F(MenuTest, EntriesStartTheirCommands)
{
    model.state.assistantCommandState = AssistantCommandState::running;
    model.emitChanged();
    // Triggers every visible entry in the running state. The three section selections come first
    // in the expected list, although Restart and Stop sit higher in the menu, because the service
    // commands and sign-out are recorded only once events are processed.
    for (QAction* action : menus.assistantMenu()->actions()) {
        if (action->isVisible() && !action->isSeparator())
            action->trigger();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(model.calls, QStringList({"setSelectedSection Permissions", "setSelectedSection Telegram",
                                        "setSelectedSection Memories", "restartService", "stopService", "signOut"}));
    // Settles the three calls the fake holds, by the names they were recorded under.
    for (const char* held : {"restartService", "stopService", "signOut"})
        model.settle(QString::fromUtf8(held));
}

TEST_F(MenuTest, CheckForUpdatesOverTheDriversState)
{
    using Stage = AppUpdateLifecycleStage;
    struct Case {
        bool bound;
        bool configured;
        bool canCheck;
        bool checking;
        Stage stage;
        bool enabled;
        const char* call; // "refreshAppReleaseState true" or the model's "openAppUpdateDownload"
    };
    // With no updater or an unconfigured one, the entry refreshes release state and is disabled
    // only while checking, whatever the stage. With a configured one, it needs canCheck, is
    // disabled while checking, downloading or installing, and otherwise opens the download,
    // including after a failure.
    const Case cases[] = {
        {false, false, false, false, Stage::idle, true, "refreshAppReleaseState true"},
        {false, false, false, true, Stage::idle, false, nullptr},
        {true, false, true, false, Stage::downloading, true, "refreshAppReleaseState true"},
        {true, false, true, true, Stage::idle, false, nullptr},
        {true, true, false, false, Stage::idle, false, nullptr},
        {true, true, true, false, Stage::idle, true, "openAppUpdateDownload"},
        {true, true, true, true, Stage::idle, false, nullptr},
        {true, true, true, false, Stage::downloading, false, nullptr},
        {true, true, true, false, Stage::installing, false, nullptr},
        {true, true, true, false, Stage::failed, true, "openAppUpdateDownload"},
    };
    // Watched so that the menu follows stage changes made through setStage.
    menus.watchUpdater(&updater);
    for (const Case& c : cases) {
        // The getter returns this at the moment the menu asks.
        boundUpdater = c.bound ? &updater : nullptr;
        updater.configured = c.configured;
        updater.canCheck = c.canCheck;
        model.state.isCheckingForAppUpdates = c.checking;
        // The model's flag mirrors the driver's state, as the real model would.
        model.state.appUpdateMenuDisabled = c.checking || c.stage == Stage::downloading || c.stage == Stage::installing;
        updater.setStage(c.stage);
        model.calls.clear();
        SCOPED_TRACE(::testing::Message() << c.bound << c.configured << c.canCheck << c.checking << int(c.stage));
        EXPECT_EQ(menus.checkForUpdates()->isEnabled(), c.enabled);
        // Triggering a disabled QAction does nothing, so disabled rows expect no call.
        menus.checkForUpdates()->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(model.calls, c.call ? QStringList{QString::fromUtf8(c.call)} : QStringList());
        // Settles a refresh left open, so the next row starts with none.
        model.settle(QStringLiteral("refreshAppReleaseState true"));
    }
}

TEST_F(MenuTest, AboutAndQuit)
{
    menus.applicationMenu()->actions().first()->trigger();
    // About is the first action and Quit the last, with Check for Updates and a separator between
    // them.
    menus.applicationMenu()->actions().last()->trigger();
    EXPECT_EQ(calls, QStringList({"about", "quit"}));
}

} // namespace
} // namespace vesk
