/*
 * Tests ShellMainWindow with a RecordingContent that logs what the window tells it. The window is
 * titled Vesk, measures 600 by 600 and is centred on the screen, with the content as its central
 * widget. It forwards the content's firstTaskStarted as contentStarted and reports leaving when
 * closed, but not when minimised.
 */
#include "VeskShellApp/app/ShellMainWindow.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace vesk {
namespace {

// Records what the window tells it; says its first task started when told to.
class RecordingContent final : public ShellContent {
public:
    void windowShown() override { calls.append(QStringLiteral("shown")); }
    void windowLeft() override { calls.append(QStringLiteral("left")); }
    void startFirstTask() { Q_EMIT firstTaskStarted(); }

    QStringList calls;
};

class ShellMainWindowTest : public testing::WidgetTest {
protected:
    ShellMainWindowTest() { window.setContent(content); }

    ShellMainWindow window;
    // Not deleted here: once it is the central widget, the QMainWindow owns it.
    RecordingContent* content = new RecordingContent;
};

TEST_F(ShellMainWindowTest, VeskSixHundredSquareCentred)
{
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vesk"));
    EXPECT_EQ(window.size(), QSize(600, 600));
    const QRect screen = window.screen()->availableGeometry();
    // A one-pixel tolerance allows for rounding when the window is centred.
    EXPECT_LE(std::abs(window.geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(window.geometry().center().y() - screen.center().y()), 1);
    EXPECT_EQ(window.centralWidget(), content);
}

TEST_F(ShellMainWindowTest, ClosingHidesAndTellsTheContent)
{
    QSignalSpy started(&window, &ShellMainWindow::contentStarted);
    QSignalSpy left(&window, &ShellMainWindow::contentLeft);
    window.show();
    content->startFirstTask();
    EXPECT_EQ(started.size(), 1);
    // Closing only hides the window, so the same window can be shown again below.
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(left.size(), 1);
    window.show();
    // Each show is reported, and the close is reported once as "left" between them.
    EXPECT_EQ(content->calls, QStringList({"shown", "left", "shown"}));
}

TEST_F(ShellMainWindowTest, MinimisingKeepsTheContentOnScreen)
{
    window.show();
    window.showMinimized();
    QCoreApplication::processEvents();
    window.showNormal();
    // Minimising and restoring add neither "left" nor a second "shown".
    EXPECT_EQ(content->calls, QStringList{QStringLiteral("shown")});
}

} // namespace
} // namespace vesk
