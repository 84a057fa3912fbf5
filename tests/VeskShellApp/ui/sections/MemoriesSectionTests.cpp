#include "VeskShellApp/ui/sections/MemoriesSection.h"
#include "VeskShellApp/ui/sections/MemoryEditorSheet.h"
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellRowDivider.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <memory>

namespace vesk {
namespace {

using testing::buttonTitled;
using testing::visibleTexts;

// 2025-03-04 09:30:00 UTC.
constexpr qint64 marchFourth = 1741080600000;

PackagedMemoryRecord memory(qint64 id, const QString& text, const QString& kind = QString(), bool pinned = false,
                            std::optional<qint64> lastUsedAt = std::nullopt)
{
    PackagedMemoryRecord record;
    record.id = id;
    record.text = text;
    record.kind = kind;
    record.pinned = pinned;
    record.createdAt = marchFourth - 1000;
    record.updatedAt = marchFourth;
    record.lastUsedAt = lastUsedAt;
    return record;
}

// `count` memories whose texts are `text` with their number, from 1.
QList<PackagedMemoryRecord> numberedMemories(int count, const QString& text)
{
    QList<PackagedMemoryRecord> memories;
    for (int id = 1; id <= count; ++id)
        memories.append(memory(id, text.arg(id)));
    return memories;
}

class MemoriesSectionTest : public testing::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        model.state.memoryCreateTargetSummary = QStringLiteral("Finish setup before adding memories.");
        model.emitChanged();
    }

