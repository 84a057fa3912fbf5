#include "VeskShellApp/ui/widgets/ShellLazyColumn.h"
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <algorithm>

namespace vesk {
namespace {

constexpr int rowCount = 500;

// A column of 500 rows of a text and a button in a scroll area of a window's size; every
// third text runs over several lines, so the rows not yet built are guessed wrong.
class ShellLazyColumnTest : public testing::WidgetTest, public QObject {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        column = new ShellLazyColumn;
        column->installEventFilter(this);
        column->setRows(rowCount, [this](qsizetype index) {
            built.insert(index);
            ++builtThisTurn;
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            QString text = QStringLiteral("Row %1").arg(index);
            if (index % 3 == 0)
                text += QStringLiteral(": a longer text that wraps onto several lines in a column this narrow, "
                                       "as a memory written at length does.");
            auto* label = new ShellLabel(text, shellFont(13), ShellForeground::primary);
            label->setWrapping(true);
            line->addWidget(label, 1);
            line->addWidget(new QPushButton(QStringLiteral("Edit")));
            return row;
        });
        area.setWidgetResizable(true);
        // As the window's scroll areas: their controls take the Tab stops.
        area.setFocusPolicy(Qt::NoFocus);
        area.setWidget(column);
        testing::render(area, QSize(420, 400));
        settle();
        builtThisTurn = 0;
        mostInOneTurn = 0;
    }

    // The label of the row `index` when it is built.
    ShellLabel* rowLabel(qsizetype index) const
    {
        const QString start = QStringLiteral("Row %1").arg(index);
        for (ShellLabel* label : column->findChildren<ShellLabel*>()) {
            if (label->text() == start || label->text().startsWith(start + u':'))
                return label;
        }
        return nullptr;
    }

    QRect inViewport(const QWidget& widget) const
    {
        return QRect(widget.mapTo(area.viewport(), QPoint(0, 0)), widget.size());
    }

    // Turns the event loop until the rows on screen and a screen around them are built: until
    // a run of turns builds nothing more.
    void settle()
    {
        for (int quiet = 0; quiet < 50;) {
            const qsizetype before = built.size();
            QApplication::processEvents();
            quiet = built.size() == before ? quiet + 1 : 0;
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == column && event->type() == QEvent::Paint && builtAtFirstPaint < 0)
            builtAtFirstPaint = built.size();
        // Every turn of building reaches the column as a queued call.
        if (watched == column && event->type() == QEvent::MetaCall) {
            mostInOneTurn = std::max(mostInOneTurn, builtThisTurn);
            builtThisTurn = 0;
        }
        return false;
    }

    QScrollArea area;
    ShellLazyColumn* column = nullptr;
    QSet<qsizetype> built;
    int builtThisTurn = 0;
    int mostInOneTurn = 0;
    qsizetype builtAtFirstPaint = -1;
};

// A column that comes into view paints at once, with only the row that gives the others
// their height built, and the rows it shows come on the turns after, without a scroll.
TEST_F(ShellLazyColumnTest, AColumnComingIntoViewPaintsFirstAndFillsItsScreenAfter)
{
    EXPECT_EQ(builtAtFirstPaint, 1);
    const int bottom = area.viewport()->height() - 1;
    for (qsizetype index = 0;; ++index) {
        const ShellLabel* label = rowLabel(index);
        ASSERT_NE(label, nullptr) << index;
        if (inViewport(*label->parentWidget()).bottom() >= bottom)
            break;
    }
}

// Dragging the handle to the bottom builds the last rows, the ones on screen, a few at a turn,
// and not the hundreds between.
TEST_F(ShellLazyColumnTest, AJumpToTheEndBuildsTheRowsOnScreenFirstAFewPerTurn)
{
    ASSERT_LT(built.size(), rowCount / 10);
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    settle();
    mostInOneTurn = std::max(mostInOneTurn, builtThisTurn);
    EXPECT_TRUE(built.contains(rowCount - 1));
    EXPECT_FALSE(built.contains(rowCount / 2));
    EXPECT_LT(built.size(), rowCount / 4);
    EXPECT_LE(mostInOneTurn, 30);
    const ShellLabel* last = rowLabel(rowCount - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(area.viewport()->rect().intersects(inViewport(*last)));
}

// Scrolling up into rows not yet built builds them without moving the rows on screen.
TEST_F(ShellLazyColumnTest, RowsBuiltAboveTheScreenLeaveTheRowsOnScreenInPlace)
{
    QScrollBar& bar = *area.verticalScrollBar();
    bar.setValue(bar.maximum());
    settle();
    const qsizetype watched = rowCount - 3;
    const ShellLabel* label = rowLabel(watched);
    ASSERT_NE(label, nullptr);
    for (int step = 1; step <= 6; ++step) {
        SCOPED_TRACE(step);
        const int before = inViewport(*label).top();
        bar.setValue(bar.value() - bar.pageStep() / 2);
        const int moved = inViewport(*label).top() - before;
        settle();
        EXPECT_EQ(inViewport(*label).top() - before, moved);
    }
    EXPECT_FALSE(built.contains(rowCount / 2));
}

// A row that grows after it was built pushes the rows below it down.
TEST_F(ShellLazyColumnTest, ARowThatGrowsMovesTheRowsBelow)
{
    ShellLabel* grown = rowLabel(1);
    const ShellLabel* below = rowLabel(2);
    ASSERT_NE(grown, nullptr);
    ASSERT_NE(below, nullptr);
    const int before = below->mapTo(column, QPoint(0, 0)).y();
    grown->setText(grown->text() + QStringLiteral(" Now with a second thought that takes another line or two of this "
                                                  "narrow column, and then some more."));
    settle();
    EXPECT_GE(below->mapTo(column, QPoint(0, 0)).y(), before + grown->fontMetrics().lineSpacing());
    EXPECT_LE(grown->mapTo(column, QPoint(0, grown->height())).y(), below->mapTo(column, QPoint(0, 0)).y());
}

// Tab and Shift+Tab reach every row's control in order, each row brought into view, and go
// on past the column.
TEST_F(ShellLazyColumnTest, TabWalksEveryRowInOrder)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Before"));
    layout->addWidget(before);
    area.setParent(&window);
    layout->addWidget(&area);
    auto* after = new QPushButton(QStringLiteral("After"));
    layout->addWidget(after);
    // The scroll area is the fixture's: the window must not take it along.
    const auto giveBack = qScopeGuard([this] { area.setParent(nullptr); });
    testing::render(window, QSize(420, 500));
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::OtherFocusReason);

    // The row of the focused control, by its text "Row N".
    const auto focusedRow = [this]() -> qsizetype {
        QWidget* focused = QApplication::focusWidget();
        if (!focused || !column->isAncestorOf(focused))
            return -1;
        const auto* label = focused->parentWidget()->findChild<ShellLabel*>();
        return label ? label->text().section(u':', 0, 0).mid(4).toLongLong() : -1;
    };
    const auto press = [](Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &press);
    };
    for (qsizetype index = 0; index < rowCount; ++index) {
        press(Qt::Key_Tab);
        ASSERT_EQ(focusedRow(), index);
        EXPECT_TRUE(area.viewport()->rect().contains(inViewport(*QApplication::focusWidget()))) << index;
    }
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    for (qsizetype index = rowCount - 1; index >= 0; --index) {
        press(Qt::Key_Backtab);
        ASSERT_EQ(focusedRow(), index);
    }
    press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), before);
}

} // namespace
} // namespace vesk
