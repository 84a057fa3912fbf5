/*
 * Lets a push button wrap its title between words when it is squeezed. chrome measures the style's
 * padding as sizeHint minus the one-line title. minimumSizeHint adds the widest word to that
 * padding, heightForWidth adds the wrapped title's height at the given width, and titleRect splits
 * the padding around the title. paintEvent defers to the style while the title fits on one line;
 * otherwise it draws the bezel without text and then draws the wrapped title itself.
 */
#include "ShellWrappingButton.h"

#include <QPainter>
#include <QRegularExpression>
#include <QStyleOptionButton>

#include <algorithm>

namespace vesk {

namespace {

QSize oneLine(const QFontMetrics& metrics, const QString& text)
{
    return {metrics.horizontalAdvance(text), metrics.height()};
}

int longestWord(const QFontMetrics& metrics, const QString& text)
{
    // Static so the pattern is compiled once. Any run of whitespace separates words, and
    // SkipEmptyParts drops leading and trailing gaps, so an empty or all-space title gives 0.
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    int longest = 0;
    for (const QStringView word : QStringView(text).split(spaces, Qt::SkipEmptyParts))
        longest = std::max(longest, metrics.horizontalAdvance(word.toString()));
    return longest;
}

} // namespace

ShellWrappingButton::ShellWrappingButton(const QString& title, QWidget* parent) : QPushButton(title, parent)
{
    // Not fixed in height: a box layout would hold a fixed button to its one-line height.
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize ShellWrappingButton::chrome() const
{
    // Example: a sizeHint of 90×32 with a title 60 wide and 16 high leaves 30×16 of chrome.
    return sizeHint() - oneLine(fontMetrics(), text());
}

QSize ShellWrappingButton::minimumSizeHint() const
{
    return {chrome().width() + longestWord(fontMetrics(), text()), sizeHint().height()};
}

int ShellWrappingButton::heightForWidth(int width) const
{
    // At or above the one-line width the title stays on one line, the same test wraps() makes.
    if (width >= sizeHint().width())
        return sizeHint().height();
    const QSize around = chrome();
    // Keeps the wrapping width at 1 or more even when the given width is smaller than the chrome.
    const int room = std::max(1, width - around.width());
    return around.height()
           + fontMetrics().boundingRect(QRect(0, 0, room, 0), Qt::AlignCenter | Qt::TextWordWrap, text()).height();
}

QRect ShellWrappingButton::titleRect(const QRect& contents) const
{
    const QSize around = chrome();
    // Odd chrome puts the extra pixel on the right and bottom: 31 wide gives 15 on the left and 16
    // on the right.
    return contents.marginsRemoved(QMargins(around.width() / 2, around.height() / 2,
                                            around.width() - around.width() / 2,
                                            around.height() - around.height() / 2));
}

void ShellWrappingButton::paintEvent(QPaintEvent* event)
{
    if (!wraps()) {
        QPushButton::paintEvent(event);
        return;
    }
    // The style draws titles on one line: it draws the bezel and focus, the title is ours.
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Cleared so the style draws the bezel and focus without its one-line title, which
    // drawItemText then replaces.
    option.text.clear();
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
    style()->drawItemText(&painter, titleRect(rect()), titleFlags(), palette(), isEnabled(), text(),
                          QPalette::ButtonText);
}

} // namespace vesk
