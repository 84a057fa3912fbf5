#include "VeskShellApp/ui/ContentColumn.h"
#include "VeskShellApp/ui/widgets/ShellLazyColumn.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>

#include <functional>
#include <memory>

namespace vesk {
namespace {

constexpr int memoryCount = 500;

// The detail column on screen with Memories shown, every one of its 500 rows built by paging
// down through them.
class ContentColumnTest : public testing::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        model.state.rootRoute = ShellRootRoute::dashboard;
        model.state.selectedSection = ShellSection::memories;
        model.state.memoriesReport = testing::numberedMemoriesReport(memoryCount);
        column = std::make_unique<ContentColumn>(model, capabilities);
        testing::render(*column, QSize(600, 500));
        left = column->sectionView();
        rows = left->findChild<ShellLazyColumn*>();
        ASSERT_NE(rows, nullptr);
        QScrollBar& bar = *column->verticalScrollBar();
        for (int top = 0; rows->builtRowCount() < memoryCount && top <= bar.maximum(); top += bar.pageStep()) {
            bar.setValue(top);
            // Until a few turns in a row build nothing more.
            for (int quiet = 0; quiet < 3;) {
                const qsizetype before = rows->builtRowCount();
                QApplication::processEvents();
                quiet = rows->builtRowCount() == before ? quiet + 1 : 0;
            }
        }
        ASSERT_EQ(rows->builtRowCount(), memoryCount);
    }

    // Turns the event loop until `done` holds, a turn at a time; returns whether it did.
    static bool turnUntil(const std::function<bool()>& done)
    {
        for (int turn = 0; turn < 10'000 && !done(); ++turn)
            QApplication::processEvents();
        return done();
    }

    testing::FakeShellViewModel model;
    testing::FakeCapabilityManager capabilities;
    std::unique_ptr<ContentColumn> column;
    QPointer<QWidget> left;
    QPointer<ShellLazyColumn> rows;
};

// The section left behind takes nothing more from the view model, not even a reload that
// lands with the switch, and is gone once the event loop has turned a few times.
TEST_F(ContentColumnTest, ASectionLeftBehindHearsNothingMoreAndGoes)
{
    model.setSelectedSection(ShellSection::overview);
    EXPECT_FALSE(left->isVisible());
    model.state.memoriesReport = testing::numberedMemoriesReport(3);
    model.emitChanged();
    EXPECT_EQ(rows->rowCount(), memoryCount);

    EXPECT_TRUE(turnUntil([this] { return left.isNull(); }));
    EXPECT_TRUE(column->sectionView()->isVisible());
}

// Closing the window while a section left behind is partly deleted takes the rest with it.
TEST_F(ContentColumnTest, ClosingWhileASectionLeftBehindIsPartlyDeletedDeletesTheRest)
{
    model.setSelectedSection(ShellSection::overview);
    ASSERT_TRUE(turnUntil([this] { return rows->builtRowCount() < memoryCount; }));
    ASSERT_FALSE(left.isNull());
    ASSERT_GT(rows->builtRowCount(), 0);

    column.reset();
    EXPECT_TRUE(left.isNull());
    // Nothing of it was left to run on a later turn.
    QApplication::processEvents();
}

} // namespace
} // namespace vesk
