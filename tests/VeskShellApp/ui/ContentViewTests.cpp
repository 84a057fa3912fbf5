/*
 * Tests ContentView against a fake view model and a fake scene-phase source. They cover which page
 * it shows for each mix of setup progress, auth progress and root route, and check that updates
 * for the same page keep the widget. They also check when the update banner and toolbar appear,
 * which title the window gets, and the minimum page size. The rest check the order of calls the
 * view makes on the model as the window is shown, left and moved between scene phases. The fake
 * model records each call as a string in calls and holds awaited calls such as recoverLaunchState
 * until settle releases them, so a test can see which later steps run or are dropped.
 */
#include "VeskShellApp/app/WindowScenePhaseSource.h"
#include "VeskShellApp/ui/AuthTransitionPage.h"
#include "VeskShellApp/ui/ContentView.h"
#include "VeskShellApp/ui/DashboardToolbar.h"
#include "VeskShellApp/ui/MainShell.h"
#include "VeskShellApp/ui/SetupTransitionPage.h"
#include "VeskShellApp/ui/ShellShortcutActions.h"
#include "VeskShellApp/ui/UpdatePermissionBanner.h"
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "tests/VeskShellApp/support/FakeScenePhaseSource.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <vector>

namespace vesk {
namespace {

using Kind = ContentView::PageKind;
using testing::FakeScenePhaseSource;
using testing::FakeShellViewModel;

// Tests set model state before build() when they check what the view does as it is constructed.
class ContentViewTest : public testing::WidgetTest {
protected:
    void build()
    {
        // The view takes a null second argument in every test; the callback records each URL it
        // opens.
        content = new ContentView(model, nullptr, phase, shortcuts, capabilities,
                                  [this](const QUrl& url) { opened.append(url); });
        // setCentralWidget gives ownership of content to the window, so content is a raw pointer
        // that the test never deletes.
        window.setCentralWidget(content);
    }
    // Runs the tasks started so far up to where they wait.
    void settleEvents() { QApplication::processEvents(); }

