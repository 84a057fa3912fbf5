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
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const ScenePhase shown
        = QGuiApplication::applicationState() == Qt::ApplicationActive ? ScenePhase::active : ScenePhase::inactive;
    EXPECT_EQ(source.phase(), shown);

    window.hide();
    EXPECT_EQ(source.phase(), ScenePhase::background);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(0).at(0).value<ScenePhase>(), shown);
    EXPECT_EQ(changes.at(1).at(0).value<ScenePhase>(), ScenePhase::background);

    // Repeated events that change nothing announce nothing.
    window.hide();
    EXPECT_EQ(changes.size(), 2);
}

} // namespace
} // namespace vesk