    void report(QList<PackagedMemoryRecord> memories, bool canCreate = true, bool loading = false)
    {
        PackagedMemoriesReport report;
        report.runtimeMode = QStringLiteral("local");
        report.memories = std::move(memories);
        if (canCreate)
            report.createTarget = PackagedMemoryCreateTarget{};
        model.state.memoriesReport = report;
        model.state.isLoading = loading;
        model.emitChanged();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QAbstractButton* refresh() const { return buttonTitled(*section, QString(QChar(0xe5d5))); }
    PrimaryButton* add() const { return qobject_cast<PrimaryButton*>(buttonTitled(*section, "Add memory")); }
    PrimaryButton* addFirst() const
    {
        return qobject_cast<PrimaryButton*>(buttonTitled(*section, "Add your first memory"));
    }
    QList<QPushButton*> editButtons() const
    {
        QList<QPushButton*> buttons;
        for (QPushButton* button : section->findChildren<QPushButton*>()) {
            if (button->toolTip() == u"Edit memory" && button->isVisibleTo(section.get()))
                buttons.append(button);
        }
        return buttons;
    }
    ShellLabel* guidance() const
    {
        for (ShellLabel* label : section->findChildren<ShellLabel*>()) {
            if (label->text() == model.state.memoryCreateTargetSummary)
                return label;
        }
        return nullptr;
    }
    // Shows the section in `area`, a window of 600 by 400 made active, with the focus on "Add
    // memory"; the caller takes the section back out of `area` before it goes.
    bool showWithFocusOnAdd(QScrollArea& area)
    {
        area.setWidgetResizable(true);
        // As the window's scroll areas: their controls take the Tab stops.
        area.setFocusPolicy(Qt::NoFocus);
        area.setWidget(section.get());
        testing::render(area, QSize(600, 400));
        QApplication::setActiveWindow(&area);
        if (!QTest::qWaitForWindowActive(&area))
            return false;
        add()->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // The section `width` wide and as tall as it asks, as a window shows it: rendered again
    // until the rows it shows, built on the turns after it paints, are all there.
    QImage shownAtWidth(int width)
    {
        QImage picture = testing::renderAtWidth(*section, width);
        for (qsizetype built = -1; built != editButtons().size();) {
            built = editButtons().size();
            for (int turn = 0; turn < 20; ++turn)
                QApplication::processEvents();
            picture = testing::renderAtWidth(*section, width);
        }
        return picture;
    }
    int visibleDividers() const
    {
        int count = 0;
        for (const ShellRowDivider* divider : section->findChildren<ShellRowDivider*>())
            count += divider->isVisibleTo(section.get());
        return count;
    }

    testing::FakeShellViewModel model;
    std::unique_ptr<MemoriesSection> section = std::make_unique<MemoriesSection>(model);
};

TEST_F(MemoriesSectionTest, CountTitlesAndKindLabels)
{
    EXPECT_EQ(MemoriesSection::memoriesHeader(0), u"Memories");
    EXPECT_EQ(MemoriesSection::memoriesHeader(1), u"1 memory");
    EXPECT_EQ(MemoriesSection::memoriesHeader(12), u"12 memories");
    const std::pair<QString, std::optional<QString>> kinds[] = {
        {"preference", "Preference"},
        {"constraint", "Constraint"},
        {"relationship", "Relationship"},
        {"routine", "Routine"},
        {"goal", "Goal"},
        {"Preference", std::nullopt},
        {"ROUTINE", std::nullopt},
        {"", std::nullopt},
        {"goal ", std::nullopt},
    };
    for (const auto& [kind, label] : kinds)
        EXPECT_EQ(MemoriesSection::memoryKindLabel(kind), label) << kind.toStdString();
}

TEST_F(MemoriesSectionTest, DatesInTheLocaleAndZoneGiven)
{
    struct Case {
        qint64 milliseconds;
        const char* locale;
        const char* zone;
        QString expected;
    };
    const Case cases[] = {
        {marchFourth, "en_US", "Europe/Berlin", QStringLiteral("Mar 4, 2025, 10:30\u202fAM")},
        {marchFourth, "en_US", "America/New_York", QStringLiteral("Mar 4, 2025, 4:30\u202fAM")},
        {marchFourth, "de_DE", "Europe/Berlin", QStringLiteral("4. M\u00e4rz 2025, 10:30")},
        {marchFourth, "en_GB", "UTC", QStringLiteral("4 Mar 2025, 09:30")},
        // The fraction of a second is kept, not rounded up to the next minute.
        {marchFourth + 59'999, "en_US", "UTC", QStringLiteral("Mar 4, 2025, 9:30\u202fAM")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MemoriesSection::formattedTimestamp(c.milliseconds, QLocale(QString::fromLatin1(c.locale)),
                                                      QTimeZone(c.zone)),
                  c.expected)
            << c.locale << " " << c.zone;
    }
}

TEST_F(MemoriesSectionTest, RowsShowTextAndMetaLine)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    report({memory(1, "Call me Kai.", "preference", true, marchFourth + 86'400'000),
            memory(2, "I prefer aisle seats.", "Goal"), memory(3, "Berlin.", "routine")});
    shownAtWidth(600);
    const QStringList texts = visibleTexts(*section);
    const QString updated = QStringLiteral("Updated ")
                            + MemoriesSection::formattedTimestamp(marchFourth, QLocale(), QTimeZone::systemTimeZone());
    const QString used
        = QStringLiteral("\u00b7 Used ")
          + MemoriesSection::formattedTimestamp(marchFourth + 86'400'000, QLocale(), QTimeZone::systemTimeZone());
    // The milliseconds are read as such: the year is 2025, not thousands of years later.
    EXPECT_TRUE(updated.contains(u"2025")) << updated.toStdString();
    const qsizetype first = texts.indexOf(QStringLiteral("Call me Kai."));
    ASSERT_GE(first, 0);
    EXPECT_EQ(texts.mid(first, 5), QStringList({"Call me Kai.", "Preference", "Pinned", updated, used}));
    const qsizetype second = texts.indexOf(QStringLiteral("I prefer aisle seats."));
    // Rows are built in the order they are needed: each row's texts follow one another, not
    // every row the one before it.
    EXPECT_EQ(texts.mid(second, 2), QStringList({"I prefer aisle seats.", updated}));
    EXPECT_FALSE(texts.contains(QStringLiteral("Goal")));
    EXPECT_EQ(texts.count(used), 1);
    for (const ShellLabel* label : section->findChildren<ShellLabel*>()) {
        if (label->text() == u"Pinned") {
            EXPECT_EQ(label->foreground(), ShellForeground::accent);
        }
        if (label->text() == updated) {
            EXPECT_EQ(label->foreground(), ShellForeground::tertiary);
        }
    }
    QLocale::setDefault(previous);
}