    FakeShellViewModel model;
    FakeScenePhaseSource phase;
    // Built from model, so it must be declared after model.
    ShellShortcutActions shortcuts{model};
    testing::FakeCapabilityManager capabilities;
    // Declared after the fakes, so it and the view it owns are destroyed before the objects the
    // view refers to.
    QMainWindow window;
    ContentView* content = nullptr;
    QList<QUrl> opened;
};

// Each row changes the state and emits once; the shown page must agree with the static pageKind
// for the same model.
TEST_F(ContentViewTest, PagePrecedence)
{
    const SetupActivationProgressState setup{QStringLiteral("Saving setup"), QStringLiteral("Saving."), 1, 5};
    const AuthProgressState blocking{QStringLiteral("Signing in"), QStringLiteral("Wait."),
                                     AuthProgressPresentation::blocking};
    const AuthProgressState inlined{QStringLiteral("Sending"), QStringLiteral("Wait."),
                                    AuthProgressPresentation::inlined};
    struct Case {
        std::optional<SetupActivationProgressState> setup;
        std::optional<AuthProgressState> blocking;
        std::optional<AuthProgressState> inlined;
        ShellRootRoute route;
        Kind expected;
    };
    // Setup progress outranks blocking auth progress, which outranks the route; inline auth
    // progress never changes the page, as the fourth row shows.
    const Case cases[] = {
        {setup, blocking, {}, ShellRootRoute::dashboard, Kind::setupTransition},
        {setup, {}, {}, ShellRootRoute::signedOut, Kind::setupTransition},
        {{}, blocking, {}, ShellRootRoute::dashboard, Kind::authTransition},
        {{}, {}, inlined, ShellRootRoute::signedOut, Kind::signedOut},
        {{}, {}, {}, ShellRootRoute::loading, Kind::loading},
        {{}, {}, {}, ShellRootRoute::needsAttention, Kind::needsAttention},
        {{}, {}, {}, ShellRootRoute::signedOut, Kind::signedOut},
        {{}, {}, {}, ShellRootRoute::magicLinkPending, Kind::magicLinkPending},
        {{}, {}, {}, ShellRootRoute::onboarding, Kind::onboarding},
        {{}, {}, {}, ShellRootRoute::dashboard, Kind::dashboard},
    };
    build();
    for (const Case& entry : cases) {
        model.state.setupActivationProgress = entry.setup;
        model.state.blockingAuthProgress = entry.blocking;
        model.state.inlineAuthProgress = entry.inlined;
        model.state.rootRoute = entry.route;
        model.emitChanged();
        EXPECT_EQ(content->shownPageKind(), entry.expected) << int(entry.route);
        EXPECT_EQ(ContentView::pageKind(model), entry.expected);
    }
    // The last row is the dashboard, whose page is a MainShell.
    EXPECT_NE(qobject_cast<MainShell*>(content->page()), nullptr);
}

// A progress update of the same kind must update the existing page in place rather than build a
// new one.
TEST_F(ContentViewTest, NewProgressKeepsThePage)
{
    model.state.setupActivationProgress
        = SetupActivationProgressState{QStringLiteral("Saving setup"), QStringLiteral("Saving."), 1, 5};
    build();
    QWidget* page = content->page();
    model.state.setupActivationProgress->completedUnitCount = 3;
    model.emitChanged();
    ASSERT_EQ(content->page(), page);
    // 3 of 5 completed units gives 0.6.
    EXPECT_DOUBLE_EQ(static_cast<SetupTransitionPage*>(page)->fraction(), 0.6);

    model.state.setupActivationProgress.reset();
    model.state.blockingAuthProgress
        = AuthProgressState{QStringLiteral("Signing in"), QStringLiteral("One"), AuthProgressPresentation::blocking};
    model.emitChanged();
    page = content->page();
    model.state.blockingAuthProgress->detail = QStringLiteral("Two");
    model.emitChanged();
    ASSERT_EQ(content->page(), page);
    EXPECT_EQ(static_cast<AuthTransitionPage*>(page)->detail(), QStringLiteral("Two"));

    // A new route of the same page keeps it too: only a change of page replaces it.
    model.state.blockingAuthProgress.reset();
    model.state.rootRoute = ShellRootRoute::signedOut;
    model.emitChanged();
    page = content->page();
    // Only lastError changes here, under the signed-out page.
    model.state.lastError = QStringLiteral("Enter the invite email you use for Vesk first.");
    model.emitChanged();
    EXPECT_EQ(content->page(), page);
}

// The banner shows only in the permission stage and never on the dashboard route; onboarding shows
// it even under blocking auth progress.
TEST_F(ContentViewTest, BannerByRouteAndStage)
{
    build();
    // isVisible is true only once the window is shown, so the window is shown before any case.
    window.resize(600, 600);
    window.show();
    struct Case {
        ShellRootRoute route;
        AppUpdateLifecycleStage stage;
        bool blocking;
        bool shown;
    };
    const Case cases[] = {
        {ShellRootRoute::signedOut, AppUpdateLifecycleStage::permission, false, true},
        {ShellRootRoute::loading, AppUpdateLifecycleStage::permission, false, true},
        {ShellRootRoute::onboarding, AppUpdateLifecycleStage::permission, true, true},
        {ShellRootRoute::dashboard, AppUpdateLifecycleStage::permission, false, false},
        {ShellRootRoute::dashboard, AppUpdateLifecycleStage::permission, true, false},
        {ShellRootRoute::signedOut, AppUpdateLifecycleStage::idle, false, false},
        {ShellRootRoute::signedOut, AppUpdateLifecycleStage::checking, false, false},
    };
    model.state.appUpdateTitle = QStringLiteral("Check for updates automatically?");
    for (const Case& entry : cases) {
        model.state.rootRoute = entry.route;
        model.state.appUpdateLifecycle.stage = entry.stage;
        // Cleared on every row so a blocking row does not leak into the next one.
        model.state.blockingAuthProgress.reset();
        if (entry.blocking)
            model.state.blockingAuthProgress
                = AuthProgressState{QStringLiteral("Signing in"), QString(), AuthProgressPresentation::blocking};
        model.emitChanged();
        EXPECT_EQ(content->banner()->isVisible(), entry.shown) << int(entry.route) << ' ' << int(entry.stage);
    }
}

TEST_F(ContentViewTest, BannerTextsAndAnswers)
{
    build();
    model.state.rootRoute = ShellRootRoute::signedOut;
    model.state.appUpdateLifecycle.stage = AppUpdateLifecycleStage::permission;
    model.state.appUpdateTitle = QStringLiteral("Check for updates automatically?");
    model.state.appUpdateDetail = QStringLiteral(
        "Vesk can periodically check its current release channel. No system profile information is sent.");
    model.emitChanged();
    // Rendering also shows the window, so the banner's label visibility can be read afterwards.
    const QImage image = testing::render(window, QSize(600, 600));
    testing::saveScreenshot(image, QStringLiteral("root-update-banner"));
    UpdatePermissionBanner* banner = content->banner();
    EXPECT_EQ(testing::visibleTexts(*banner), QStringList({model.state.appUpdateTitle, model.state.appUpdateDetail}));
    // The banner takes space from the page, yet the page keeps at least the view's minimum height.
    EXPECT_GE(content->page()->height(), ContentView::minimumPageSize.height());

    // "Not now" without a driver does nothing; "Allow" is the primary update action.
    QTest::mouseClick(banner->notNowButton(), Qt::LeftButton);
    EXPECT_TRUE(model.calls.isEmpty());
    QTest::mouseClick(banner->allowButton(), Qt::LeftButton);
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("performAppUpdatePrimaryAction")}));

    model.state.appUpdateDetail.clear();
    model.emitChanged();
    // With an empty detail, only the title is left, since visibleTexts skips labels that are
    // hidden or have no text.
    EXPECT_EQ(testing::visibleTexts(*banner), QStringList({model.state.appUpdateTitle}));
}

