/*
 * Checks that a ShellCaretBlinkTimeout, while it exists, sets the caret flash time to zero once
 * the user has been idle and sets it back on the next key press. It also checks that the period is
 * restored when the object is destroyed. Paint events on the field serve as the sign of blinking.
 */
#include "VeskShellApp/app/ShellCaretBlinkTimeout.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// Counts the paintings of a field, which its blinking caret asks for.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false only observes the event, so the field still paints normally.
        return false;
    }
};

// A focused field on a shown window, as the sign-in page opens with its e-mail field.
TEST(ShellCaretBlinkTimeout, TheCaretStopsBlinkingWhileTheUserIsAwayAndBlinksAgainOnTheirNextKey)
{
    const int desktopFlashTime = QGuiApplication::styleHints()->cursorFlashTime();
    // A 100 ms period makes blinks show quickly; the value read above is restored at the end so
    // later tests see the desktop's own period.
    QGuiApplication::styleHints()->setCursorFlashTime(100);
    {
        QLineEdit field;
        PaintCounter counter;
        field.installEventFilter(&counter);
        field.show();
        field.activateWindow();
        field.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
        const ShellCaretBlinkTimeout timeout(400ms);

        EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints >= 3; }, 5000)) << "the caret blinks at first";
        EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::styleHints()->cursorFlashTime() == 0; }, 5000));
        // Lets any paint already queued when flashing stopped arrive before the counter is reset.
        QTest::qWait(50);
        counter.paints = 0;
        QTest::qWait(500);
        EXPECT_EQ(counter.paints, 0) << "a steady caret asks for no painting";

        QTest::keyClick(&field, Qt::Key_A);
        // Checked without waiting, so the key press must restore the period at once.
        EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 100);
        counter.paints = 0;
        EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints >= 3; }, 5000)) << "the caret blinks again";
    }
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 100) << "the desktop's period is put back";
    QGuiApplication::styleHints()->setCursorFlashTime(desktopFlashTime);
}

} // namespace
} // namespace vesk