TEST_F(MemoriesSectionTest, ListEmptyStateAndGuidance)
{
    // No report: the plain title, the empty state, nothing to add to.
    ASSERT_NE(guidance(), nullptr);
    EXPECT_TRUE(visibleTexts(*section).contains(QStringLiteral("Memories")));
    EXPECT_TRUE(visibleTexts(*section).contains(QStringLiteral("Tell Vesk something it should remember.")));
    EXPECT_FALSE(add()->isEnabled());
    EXPECT_FALSE(addFirst()->isEnabled());
    EXPECT_EQ(guidance()->foreground(), ShellForeground::warn);

    model.state.memoryCreateTargetSummary = QStringLiteral("Write it in plain language.");
    report({});
    ASSERT_NE(guidance(), nullptr);
    EXPECT_TRUE(visibleTexts(*section).contains(QStringLiteral("Tell Vesk something it should remember.")));
    EXPECT_TRUE(add()->isEnabled());
    EXPECT_TRUE(addFirst()->isEnabled());
    EXPECT_EQ(guidance()->foreground(), ShellForeground::secondary);
    EXPECT_TRUE(visibleTexts(*section).contains(QStringLiteral("Memories")));

    report({memory(1, "Call me Kai.")});
    EXPECT_TRUE(visibleTexts(*section).contains(QStringLiteral("1 memory")));
    EXPECT_FALSE(visibleTexts(*section).contains(QStringLiteral("Tell Vesk something it should remember.")));
    EXPECT_EQ(visibleDividers(), 0);
    report({memory(1, "a"), memory(2, "b"), memory(3, "c")});
    shownAtWidth(600);
    EXPECT_TRUE(visibleTexts(*section).contains(QStringLiteral("3 memories")));
    EXPECT_EQ(visibleDividers(), 2);
    EXPECT_EQ(editButtons().size(), 3);
}

TEST_F(MemoriesSectionTest, WhileLoadingOnlyEditAndStartersAnswer)
{
    report({memory(7, "Call me Kai.")}, true, true);
    EXPECT_FALSE(refresh()->isEnabled());
    EXPECT_FALSE(add()->isEnabled());
    ASSERT_EQ(editButtons().size(), 1);
    EXPECT_TRUE(editButtons().at(0)->isEnabled());
    editButtons().at(0)->click();
    ASSERT_NE(section->editorSheet(), nullptr);
    EXPECT_TRUE(section->editorSheet()->isSaving());
    model.state.isLoading = false;
    model.emitChanged();
    EXPECT_FALSE(section->editorSheet()->isSaving());
    section->dismissEditor();

    // A starter opens the sheet with its text even without a create target and while busy.
    report({}, false, true);
    buttonTitled(*section, MemoriesSection::starterMemoryExamples.at(2))->click();
    ASSERT_NE(section->editorSheet(), nullptr);
    EXPECT_EQ(section->editorSheet()->title(), u"Add Memory");
    EXPECT_EQ(section->editorSheet()->actionTitle(), u"Save");
    EXPECT_EQ(section->editorSheet()->text(), u"I prefer oat milk in coffee.");
    EXPECT_FALSE(section->editingMemory());
}

TEST_F(MemoriesSectionTest, EditorStatesAndSaves)
{
    const PackagedMemoryRecord kai = memory(7, "Call me Kai.", "preference");
    report({kai});
    testing::render(*section);
    QApplication::processEvents();

    editButtons().at(0)->click();
    MemoryEditorSheet* sheet = section->editorSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->title(), u"Edit Memory");
    EXPECT_EQ(sheet->actionTitle(), u"Update");
    EXPECT_EQ(sheet->text(), u"Call me Kai.");
    EXPECT_EQ(section->editingMemory(), kai);

    // The draft follows the typing; a failed save leaves the sheet open with it.
    sheet->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(sheet->editor(), QStringLiteral(" Always."));
    EXPECT_EQ(section->draftText(), u"Call me Kai. Always.");
    model.calls.clear();
    sheet->actionButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(model.calls, QStringList({"updateMemory 7 Call me Kai. Always."}));
    model.settle(QStringLiteral("updateMemory"), false);
    EXPECT_TRUE(section->isShowingEditor());
    EXPECT_EQ(section->editorSheet(), sheet);
    EXPECT_EQ(sheet->text(), u"Call me Kai. Always.");

    // A successful save closes the sheet and empties the draft.
    sheet->actionButton()->click();
    QApplication::processEvents();
    model.settle(QStringLiteral("updateMemory"), true);
    EXPECT_FALSE(section->isShowingEditor());
    EXPECT_EQ(section->editorSheet(), nullptr);
    EXPECT_TRUE(section->draftText().isEmpty());
    EXPECT_FALSE(section->editingMemory());

    // Cancel (Escape) closes and empties; the next Add opens empty.
    add()->click();
    sheet = section->editorSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), u"Add Memory");
    QTest::keyClicks(sheet->editor(), QStringLiteral("Draft"));
    QTest::keyClick(sheet->editor(), Qt::Key_Escape);
    EXPECT_FALSE(section->isShowingEditor());
    EXPECT_TRUE(section->draftText().isEmpty());
    add()->click();
    EXPECT_TRUE(section->editorSheet()->text().isEmpty());
    QTest::keyClicks(section->editorSheet()->editor(), QStringLiteral("I prefer oat milk."));
    model.calls.clear();
    section->editorSheet()->actionButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(model.calls, QStringList({"createMemory I prefer oat milk."}));
    model.settle(QStringLiteral("createMemory"), true);
    EXPECT_FALSE(section->isShowingEditor());
}

