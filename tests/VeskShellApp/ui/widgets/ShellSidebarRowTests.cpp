/*
 * Exercises ShellSidebarRow's drawing and input: its background fill and left accent bar for each
 * mix of selection and hover, and its focus ring and Space key under Tab focus in light and dark
 * palettes. It also checks that leaving clears the hover, that the minimum width fits a long
 * title, and it saves screenshots of a sidebar column. The hover helper sends enter and leave
 * events straight to the row, so each test sets the hover state itself instead of depending on
 * where the pointer is.
 */
#include "VeskShellApp/ui/widgets/ShellSidebarRow.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace vesk {
namespace {

using testing::blend;
using testing::colorNear;
using testing::render;

class ShellSidebarRowTest : public testing::WidgetTest {
protected:
    // Sends a synthetic QEnterEvent at (5, 5) or a plain Leave event directly to the row; these
    // tests change hover only this way.
    static void hover(ShellSidebarRow& row, bool inside)
    {
        if (inside) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(&row, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&row, &leave);
        }
    }
};

TEST_F(ShellSidebarRowTest, FillsAndBarBySelectionAndHover)
{
    const QColor window = QApplication::palette().color(QPalette::Window);
    // The expected fill is based on the window text at 0.85 alpha, mixed in at each case's fill
    // fraction.
    QColor primary = QApplication::palette().color(QPalette::WindowText);
    primary.setAlphaF(0.85);
    struct Case {
        bool selected;
        bool hovering;
        qreal fill; // of the primary colour
        bool bar;
    };
    // Hover alone gives a 0.04 fill and no bar; selection gives 0.07 and the bar whether or not
    // the row is hovered, so hover adds nothing to a selected row.
    for (const Case& c : {Case{false, false, 0, false}, Case{false, true, 0.04, false}, Case{true, false, 0.07, true},
                          Case{true, true, 0.07, true}}) {
        ShellSidebarRow row(QStringLiteral("Permissions"), QStringLiteral("hand.raised"), c.selected);
        render(row, QSize(200, row.sizeHint().height()));
        // Shown offscreen, the row may find itself under the pointer: set the hover explicitly.
        hover(row, c.hovering);
        const QImage image = row.grab().toImage();
        // The expected background is testing::blend of the primary colour at the case's fill
        // fraction over the window colour.
        const QColor background = blend(primary, c.fill, window);
        // Beyond the title, away from the rounded corners.
        EXPECT_TRUE(colorNear(image.pixelColor(190, image.height() / 2), background)) << c.selected << c.hovering;
        // x 4 falls within the bar at the left edge; without the bar, that pixel must match the
        // background instead.
        const QColor barPixel = image.pixelColor(4, image.height() / 2);
        if (c.bar)
            EXPECT_EQ(barPixel, QColor(61, 184, 140));
        else
            EXPECT_TRUE(colorNear(barPixel, background));
        // isHovering must follow the events sent, whatever the offscreen pointer position is.
        EXPECT_EQ(row.isHovering(), c.hovering);
    }
}

// Reached with Tab, a row shows the accent ring in either appearance, and Space on it selects;
// a click selects without taking the focus.
TEST_F(ShellSidebarRowTest, KeyboardFocusShowsARingAndSpaceSelects)
{
    // The second pass switches the application palette to dark before the window is built, so the
    // ring is checked in both appearances.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark)
            testing::setApplicationPalette(testing::darkPalette());
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* home = new ShellSidebarRow(QStringLiteral("Home"), QStringLiteral("house"), true);
        auto* memories = new ShellSidebarRow(QStringLiteral("Memories"), QStringLiteral("book.closed"), false);
        column->addWidget(home);
        column->addWidget(memories);
        render(window, QSize(220, 100));
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Samples x 1 at mid-height, where the ring is expected, from a fresh grab each time.
        const auto edge = [](ShellSidebarRow& row) { return row.grab().toImage().pixelColor(1, row.height() / 2); };
        // Captured before the row has focus, as the colour the focused edge must move away from.
        const QColor unfocused = edge(*memories);

        // Focus starts on home with a tab reason, and a real Tab key then moves it to memories, so
        // the ring comes from keyboard focus.
        home->setFocus(Qt::TabFocusReason);
        QTest::keyClick(home, Qt::Key_Tab);
        ASSERT_TRUE(memories->hasFocus());
        EXPECT_TRUE(colorNear(edge(*memories), ShellTheme::focusRing(), 8)) << edge(*memories).name().toStdString();
        // The looser tolerance of 40 makes sure the unfocused edge is clearly apart from the ring,
        // not merely outside the tight 8 used for the focused one.
        EXPECT_FALSE(colorNear(unfocused, ShellTheme::focusRing(), 40));

        QSignalSpy clicks(memories, &QAbstractButton::clicked);
        // Space on the focused button must emit clicked exactly once.
        QTest::keyClick(memories, Qt::Key_Space);
        EXPECT_EQ(clicks.size(), 1);
        // Focus is cleared first, so hasFocus afterwards can only be true if the click itself gave
        // focus.
        home->clearFocus();
        QTest::mouseClick(home, Qt::LeftButton);
        EXPECT_FALSE(home->hasFocus());
    }
}

TEST_F(ShellSidebarRowTest, LeavingClearsTheHover)
{
    ShellSidebarRow row(QStringLiteral("Home"), QStringLiteral("house"), false);
    render(row, QSize(200, row.sizeHint().height()));
    hover(row, true);
    hover(row, false);
    const QImage image = row.grab().toImage();
    // An exact match with the window colour means no hover fill remains after the leave event.
    EXPECT_EQ(image.pixelColor(190, image.height() / 2), QApplication::palette().color(QPalette::Window));
}

TEST_F(ShellSidebarRowTest, ALongTitleKeepsItsFullWidthOnOneLine)
{
    const QString title = QStringLiteral("A considerably longer section title than usual");
    ShellSidebarRow row(title, QStringLiteral("house"), false);
    // The row cannot be given less than the title's unbroken width, so a layout cannot squeeze the
    // title.
    EXPECT_GE(row.minimumSizeHint().width(), QFontMetrics(row.font()).horizontalAdvance(title));
    // The symbol name is readable through the symbolName property.
    EXPECT_EQ(row.property("symbolName").toString(), QStringLiteral("house"));
}

TEST_F(ShellSidebarRowTest, Pictures)
{
    for (const bool dark : {false, true}) {
        if (dark)
            testing::setApplicationPalette(testing::darkPalette());
        QWidget sidebar;
        auto* column = new QVBoxLayout(&sidebar);
        // Rows sit 2 pixels apart; the picture is 200 wide at the column's own hinted height and
        // saved under a name for each palette.
        column->setSpacing(2);
        column->addWidget(new ShellSidebarRow(QStringLiteral("Home"), QStringLiteral("house"), true));
        column->addWidget(new ShellSidebarRow(QStringLiteral("Permissions"), QStringLiteral("hand.raised"), false));
        column->addWidget(new ShellSidebarRow(QStringLiteral("Telegram"), QStringLiteral("paperplane"), false));
        column->addWidget(new ShellSidebarRow(QStringLiteral("Memories"), QStringLiteral("book.closed"), false));
        column->addWidget(new ShellSidebarRow(QStringLiteral("Feedback"), QStringLiteral("bubble.left"), false));
        testing::saveScreenshot(render(sidebar, QSize(200, sidebar.sizeHint().height())),
                                dark ? QStringLiteral("sidebar-rows-dark") : QStringLiteral("sidebar-rows"));
    }
}

} // namespace
} // namespace vesk
