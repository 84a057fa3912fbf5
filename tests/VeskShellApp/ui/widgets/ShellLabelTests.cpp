#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <functional>

namespace vesk {
namespace {

class ShellLabelTest : public testing::WidgetTest {};

// Labels share what they measured for a text: every size must still be the one QLabel finds
// for that label as it stands, after any change to what the size depends on. A wrapped label
// parts from QLabel only where a word is longer than the line (the next test).
TEST_F(ShellLabelTest, SizesAreQLabelsForTheLabelAsItStands)
{
    const QString sentence = QStringLiteral("I live in Berlin and work Central European Time hours. On Fridays I "
                                            "finish early to pick up my daughter from school.");
    struct Case {
        const char* name;
        QString text;
        bool wrapping;
        // Applied to both labels after a first measurement.
        std::function<void(QLabel&)> change;
    };
    const Case cases[] = {
        {"one line", QStringLiteral("Updated Mar 4, 2025, 9:30 AM"), false, {}},
        {"wrapped", sentence, true, {}},
        {"empty", QString(), true, {}},
        {"text replaced", sentence, true, [](QLabel& label) { label.setText(QStringLiteral("Call me Kai.")); }},
        {"font changed", sentence, true, [](QLabel& label) { label.setFont(shellFont(17, QFont::DemiBold)); }},
        {"wrapping turned off", sentence, true, [](QLabel& label) { label.setWordWrap(false); }},
        {"margins", sentence, true, [](QLabel& label) { label.setContentsMargins(3, 5, 7, 9); }},
        {"minimum width", sentence, true, [](QLabel& label) { label.setMinimumWidth(260); }},
        {"maximum width", sentence, true, [](QLabel& label) { label.setMaximumWidth(150); }},
        {"indent", sentence, true, [](QLabel& label) { label.setIndent(12); }},
    };
    for (const Case& entry : cases) {
        // A label measured earlier with the same text and font, as the previous visit's was.
        ShellLabel earlier(entry.text, shellFont(13), ShellForeground::primary);
        earlier.setWrapping(entry.wrapping);
        (void)earlier.sizeHint();
        (void)earlier.heightForWidth(200);

        ShellLabel label(entry.text, shellFont(13), ShellForeground::primary);
        label.setWrapping(entry.wrapping);
        QLabel reference(entry.text);
        reference.setFont(shellFont(13));
        reference.setTextFormat(Qt::PlainText);
        reference.setSizePolicy(label.sizePolicy());
        reference.setWordWrap(entry.wrapping);
        (void)label.sizeHint();
        (void)label.heightForWidth(200);
        if (entry.change) {
            entry.change(label);
            entry.change(reference);
        }
        EXPECT_EQ(label.sizeHint(), reference.sizeHint()) << entry.name;
        if (!label.wordWrap()) {
            EXPECT_EQ(label.minimumSizeHint(), reference.minimumSizeHint()) << entry.name;
        }
        EXPECT_EQ(label.minimumSizeHint().height(), reference.minimumSizeHint().height()) << entry.name;
        for (const int width : {40, 200, 340, 1000}) {
            if (label.wordWrap() && width < reference.minimumSizeHint().width())
                continue;
            EXPECT_EQ(label.heightForWidth(width), reference.heightForWidth(width)) << entry.name << " at " << width;
        }
    }
}

// A wrapped word longer than the line breaks inside the word: the label never asks for more
// width than a character, asks for the lines the text needs at any width, and draws the text
// down to its last line.
TEST_F(ShellLabelTest, AWordLongerThanTheLineBreaksInsideIt)
{
    const QString link = QStringLiteral("https://example.com/") + QString(180, QLatin1Char('a'));
    const QString texts[] = {link, QStringLiteral("See ") + link + QStringLiteral(" for more."),
                             QString(60, QChar(0x5317))};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        ShellLabel label(text, shellFont(13), ShellForeground::primary);
        label.setWrapping(true);
        const QFontMetrics metrics(label.font());
        EXPECT_LE(label.minimumSizeHint().width(), metrics.height());
        for (const int width : {40, 120, 300}) {
            // No line holds more than the width.
            EXPECT_GE(label.heightForWidth(width) / metrics.lineSpacing(), metrics.horizontalAdvance(text) / width)
                << width;
        }
        constexpr int width = 120;
        const QImage image = testing::render(label, QSize(width, label.heightForWidth(width)));
        const QColor background = image.pixelColor(image.width() - 1, 0);
        bool inkOnLastLine = false;
        for (int y = image.height() - metrics.lineSpacing(); y < image.height(); ++y) {
            for (int x = 0; x < image.width() && !inkOnLastLine; ++x)
                inkOnLastLine = image.pixelColor(x, y) != background;
        }
        EXPECT_TRUE(inkOnLastLine);
    }
}

// Hebrew and Arabic lines are set from the right: wherever they wrap between words, every
// letter of a line stays inside the label. The same label with room on both sides of its text wraps alike, so
// its picture is the narrow one's, with nothing beside it.
TEST_F(ShellLabelTest, ARightToLeftTextIsDrawnWholeAtEveryWidth)
{
    const QString texts[] = {QString::fromUtf8("שלום, אני גר בתל אביב ואוהב לטייל בהרים"),
                             QString::fromUtf8("مرحبا، أنا أحب القهوة في الصباح")};
    constexpr int room = 20;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        ShellLabel narrow(text, shellFont(13), ShellForeground::primary);
        narrow.setWrapping(true);
        ShellLabel roomy(text, shellFont(13), ShellForeground::primary);
        roomy.setWrapping(true);
        roomy.setContentsMargins(room, 0, room, 0);
        ShellLabel empty(QString(), shellFont(13), ShellForeground::primary);
        // From the widest word on: narrower, a word breaks inside, where an Arabic letter
        // joined to the next can be wider than the line.
        int widestWord = 0;
        for (const QString& word : text.split(u' '))
            widestWord = std::max(widestWord, QFontMetrics(narrow.font()).horizontalAdvance(word));
        for (int width = widestWord; width <= 120; ++width) {
            const int height = narrow.heightForWidth(width);
            ASSERT_EQ(roomy.heightForWidth(width + 2 * room), height) << width;
            const QImage drawn = testing::render(narrow, QSize(width, height));
            const QImage whole = testing::render(roomy, QSize(width + 2 * room, height));
            const QImage blank = testing::render(empty, QSize(width + 2 * room, height));
            for (const int left : {0, room + width})
                ASSERT_EQ(whole.copy(left, 0, room, height), blank.copy(left, 0, room, height))
                    << "at " << width << " px a letter lies outside the line";
            ASSERT_EQ(whole.copy(room, 0, width, height), drawn) << width;
        }
    }
}

} // namespace
} // namespace vesk