TEST_F(MemoriesSectionTest, AWindowManagerCloseKeepsTheDraft)
{
    const PackagedMemoryRecord kai = memory(7, "Call me Kai.");
    report({kai});
    editButtons().at(0)->click();
    QApplication::processEvents();
    section->editorSheet()->close();
    EXPECT_FALSE(section->isShowingEditor());
    EXPECT_EQ(section->editorSheet(), nullptr);
    EXPECT_EQ(section->editingMemory(), kai);
    EXPECT_EQ(section->draftText(), u"Call me Kai.");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MemoriesSectionTest, ASaveEndingAfterTheSectionWasReplaced)
{
    report({});
    add()->click();
    QTest::keyClicks(section->editorSheet()->editor(), QStringLiteral("Call me Kai."));
    section->editorSheet()->actionButton()->click();
    QApplication::processEvents();
    ASSERT_EQ(model.heldCalls(), QStringList({"createMemory"}));
    section = std::make_unique<MemoriesSection>(model);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(model.settle(QStringLiteral("createMemory"), true));
    EXPECT_FALSE(section->isShowingEditor());
    EXPECT_EQ(section->editorSheet(), nullptr);
}

TEST_F(MemoriesSectionTest, LoadsOnAppearanceOnlyWithoutAReportAndReloadsOnRefresh)
{
    testing::render(*section);
    QApplication::processEvents();
    EXPECT_EQ(model.calls, QStringList({"refreshMemories"}));
    model.settle(QStringLiteral("refreshMemories"));

    report({memory(1, "Call me Kai.")});
    model.calls.clear();
    section = std::make_unique<MemoriesSection>(model);
    testing::render(*section);
    QApplication::processEvents();
    EXPECT_TRUE(model.calls.isEmpty());

    refresh()->click();
    refresh()->click();
    QApplication::processEvents();
    EXPECT_EQ(model.calls, QStringList({"refreshMemories", "refreshMemories"}));
}

// A word longer than the column (a link, a token) breaks inside the word: the section keeps
// to the width it is given, every control inside it, and a right-to-left memory next to it
// stays in view.
TEST_F(MemoriesSectionTest, ALongWordBreaksInsideTheColumn)
{
    const QString link = QStringLiteral("https://example.com/") + QString(180, QLatin1Char('a'));
    const QString hebrew = QStringLiteral("\u05d0\u05e0\u05d9 \u05d2\u05e8 \u05d1\u05d1\u05e8\u05dc\u05d9\u05df.");
    report({memory(1, link), memory(2, hebrew), memory(3, QStringLiteral("I like \U0001F600 and \u5317\u4eac."))});
    constexpr int column = 320;
    EXPECT_LE(section->minimumSizeHint().width(), column);
    testing::saveScreenshot(shownAtWidth(column), QStringLiteral("memories-long-word"));
    EXPECT_EQ(section->width(), column);
    for (const QWidget* child : section->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(section.get()))
            continue;
        const QRect inSection(child->mapTo(section.get(), QPoint(0, 0)), child->size());
        EXPECT_LE(inSection.right(), column - 1) << child->metaObject()->className();
    }
    for (const ShellLabel* label : section->findChildren<ShellLabel*>()) {
        if (label->text() == link) {
            EXPECT_GE(label->height(), 3 * label->fontMetrics().lineSpacing());
        }
        if (label->text() == hebrew) {
            EXPECT_GT(label->width(), 0);
        }
    }
    EXPECT_EQ(editButtons().size(), 3);
}