// The toolbar shows only on the dashboard route, and the title there is the section's name; every
// other route titles the window Vesk.
TEST_F(ContentViewTest, ToolbarAndTitleByRoute)
{
    build();
    window.show();
    struct Case {
        ShellRootRoute route;
        ShellSection section;
        bool blocking;
        bool toolbar;
        QString title;
    };
    const Case cases[] = {
        {ShellRootRoute::loading, ShellSection::overview, false, false, QStringLiteral("Vesk")},
        {ShellRootRoute::signedOut, ShellSection::overview, false, false, QStringLiteral("Vesk")},
        {ShellRootRoute::onboarding, ShellSection::onboarding, false, false, QStringLiteral("Vesk")},
        {ShellRootRoute::dashboard, ShellSection::overview, false, true, QStringLiteral("Home")},
        {ShellRootRoute::dashboard, ShellSection::memories, false, true, QStringLiteral("Memories")},
        {ShellRootRoute::dashboard, ShellSection::onboarding, false, true, QStringLiteral("Setup")},
        // The toolbar follows the route alone, also under a sign-in progress page.
        {ShellRootRoute::dashboard, ShellSection::overview, true, true, QStringLiteral("Home")},
    };
    for (const Case& entry : cases) {
        model.state.rootRoute = entry.route;
        model.state.selectedSection = entry.section;
        model.state.blockingAuthProgress.reset();
        if (entry.blocking)
            model.state.blockingAuthProgress
                = AuthProgressState{QStringLiteral("Signing in"), QString(), AuthProgressPresentation::blocking};
        model.emitChanged();
        EXPECT_EQ(content->toolbar()->isVisible(), entry.toolbar) << int(entry.route);
        // The title is checked on every row, whether or not the toolbar shows.
        EXPECT_EQ(window.windowTitle(), entry.title);
    }
    // The toolbar is placed on the main window, not inside the content view.
    EXPECT_EQ(content->toolbar()->parentWidget(), &window);
}

