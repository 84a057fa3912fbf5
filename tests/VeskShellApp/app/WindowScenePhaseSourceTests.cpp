#include "VeskShellApp/app/WindowScenePhaseSource.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

namespace vesk {
namespace {

class WindowScenePhaseSourceTest : public testing::WidgetTest {};

TEST_F(WindowScenePhaseSourceTest, FollowsTheWindowsVisibility)
{
    QWidget window;
    WindowScenePhaseSource source(&window);
    QSignalSpy changes(&source, &ScenePhaseSource::phaseChanged);
    EXPECT_EQ(source.phase(), ScenePhase::background);

    window.show();
    // An X server without a window manager leaves activation to the program.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(source.phase(), ScenePhase::active);
    // Shown first behind another application, or at once in front when this one already
    // was: either way the last word is active.
    ASSERT_GE(changes.size(), 1);
    EXPECT_EQ(changes.last().at(0).value<ScenePhase>(), ScenePhase::active);

    window.hide();
    EXPECT_EQ(source.phase(), ScenePhase::background);
    EXPECT_EQ(changes.last().at(0).value<ScenePhase>(), ScenePhase::background);
    // Each announcement is a change.
    for (qsizetype index = 1; index < changes.size(); ++index)
        EXPECT_NE(changes.at(index).at(0).value<ScenePhase>(), changes.at(index - 1).at(0).value<ScenePhase>());

    // Repeated events that change nothing announce nothing.
    const qsizetype announced = changes.size();
    window.hide();
    EXPECT_EQ(changes.size(), announced);
}

} // namespace
} // namespace vesk