// Hundreds of memories build the rows a screen shows; the rest are built as they scroll into
// view, a page at a time, in order, each with its divider and edit button.
TEST_F(MemoriesSectionTest, RowsAreBuiltAsTheyScrollIntoView)
{
    constexpr int count = 500;
    report(numberedMemories(count, QStringLiteral("Memory %1: prefers short answers in the morning.")));
    EXPECT_TRUE(visibleTexts(*section).contains(QStringLiteral("500 memories")));
    const auto builtRows = [this] { return editButtons().size(); };
    EXPECT_GT(builtRows(), 0);
    EXPECT_LT(builtRows(), count / 4);

    QScrollArea area;
    area.setWidgetResizable(true);
    area.setWidget(section.get());
    testing::render(area, QSize(600, 400));
    // A turn of the event loop builds what a frame's share of time allows: each page waits
    // until a run of turns has built nothing more before the next.
    QScrollBar& bar = *area.verticalScrollBar();
    for (int page = 0; page < count && builtRows() < count; ++page) {
        bar.setValue(bar.value() + bar.pageStep());
        for (int quiet = 0; quiet < 20;) {
            const qsizetype before = builtRows();
            QApplication::processEvents();
            quiet = builtRows() == before ? quiet + 1 : 0;
        }
    }
    EXPECT_EQ(builtRows(), count);
    EXPECT_EQ(visibleDividers(), count - 1);
    const QStringList texts = visibleTexts(*section);
    EXPECT_EQ(texts.indexOf(QStringLiteral("Memory 499: prefers short answers in the morning.")) + 2,
              texts.indexOf(QStringLiteral("Memory 500: prefers short answers in the morning.")));
    area.takeWidget();
}

// Tab from "Add memory" reaches every memory's edit button in order, each brought into view,
// and Shift+Tab goes back through them to "Add memory".
TEST_F(MemoriesSectionTest, TabReachesEveryMemory)
{
    constexpr int count = 500;
    report(numberedMemories(count, QStringLiteral("Memory %1")));
    QScrollArea area;
    const auto giveBack = qScopeGuard([&area] { area.takeWidget(); });
    ASSERT_TRUE(showWithFocusOnAdd(area));

    // The memory whose edit button has the focus, by its text.
    const auto focusedMemory = [] {
        QWidget* focused = QApplication::focusWidget();
        const auto* text = focused && focused->toolTip() == u"Edit memory"
                               ? focused->parentWidget()->findChild<ShellLabel*>()
                               : nullptr;
        return text ? text->text() : QString();
    };
    const auto press = [](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
    };
    for (int id = 1; id <= count; ++id) {
        press(Qt::Key_Tab, Qt::NoModifier);
        ASSERT_EQ(focusedMemory(), QStringLiteral("Memory %1").arg(id));
        const QWidget* focused = QApplication::focusWidget();
        const QRect shown(focused->mapTo(area.viewport(), QPoint(0, 0)), focused->size());
        EXPECT_TRUE(area.viewport()->rect().contains(shown)) << id;
    }
    for (int id = count - 1; id >= 1; --id) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(focusedMemory(), QStringLiteral("Memory %1").arg(id));
    }
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), add());
}