// Built while the route is already the dashboard, the view gives the window it is put in the
// section's title and the toolbar without waiting for a change.
TEST_F(ContentViewTest, ADashboardBuiltBeforeItsWindowDressesTheWindow)
{
    model.state.rootRoute = ShellRootRoute::dashboard;
    model.state.selectedSection = ShellSection::permissions;
    build();
    // The title is already set before the window is shown or any event runs.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Permissions"));
    EXPECT_EQ(content->toolbar()->parentWidget(), &window);
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(content->toolbar()->isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Permissions"));
}

// Even in a 200 by 200 window, the page keeps a 360 by 480 minimum.
TEST_F(ContentViewTest, PageAreaKeepsItsMinimumSize)
{
    build();
    window.show();
    window.resize(200, 200);
    QApplication::processEvents();
    EXPECT_GE(content->page()->width(), 360);
    EXPECT_GE(content->page()->height(), 480);
}

TEST_F(ContentViewTest, FirstTaskOrderWithTheRecoveryHeld)
{
    build();
    QSignalSpy started(content, &ShellContent::firstTaskStarted);
    // Only schedules the first task; no model call happens synchronously.
    content->windowShown();
    EXPECT_TRUE(model.calls.isEmpty()) << "the task starts on a later turn";
    settleEvents();
    EXPECT_EQ(
        model.calls,
        QStringList({QStringLiteral("bindAppUpdater"), QStringLiteral("setForegroundMonitoringEnabled true"),
                     QStringLiteral("setForegroundAuthRefreshEnabled true"), QStringLiteral("recoverLaunchState")}));
    EXPECT_EQ(started.count(), 1);

    // The phase changes while the recovery runs: step 6 reads it afresh.
    model.calls.clear();
    // With no event turn, the phase change immediately disables auth refresh and release
    // monitoring, even while the recovery is still held.
    phase.setPhase(ScenePhase::inactive);
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("setForegroundAuthRefreshEnabled false"),
                                        QStringLiteral("setAppReleaseMonitoringEnabled false")}));
    model.calls.clear();
    // Releasing the recovery lets the remaining steps run; the last reads the now inactive phase
    // and leaves release monitoring off.
    model.settle(QStringLiteral("recoverLaunchState"));
    settleEvents();
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("setTelegramBindingMonitoringEnabled true"),
                                        QStringLiteral("reconcileTelegramBindingMonitoring"),
                                        QStringLiteral("setAppReleaseMonitoringEnabled false")}));
}

TEST_F(ContentViewTest, RecoveryEndingAfterTheWindowLeftRestartsNothing)
{
    build();
    content->windowShown();
    settleEvents();
    // Leaving while the recovery is held must drop the steps that would follow it.
    content->windowLeft();
    model.calls.clear();
    model.settle(QStringLiteral("recoverLaunchState"));
    settleEvents();
    EXPECT_TRUE(model.calls.isEmpty()) << model.calls.join(u',').toStdString();

    // Shown again during a recovery: only the newer showing goes on.
    content->windowShown();
    settleEvents();
    content->windowLeft();
    content->windowShown();
    settleEvents();
    // Each showing started its own recovery, and both are still held.
    ASSERT_EQ(model.heldCalls(),
              QStringList({QStringLiteral("recoverLaunchState"), QStringLiteral("recoverLaunchState")}));
    model.calls.clear();
    // The first release belongs to the older, superseded showing, so nothing follows it.
    model.settle(QStringLiteral("recoverLaunchState"));
    settleEvents();
    EXPECT_TRUE(model.calls.isEmpty());
    // The newer showing goes on; the phase source still reports the fixture's default phase, and
    // the last step enables release monitoring.
    model.settle(QStringLiteral("recoverLaunchState"));
    settleEvents();
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("setTelegramBindingMonitoringEnabled true"),
                                        QStringLiteral("reconcileTelegramBindingMonitoring"),
                                        QStringLiteral("setAppReleaseMonitoringEnabled true")}));
}

// Shown and left before any event turn, so the scheduled task must run none of its steps.
TEST_F(ContentViewTest, LeftBeforeTheTaskBeganRunsNoStep)
{
    build();
    content->windowShown();
    content->windowLeft();
    model.calls.clear();
    settleEvents();
    EXPECT_TRUE(model.calls.isEmpty());
}

