/*
 * Checks that a section built with no title hides its trailing widget and puts its content at the
 * top. Setting a title later must show the trailing widget and push the content down by more than
 * ten pixels.
 */
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellPageSection.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vesk {
namespace {

class ShellPageSectionTest : public testing::WidgetTest {};

TEST_F(ShellPageSectionTest, WithoutATitleNeitherHeaderNorTrailingShows)
{
    auto* trailing = new QLabel(QStringLiteral("trailing"));
    ShellPageSection section(std::nullopt, trailing);
    auto* content = new QLabel(QStringLiteral("content"));
    section.contentLayout()->addWidget(content);
    testing::render(section);
    EXPECT_FALSE(trailing->isVisible());
    EXPECT_TRUE(content->isVisible());
    // A y of 0 means no room is kept for the hidden header.
    EXPECT_EQ(content->y(), 0);

    section.setTitle(QStringLiteral("Assistant"));
    testing::render(section);
    EXPECT_TRUE(trailing->isVisible());
    EXPECT_GT(content->y(), 10);
}

} // namespace
} // namespace vesk