// Saving an edit keeps the user's place. The memory reached with Tab, opened with Space and
// saved, the view model publishes the list again before the save ends: with the memory
// changed, without it, or with it changed and a new memory above. The rows on screen stay
// where they were (but for what the list's end pushes down when it comes up), the rows of
// unchanged memories are the same rows, and once the sheet has
// closed the focus is on the edited memory's pencil again, or on its neighbour's where the
// memory went.
TEST_F(MemoriesSectionTest, SavingAnEditKeepsThePlaceAndTheFocus)
{
    enum class Change { edited, gone, editedWithOneAbove };
    struct Case {
        int memory;
        Change change;
        const char* focusedAfter;
    };
    const Case cases[] = {
        {29, Change::edited, "Memory 29 Always."},
        {491, Change::edited, "Memory 491 Always."},
        {29, Change::gone, "Memory 30"},
        {500, Change::gone, "Memory 499"},
        {29, Change::editedWithOneAbove, "Memory 29 Always."},
    };
    // The memory whose edit button has the window's focus, by its text.
    const auto focusedMemory = [](const QWidget& window) {
        const QWidget* focused = window.focusWidget();
        const auto* text = focused && focused->toolTip() == u"Edit memory"
                               ? focused->parentWidget()->findChild<ShellLabel*>()
                               : nullptr;
        return text ? text->text() : QString();
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.focusedAfter);
        section = std::make_unique<MemoriesSection>(model);
        report(numberedMemories(500, QStringLiteral("Memory %1")));
        QScrollArea area;
        const auto giveBack = qScopeGuard([&area] { area.takeWidget(); });
        ASSERT_TRUE(showWithFocusOnAdd(area));
        for (int press = 0; press < entry.memory; ++press)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(focusedMemory(area), QStringLiteral("Memory %1").arg(entry.memory));

        // A memory on screen above the edited one, unchanged in every case.
        QPointer<ShellLabel> watched;
        for (ShellLabel* label : section->findChildren<ShellLabel*>()) {
            if (label->text() == QStringLiteral("Memory %1").arg(entry.memory - 2))
                watched = label;
        }
        ASSERT_TRUE(watched);
        const QRect shownBefore(watched->mapTo(area.viewport(), QPoint(0, 0)), watched->size());
        ASSERT_TRUE(area.viewport()->rect().contains(shownBefore));

        const int scrolledBefore = area.verticalScrollBar()->value();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        MemoryEditorSheet* sheet = section->editorSheet();
        ASSERT_NE(sheet, nullptr);
        QTest::keyClicks(sheet->editor(), QStringLiteral(" Always."));
        sheet->actionButton()->click();
        QApplication::processEvents();
        ASSERT_EQ(model.heldCalls(), QStringList({"updateMemory"}));
        QList<PackagedMemoryRecord>& memories = model.state.memoriesReport->memories;
        const qsizetype edited = entry.memory - 1;
        if (entry.change == Change::gone)
            memories.removeAt(edited);
        else
            memories[edited].text += QStringLiteral(" Always.");
        if (entry.change == Change::editedWithOneAbove)
            memories.prepend(memory(1000, QStringLiteral("A memory saved meanwhile")));
        model.emitChanged();
        ASSERT_TRUE(model.settle(QStringLiteral("updateMemory"), true));
        EXPECT_FALSE(section->isShowingEditor());
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // As the window manager does when the sheet has gone.
        QApplication::setActiveWindow(&area);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
        QApplication::processEvents();

        EXPECT_EQ(focusedMemory(area), QString::fromUtf8(entry.focusedAfter));
        EXPECT_EQ(QApplication::focusWidget(), area.focusWidget());
        ASSERT_TRUE(watched) << "the unchanged memory's row was built again";
        // Where the list's end comes up (the last memory gone), the end pushes them down.
        const int pushed = std::max(0, scrolledBefore - area.verticalScrollBar()->maximum());
        EXPECT_EQ(QRect(watched->mapTo(area.viewport(), QPoint(0, 0)), watched->size()),
                  shownBefore.translated(0, pushed));
    }
}

// A starter example reached with Tab wears the focus ring in either appearance.
TEST_F(MemoriesSectionTest, StartersShowKeyboardFocus)
{
    report({});
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark)
            testing::setApplicationPalette(testing::darkPalette());
        testing::renderAtWidth(*section, 560);
        QApplication::setActiveWindow(section.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(section.get()));
        QAbstractButton* starter = buttonTitled(*section, MemoriesSection::starterMemoryExamples.at(0));
        const auto edge = [starter] { return starter->grab().toImage().pixelColor(1, starter->height() / 2); };
        starter->clearFocus();
        EXPECT_FALSE(testing::colorNear(edge(), ShellTheme::focusRing(), 40));
        starter->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(testing::colorNear(edge(), ShellTheme::focusRing(), 8)) << edge().name().toStdString();
    }
}

TEST_F(MemoriesSectionTest, Pictures)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    testing::saveScreenshot(testing::renderAtWidth(*section, 560), QStringLiteral("memories-no-report"));
    model.state.memoryCreateTargetSummary
        = QStringLiteral("Write it in plain language, like \"Call me Kai\" or \"I prefer oat milk.\"");
    report({});
    testing::saveScreenshot(testing::renderAtWidth(*section, 560), QStringLiteral("memories-empty"));
    report({memory(1, "Call me Kai.", "preference", true, marchFourth + 86'400'000),
            memory(2,
                   "I live in Berlin and work Central European Time hours. On Fridays I finish early to pick up "
                   "my daughter from school.",
                   "routine"),
            memory(3, "I'm interviewing for product design roles.", "goal")});
    testing::saveScreenshot(testing::renderAtWidth(*section, 560), QStringLiteral("memories-list"));
    testing::setApplicationPalette(testing::darkPalette());
    report(model.state.memoriesReport->memories, true, true);
    testing::saveScreenshot(testing::renderAtWidth(*section, 560), QStringLiteral("memories-list-dark-loading"));
    QLocale::setDefault(previous);
}

} // namespace
} // namespace vesk