// The first task is fully settled first, so only phase-driven calls are recorded afterwards.
TEST_F(ContentViewTest, ScenePhaseSequence)
{
    build();
    content->windowShown();
    settleEvents();
    model.settle(QStringLiteral("recoverLaunchState"));
    settleEvents();
    model.calls.clear();

    // Each non-active phase disables auth refresh and release monitoring, even when the previous
    // phase already did.
    phase.setPhase(ScenePhase::inactive);
    phase.setPhase(ScenePhase::background);
    // Becoming active enables both and starts one refresh task, whose first step is
    // refreshCapabilitiesOnly, held by the fake.
    phase.setPhase(ScenePhase::active);
    settleEvents();
    const QStringList expected{
        QStringLiteral("setForegroundAuthRefreshEnabled false"),
        QStringLiteral("setAppReleaseMonitoringEnabled false"),
        QStringLiteral("setForegroundAuthRefreshEnabled false"),
        QStringLiteral("setAppReleaseMonitoringEnabled false"),
        QStringLiteral("setForegroundAuthRefreshEnabled true"),
        QStringLiteral("setAppReleaseMonitoringEnabled true"),
        QStringLiteral("refreshCapabilitiesOnly"),
    };
    EXPECT_EQ(model.calls, expected);
    // One refresh task, its two steps one after the other; the monitoring loop was not touched.
    model.calls.clear();
    // The refresh's second step runs only after its first is released.
    model.settle(QStringLiteral("refreshCapabilitiesOnly"));
    settleEvents();
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("refreshAssistantRuntimeAfterForeground")}));
}

TEST_F(ContentViewTest, TheShowingsOwnActivationStartsNoForegroundRefresh)
{
    // A window is built hidden and comes on screen, then the window manager activates it:
    // the phase it settles in is the one it starts from. Minimising, leaving the window or
    // switching applications afterwards are real changes.
    enum class Step { shown, left, active, inactive, background };
    // initial is the phase the fake source reports at construction; refreshes is the expected
    // count of refreshCapabilitiesOnly calls.
    struct Case {
        const char* name;
        ScenePhase initial;
        std::vector<Step> steps;
        qsizetype refreshes;
    };
    // Only a return to active after the window has settled in a phase counts; the activation that
    // follows a showing, even a second showing after a leave, does not.
    const Case cases[] = {
        {"activated after showing", ScenePhase::background, {Step::inactive, Step::shown, Step::active}, 0},
        {"shown while the application is active", ScenePhase::background, {Step::active, Step::shown}, 0},
        {"shown and never activated", ScenePhase::background, {Step::inactive, Step::shown}, 0},
        {"another application in front and back",
         ScenePhase::background,
         {Step::inactive, Step::shown, Step::active, Step::inactive, Step::active},
         1},
        {"minimised and restored",
         ScenePhase::background,
         {Step::inactive, Step::shown, Step::active, Step::background, Step::active},
         1},
        {"active from the start, then away and back",
         ScenePhase::active,
         {Step::shown, Step::inactive, Step::active},
         1},
        {"left and shown again",
         ScenePhase::background,
         {Step::active, Step::shown, Step::background, Step::left, Step::inactive, Step::shown, Step::active},
         0},
    };
    // A fresh model, phase source and window for each case, so phases and recorded calls never
    // carry over.
    for (const Case& entry : cases) {
        FakeShellViewModel caseModel;
        FakeScenePhaseSource casePhase(entry.initial);
        ShellShortcutActions caseShortcuts(caseModel);
        testing::FakeCapabilityManager caseCapabilities;
        QMainWindow caseWindow;
        // An empty URL callback, since no case opens a link.
        auto* view = new ContentView(caseModel, nullptr, casePhase, caseShortcuts, caseCapabilities, {});
        caseWindow.setCentralWidget(view);
        for (const Step step : entry.steps) {
            switch (step) {
            case Step::shown: view->windowShown(); break;
            case Step::left: view->windowLeft(); break;
            case Step::active: casePhase.setPhase(ScenePhase::active); break;
            case Step::inactive: casePhase.setPhase(ScenePhase::inactive); break;
            case Step::background: casePhase.setPhase(ScenePhase::background); break;
            }
            // An event turn after every step, so tasks started by one step run before the next.
            settleEvents();
        }
        // The full call list is printed on failure to show where a refresh came from.
        EXPECT_EQ(caseModel.calls.count(QStringLiteral("refreshCapabilitiesOnly")), entry.refreshes)
            << entry.name << ": " << caseModel.calls.join(u',').toStdString();
    }
}

