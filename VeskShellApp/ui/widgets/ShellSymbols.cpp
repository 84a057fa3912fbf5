/*
 * Maps symbol names to code points in the Material Icons font and loads that font once from a
 * fixed system path. font gives a font sized by shellFont but in the icon family. ShellSymbolLabel
 * is a centred ShellLabel that shows one glyph. setSymbol records the name and shows its glyph, or
 * an empty text for an unknown name.
 */
#include "ShellSymbols.h"

#include "VeskShellApp/ui/widgets/ShellStyle.h"

#include <QFontDatabase>
#include <QHash>

namespace vesk {

namespace {

// From each symbol name to the Material Icons glyph closest in meaning.
const QHash<QString, char32_t>& symbolTable()
{
    // Built once on first use. Lookups are exact, case-sensitive string matches.
    static const QHash<QString, char32_t> table{
        {QStringLiteral("house"), 0xe88a},                                   // home
        {QStringLiteral("hand.raised"), 0xe925},                             // pan_tool
        {QStringLiteral("paperplane"), 0xe163},                              // send
        {QStringLiteral("person.crop.circle.badge.checkmark"), 0xe174},      // how_to_reg
        {QStringLiteral("book.closed"), 0xea19},                             // menu_book
        {QStringLiteral("bubble.left"), 0xe0cb},                             // chat_bubble_outline
        {QStringLiteral("arrow.down.circle"), 0xf181},                       // arrow_circle_down
        {QStringLiteral("arrow.down.circle.fill"), 0xf000},                  // download_for_offline
        {QStringLiteral("ellipsis.circle"), 0xe5d3},                         // more_horiz
        {QStringLiteral("checkmark.circle.fill"), 0xe86c},                   // check_circle
        {QStringLiteral("exclamationmark.triangle.fill"), 0xe002},           // warning
        {QStringLiteral("arrow.triangle.2.circlepath.circle.fill"), 0xe2e7}, // change_circle
        {QStringLiteral("internaldrive"), 0xe1db},                           // storage
        {QStringLiteral("display"), 0xe30c},                                 // desktop_windows
        {QStringLiteral("speaker.wave.2"), 0xe050},                          // volume_up
        {QStringLiteral("mic"), 0xe029},                                     // mic
        {QStringLiteral("cursorarrow.click"), 0xe762},                       // ads_click
        {QStringLiteral("calendar"), 0xe935},                                // calendar_today
        {QStringLiteral("checklist"), 0xe6b1},                               // checklist
        {QStringLiteral("person.crop.circle"), 0xe853},                      // account_circle
        {QStringLiteral("message"), 0xe0c9},                                 // message
        {QStringLiteral("envelope"), 0xe158},                                // mail
        {QStringLiteral("icloud"), 0xe2bd},                                  // cloud
        {QStringLiteral("lock.shield"), 0xe32a},                             // security
        {QStringLiteral("arrow.clockwise"), 0xe5d5},                         // refresh
        {QStringLiteral("plus"), 0xe145},                                    // add
        {QStringLiteral("pencil"), 0xe3c9},                                  // edit
        {QStringLiteral("sparkles"), 0xe65f},                                // auto_awesome
    };
    return table;
}

const QString& symbolFamily()
{
    static const QString family = [] {
        // addApplicationFont returns -1 when the file cannot be loaded. The family list for that
        // id is then empty, and the family name is used instead, which works if the font is
        // installed system-wide.
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    }();
    return family;
}

} // namespace

QStringList ShellSymbols::names()
{
    // Sorted because QHash key order is unspecified.
    QStringList names = symbolTable().keys();
    names.sort();
    return names;
}

std::optional<char32_t> ShellSymbols::glyph(const QString& name)
{
    // An unknown name gives nullopt, and callers then draw nothing.
    const auto found = symbolTable().constFind(name);
    if (found == symbolTable().constEnd())
        return std::nullopt;
    return *found;
}

QFont ShellSymbols::font(qreal points)
{
    // shellFont supplies the logical-pixel size and weight, so glyphs match text of the same size.
    // Only the family is swapped.
    QFont font = shellFont(points);
    font.setFamily(symbolFamily());
    return font;
}

ShellSymbolLabel::ShellSymbolLabel(const QString& symbolName, qreal points, ShellForeground foreground, QWidget* parent)
    : ShellLabel(QString(), ShellSymbols::font(points), foreground, parent)
{
    setAlignment(Qt::AlignCenter);
    // Called after the base constructor has set the symbol font, so the glyph text uses it.
    setSymbol(symbolName);
}

void ShellSymbolLabel::setSymbol(const QString& symbolName)
{
    m_symbolName = symbolName;
    const std::optional<char32_t> glyph = ShellSymbols::glyph(symbolName);
    // fromUcs4 with length 1 turns the single code point into a QString, using a surrogate pair if
    // it lies above 0xFFFF.
    setText(glyph ? QString::fromUcs4(&*glyph, 1) : QString());
}

} // namespace vesk
