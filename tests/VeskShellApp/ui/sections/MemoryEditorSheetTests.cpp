/*
 * Tests the memory editor sheet on its own. The fixture builds an "Add Memory" sheet with empty
 * text and spies on its cancel, save and edit signals. Each test opens the sheet, drives it with
 * keys, clicks, setText and setSaving, and then checks the signals and the enabled or visible
 * state of its controls. Across these tests Escape, Cancel and the action button only emit a
 * request and leave the sheet open; only a window-manager close ends it.
 */
#include "VeskShellApp/ui/sections/MemoryEditorSheet.h"
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace vesk {
namespace {

class MemoryEditorSheetTest : public testing::WidgetTest {
protected:
    // The third argument is the starting text, empty here; the starter case below passes its
    // example in the same place.
    MemoryEditorSheet sheet{QStringLiteral("Add Memory"), QStringLiteral("Save"), QString(), false};
    // The spies connect to `sheet` as they are built. Members are initialised in declaration
    // order, so `sheet` must stay declared above them.
    QSignalSpy cancels{&sheet, &MemoryEditorSheet::cancelRequested};
    QSignalSpy saves{&sheet, &MemoryEditorSheet::saveRequested};
    QSignalSpy edits{&sheet, &MemoryEditorSheet::textEdited};
};

TEST_F(MemoryEditorSheetTest, BlankTextShowsThePlaceholderAndHoldsTheAction)
{
    sheet.open();
    struct Case {
        QString text;
        bool blank;
    };
    // Text made only of spaces, tabs or newlines counts as blank. Any other character makes it
    // non-blank, even with whitespace around it. Cancel stays enabled in every case.
    for (const Case& c : {Case{"", true}, Case{"   ", true}, Case{"\n \t\n", true}, Case{" a ", false},
                          Case{"\nCall me Kai.\n", false}}) {
        SCOPED_TRACE(c.text.toStdString());
        sheet.editor()->setPlainText(c.text);
        EXPECT_EQ(sheet.isBlank(), c.blank);
        EXPECT_EQ(sheet.placeholder()->isVisibleTo(&sheet), c.blank);
        EXPECT_EQ(sheet.actionButton()->isEnabled(), !c.blank);
        EXPECT_TRUE(sheet.cancelButton()->isEnabled());
        // Typing into the editor emits textEdited with the raw text, untrimmed; takeLast reads the
        // last emission from each set.
        EXPECT_EQ(edits.takeLast().at(0).toString(), c.text);
    }
    // A text the presenter sets is shown without being written back.
    edits.clear();
    // edits was cleared just above, so an empty spy here shows that setText emitted nothing. A
    // draft the presenter pushes back in does not come back to it as an edit.
    sheet.setText(QStringLiteral("I prefer oat milk."));
    EXPECT_EQ(sheet.text(), u"I prefer oat milk.");
    EXPECT_FALSE(sheet.placeholder()->isVisibleTo(&sheet));
    EXPECT_TRUE(edits.isEmpty());
}

TEST_F(MemoryEditorSheetTest, EscapeAsksToCancelAndNeverClosesTheSheet)
{
    sheet.open();
    QApplication::processEvents();
    // Escape emits cancelRequested once, but the sheet stays visible, so closing is left to
    // whoever listens.
    QTest::keyClick(sheet.editor(), Qt::Key_Escape);
    EXPECT_EQ(cancels.size(), 1);
    EXPECT_TRUE(sheet.isVisible());

    // While saving neither button nor Escape does anything; the editor still types.
    sheet.setText(QStringLiteral("Kai"));
    // While saving, both buttons are disabled and Escape is swallowed. The cancel count stays at 1
    // and no save is requested, yet the editor still accepts "!".
    sheet.setSaving(true);
    QTest::keyClick(sheet.editor(), Qt::Key_Escape);
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    QTest::mouseClick(sheet.actionButton(), Qt::LeftButton);
    EXPECT_EQ(cancels.size(), 1);
    EXPECT_TRUE(saves.isEmpty());
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    EXPECT_FALSE(sheet.actionButton()->isEnabled());
    QTest::keyClicks(sheet.editor(), QStringLiteral("!"));
    EXPECT_EQ(sheet.text(), u"Kai!");
    EXPECT_TRUE(sheet.isVisible());

    // Once saving ends, each button emits its request again (cancels 2, saves 1), and the sheet
    // still stays open.
    sheet.setSaving(false);
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    QTest::mouseClick(sheet.actionButton(), Qt::LeftButton);
    EXPECT_EQ(cancels.size(), 2);
    EXPECT_EQ(saves.size(), 1);
    EXPECT_TRUE(sheet.isVisible());
}

TEST_F(MemoryEditorSheetTest, ReturnTypesALineBreakAndFocusStartsInTheEditor)
{
    sheet.open();
    QApplication::processEvents();
    // Either form of modality passes.
    EXPECT_TRUE(sheet.isModal() || sheet.windowModality() == Qt::WindowModal);
    EXPECT_EQ(sheet.focusWidget(), sheet.editor());
    // No button is default or auto-default. Return in the editor therefore types a line break
    // instead of pressing a button, and Return then Enter give "\n\n".
    for (QPushButton* button : sheet.findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
    }
    QTest::keyClicks(sheet.editor(), QStringLiteral("Call me Kai."));
    QTest::keyClick(sheet.editor(), Qt::Key_Return);
    QTest::keyClick(sheet.editor(), Qt::Key_Enter);
    QTest::keyClicks(sheet.editor(), QStringLiteral("Thanks"));
    EXPECT_EQ(sheet.text(), u"Call me Kai.\n\nThanks");
    EXPECT_TRUE(saves.isEmpty());
    // Return on a focused button does not press it either.
    sheet.cancelButton()->setFocus();
    // With no auto-default, Return on a focused Cancel button emits nothing.
    QTest::keyClick(sheet.cancelButton(), Qt::Key_Return);
    EXPECT_TRUE(cancels.isEmpty());
    EXPECT_TRUE(sheet.isVisible());
}

// The sheet is 460 wide whatever its content asks for, and a starter example opens with the
// insertion point after it, so typing finishes the sentence.
TEST_F(MemoryEditorSheetTest, FullWidthAndTypingAfterTheGivenText)
{
    const QString example = QStringLiteral("I prefer oat milk in coffee.");
    MemoryEditorSheet starter(QStringLiteral("Add Memory"), QStringLiteral("Save"), example, false);
    for (MemoryEditorSheet* shown : {&sheet, &starter}) {
        shown->open();
        QApplication::processEvents();
        EXPECT_EQ(shown->width(), 460);
    }
    // The cursor sits after all 28 characters of the example, so the typed " Two sugars." is
    // appended to it.
    EXPECT_EQ(starter.editor()->textCursor().position(), example.size());
    QTest::keyClicks(starter.editor(), QStringLiteral(" Two sugars."));
    EXPECT_EQ(starter.text(), example + QStringLiteral(" Two sugars."));
}

TEST_F(MemoryEditorSheetTest, AWindowManagerCloseEndsTheSheet)
{
    // Unlike Escape, close() finishes the dialog once and emits no cancelRequested.
    QSignalSpy finished(&sheet, &QDialog::finished);
    sheet.open();
    QApplication::processEvents();
    sheet.close();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(cancels.isEmpty());
}

// Each of the sheet's Tab stops shows its focus in the sheet's picture, standing out 3:1 at
// least from what the mark covers along the length of the stop's outline, in either
// appearance: the field's caret alone is no mark.
TEST_F(MemoryEditorSheetTest, EveryStopShowsItsFocusThreeToOne)
{
    sheet.setText(QStringLiteral("Call me Kai."));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark)
            testing::setApplicationPalette(testing::darkPalette());
        sheet.open();
        QApplication::setActiveWindow(&sheet);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        for (QWidget* stop : {static_cast<QWidget*>(sheet.editor()), static_cast<QWidget*>(sheet.cancelButton()),
                              static_cast<QWidget*>(sheet.actionButton())}) {
            SCOPED_TRACE(stop->metaObject()->className());
            // The field sits 8 in from its box, where a mark may go.
            const QRect place = QRect(stop->mapTo(&sheet, QPoint(0, 0)), stop->size()).adjusted(-11, -11, 11, 11);
            stop->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(stop->hasFocus());
            const QImage focused = sheet.grab(place).toImage();
            stop->clearFocus();
            // Pictures with and without focus are compared. The count of differing pixels must
            // reach at least the outline's length, 2×(w+h); for 100×30 that is 260.
            EXPECT_GE(testing::pixelsStandingOut(focused, sheet.grab(place).toImage()),
                      2 * (stop->width() + stop->height()));
        }
    }
}

TEST_F(MemoryEditorSheetTest, Pictures)
{
    // The titles and saving state can change after construction. The shots walk blank, edit and
    // saving, the last in the dark palette.
    testing::saveScreenshot(testing::render(sheet), QStringLiteral("memory-sheet-add-blank"));
    sheet.setTitles(QStringLiteral("Edit Memory"), QStringLiteral("Update"));
    sheet.setText(QStringLiteral("I live in Berlin and work Central European Time hours.\nCall me Kai."));
    testing::saveScreenshot(testing::render(sheet), QStringLiteral("memory-sheet-edit"));
    sheet.setSaving(true);
    testing::setApplicationPalette(testing::darkPalette());
    testing::saveScreenshot(testing::render(sheet), QStringLiteral("memory-sheet-saving-dark"));
}

} // namespace
} // namespace vesk
