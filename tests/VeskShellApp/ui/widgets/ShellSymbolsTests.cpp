/*
 * Checks the symbol table against the list of every symbol the window's pages use. Each name must
 * resolve to a glyph that the Material Icons font contains, and the table must hold exactly these
 * names. It also checks that ShellSymbolLabel keeps an unknown name while showing no text.
 */
#include "VeskShellApp/ui/widgets/ShellSymbols.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QFontInfo>
#include <QFontMetrics>

namespace vesk {
namespace {

class ShellSymbolsTest : public testing::WidgetTest {};

// Every symbol the window's pages name.
const QStringList pageSymbols{
    QStringLiteral("house"),
    QStringLiteral("hand.raised"),
    QStringLiteral("paperplane"),
    QStringLiteral("person.crop.circle.badge.checkmark"),
    QStringLiteral("book.closed"),
    QStringLiteral("bubble.left"),
    QStringLiteral("arrow.down.circle"),
    QStringLiteral("ellipsis.circle"),
    QStringLiteral("arrow.down.circle.fill"),
    QStringLiteral("checkmark.circle.fill"),
    QStringLiteral("exclamationmark.triangle.fill"),
    QStringLiteral("arrow.triangle.2.circlepath.circle.fill"),
    QStringLiteral("internaldrive"),
    QStringLiteral("display"),
    QStringLiteral("speaker.wave.2"),
    QStringLiteral("mic"),
    QStringLiteral("cursorarrow.click"),
    QStringLiteral("calendar"),
    QStringLiteral("checklist"),
    QStringLiteral("person.crop.circle"),
    QStringLiteral("message"),
    QStringLiteral("envelope"),
    QStringLiteral("icloud"),
    QStringLiteral("lock.shield"),
    QStringLiteral("arrow.clockwise"),
    QStringLiteral("plus"),
    QStringLiteral("pencil"),
    QStringLiteral("sparkles"),
};

TEST_F(ShellSymbolsTest, EverySymbolMapsToAGlyphTheFontHas)
{
    const QFont font = ShellSymbols::font(13);
    // QFontInfo gives the family actually resolved, so this fails if the icon font was not loaded
    // and a fallback was used instead.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Material Icons"));
    const QFontMetrics metrics(font);
    for (const QString& name : pageSymbols) {
        const std::optional<char32_t> glyph = ShellSymbols::glyph(name);
        // ASSERT stops this name's checks before an empty optional would be dereferenced.
        ASSERT_TRUE(glyph) << name.toStdString();
        EXPECT_TRUE(metrics.inFontUcs4(*glyph)) << name.toStdString();
    }
    // The list is sorted before comparing, so names() must come back sorted, and a name added on
    // only one side fails.
    QStringList expected = pageSymbols;
    expected.sort();
    EXPECT_EQ(ShellSymbols::names(), expected);
}

TEST_F(ShellSymbolsTest, LabelKeepsItsNameAndDrawsNothingForAnUnknownOne)
{
    ShellSymbolLabel label(QStringLiteral("lock.shield"), 13, ShellForeground::accent);
    EXPECT_EQ(label.property("symbolName").toString(), QStringLiteral("lock.shield"));
    // The label's text is the single glyph character for its name.
    EXPECT_EQ(label.text(), QString(QChar(0xe32a)));
    // An unknown name is still stored as the symbol name, but the text becomes empty, so nothing
    // is drawn.
    label.setSymbol(QStringLiteral("no.such.symbol"));
    EXPECT_EQ(label.symbolName(), QStringLiteral("no.such.symbol"));
    EXPECT_TRUE(label.text().isEmpty());
}

} // namespace
} // namespace vesk
