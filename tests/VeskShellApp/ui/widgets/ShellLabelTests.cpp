#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <functional>

namespace vesk {
namespace {

class ShellLabelTest : public testing::WidgetTest {};

// Labels share what they measured for a text: every size must still be the one QLabel finds
// for that label as it stands, after any change to what the size depends on.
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
        EXPECT_EQ(label.minimumSizeHint(), reference.minimumSizeHint()) << entry.name;
        for (const int width : {40, 200, 340, 1000})
            EXPECT_EQ(label.heightForWidth(width), reference.heightForWidth(width)) << entry.name << " at " << width;
    }
}

} // namespace
} // namespace vesk