TEST_F(ContentViewTest, DisappearOrder)
{
    build();
    // Called without a prior showing, leaving still makes all five calls at once, in this order.
    content->windowLeft();
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("setForegroundMonitoringEnabled false"),
                                        QStringLiteral("setForegroundAuthRefreshEnabled false"),
                                        QStringLiteral("setTelegramBindingMonitoringEnabled false"),
                                        QStringLiteral("reconcileTelegramBindingMonitoring"),
                                        QStringLiteral("setAppReleaseMonitoringEnabled false")}));
}

TEST_F(ContentViewTest, TheWindowsOwnMenuOrSheetStartsNoForegroundRefresh)
{
    // The window's real phase: a menu or a sheet takes the keyboard from the window, yet the
    // application stays in front.
    WindowScenePhaseSource windowPhase(&window);
    // A local Memories report with a create target, for the memory editor sheet opened below.
    model.state.rootRoute = ShellRootRoute::dashboard;
    model.state.selectedSection = ShellSection::memories;
    PackagedMemoriesReport memories;
    memories.runtimeMode = QStringLiteral("local");
    memories.createTarget = PackagedMemoryCreateTarget{};
    model.state.memoriesReport = memories;
    // Built with the window-backed phase source instead of the fake, so the phase follows real
    // window activation.
    content = new ContentView(model, nullptr, windowPhase, shortcuts, capabilities, {});
    window.setCentralWidget(content);
    window.show();
    // An X server without a window manager leaves activation to the program.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The window must be active before showing, or the menu and sheet cases would start from
    // another phase.
    ASSERT_EQ(windowPhase.phase(), ScenePhase::active);
    content->windowShown();
    settleEvents();
    // The recovery is released and settled, so later calls come only from the menu or sheet.
    model.settle(QStringLiteral("recoverLaunchState"));
    settleEvents();

    QMenu* menu = content->toolbar()->assistantMenu();
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
    };
    const Case cases[] = {
        {"assistant menu",
         [&] {
             // Opened at a point inside the window, mapped to global coordinates.
             menu->popup(window.mapToGlobal(QPoint(20, 20)));
             return menu;
         }},
        {"memory editor sheet",
         [&] {
             testing::buttonTitled(*content, QStringLiteral("Add memory"))->click();
             // The button opens the sheet as a modal widget, found through activeModalWidget.
             return QApplication::activeModalWidget();
         }},
    };
    for (const Case& entry : cases) {
        model.calls.clear();
        // The sheet deletes itself once it closes, and the settling may already have done it.
        const QPointer<QWidget> shown = entry.open();
        ASSERT_NE(shown.data(), nullptr) << entry.name;
        // Waits until the popup or sheet is really on screen, so it can take the keyboard from the
        // window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown)) << entry.name;
        settleEvents();
        EXPECT_EQ(windowPhase.phase(), ScenePhase::active) << entry.name;
        // Escape goes to the focused child when there is one, otherwise to the popup or sheet
        // itself.
        QTest::keyClick(shown->focusWidget() ? shown->focusWidget() : shown.data(), Qt::Key_Escape);
        settleEvents();
        // A null pointer counts as closed, since the sheet may already have deleted itself.
        EXPECT_TRUE(!shown || !shown->isVisible()) << entry.name;
        EXPECT_EQ(windowPhase.phase(), ScenePhase::active) << entry.name;
        // Opening and closing must leave the phase active and make no model call, so no foreground
        // refresh starts.
        EXPECT_TRUE(model.calls.isEmpty()) << entry.name << ": " << model.calls.join(u',').toStdString();
    }
}

} // namespace
} // namespace vesk
