/*
 * Checks that RootFeedbackNotices lists the view model's error before its notice, titled "Needs
 * attention" and "Updated", and that it leaves the notice out when built with showNotice false.
 * Each case gets a fresh fake model and renders once before the state is set and announced. The
 * list must therefore follow the change signal, not just the state at construction.
 */
#include "VeskShellApp/ui/RootFeedbackNotices.h"
#include "VeskShellApp/ui/widgets/ShellNotice.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

namespace vesk {
namespace {

class RootFeedbackNoticesTest : public testing::WidgetTest {};

TEST_F(RootFeedbackNoticesTest, ErrorAboveNoticeWhereTheNoticeShows)
{
    struct Case {
        std::optional<QString> error;
        std::optional<QString> notice;
        bool showNotice;
        // Each entry is a shown notice's title and message joined by ": ", in display order, so
        // the order of the list is checked too.
        QStringList shown; // title: message
    };
    const QString error = QStringLiteral("Vesk couldn't send the sign-in link right now. Please try again.");
    const QString notice = QStringLiteral("Installed the background assistant.");
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, {}},
        {error, notice, true, {"Needs attention: " + error, "Updated: " + notice}},
        {error, notice, false, {"Needs attention: " + error}},
        {std::nullopt, notice, true, {"Updated: " + notice}},
        {std::nullopt, notice, false, {}},
        {error, std::nullopt, true, {"Needs attention: " + error}},
    };
    for (const Case& c : cases) {
        testing::FakeShellViewModel model;
        RootFeedbackNotices notices(model, c.showNotice);
        testing::render(notices);
        model.state.lastError = c.error;
        model.state.notice = c.notice;
        model.emitChanged();
        QStringList shown;
        for (const ShellNotice* notice : notices.shownNotices())
            shown.append(notice->title() + QStringLiteral(": ") + notice->message());
        EXPECT_EQ(shown, c.shown);
        // With nothing shown, the widget must ask for zero height, so an empty stack leaves no gap
        // in its parent's layout.
        if (c.shown.isEmpty()) {
            EXPECT_EQ(notices.sizeHint().height(), 0);
        }
    }
}

} // namespace
} // namespace vesk
