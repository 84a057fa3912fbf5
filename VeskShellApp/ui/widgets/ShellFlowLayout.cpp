/*
 * Places items left to right and breaks to a new line when the next item would overflow, with
 * lineGap between lines and items centred in their line's height. heightForWidth measures through
 * arrange without placing anything and caches the height for the last width asked.
 */
#include "ShellFlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace vesk {

namespace {

// Lines of short texts sit close together.
constexpr int lineGap = 2;

int heightAt(const QLayoutItem& item, int width)
{
    // Items that wrap their own text are asked their height at the width they are given; other
    // items use their hint.
    return item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
}

} // namespace

ShellFlowLayout::ShellFlowLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

ShellFlowLayout::~ShellFlowLayout()
{
    // The layout owns its items; takeAt hands one back to the caller.
    qDeleteAll(m_items);
}

void ShellFlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int ShellFlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* ShellFlowLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem* ShellFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    invalidate();
    return m_items.takeAt(index);
}

QSize ShellFlowLayout::sizeHint() const
{
    // All on one line.
    QSize size(0, 0);
    int shown = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        size.rwidth() += hint.width();
        size.setHeight(std::max(size.height(), hint.height()));
        ++shown;
    }
    // For example, three shown items 40, 50 and 30 wide with spacing 6 give 120 + 2 × 6 = 132.
    size.rwidth() += std::max(0, shown - 1) * std::max(0, spacing());
    return size.grownBy(contentsMargins());
}

QSize ShellFlowLayout::minimumSize() const
{
    QSize size(0, 0);
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    return size.grownBy(contentsMargins());
}

Qt::Orientations ShellFlowLayout::expandingDirections() const
{
    return {};
}

bool ShellFlowLayout::hasHeightForWidth() const
{
    return true;
}

int ShellFlowLayout::heightForWidth(int width) const
{
    // invalidate resets the cached width to -1, so the next call measures again.
    if (width != m_cachedWidth) {
        const QMargins margins = contentsMargins();
        m_cachedHeight
            = arrange(QRect(0, 0, width, 0).marginsRemoved(margins), false) + margins.top() + margins.bottom();
        m_cachedWidth = width;
    }
    return m_cachedHeight;
}

void ShellFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(contentsRect(), true);
}

void ShellFlowLayout::invalidate()
{
    m_cachedWidth = -1;
    QLayout::invalidate();
}

int ShellFlowLayout::arrange(const QRect& rect, bool apply) const
{
    const int spacing = std::max(0, this->spacing());
    // Each line's items with their widths, placed once the line's height is known, so that
    // the items of a line share its centre.
    struct Placed {
        QLayoutItem* item;
        int width;
        int height;
    };
    QList<Placed> line;
    int lineWidth = 0;
    int top = rect.top();
    const auto finishLine = [&] {
        int lineHeight = 0;
        for (const Placed& placed : line)
            lineHeight = std::max(lineHeight, placed.height);
        int left = rect.left();
        for (const Placed& placed : line) {
            if (apply)
                placed.item->setGeometry(
                    QRect(left, top + (lineHeight - placed.height) / 2, placed.width, placed.height));
            left += placed.width + spacing;
        }
        if (!line.isEmpty())
            top += lineHeight + lineGap;
        line.clear();
        lineWidth = 0;
    };
    for (QLayoutItem* item : std::as_const(m_items)) {
        if (item->isEmpty())
            continue;
        // An item wider than the line is narrowed to the line's width, so it takes a line alone
        // and, if it has height for width, wraps inside it.
        const int width = std::min(item->sizeHint().width(), rect.width());
        // The first item of a line is always taken, so each line holds at least one item.
        if (!line.isEmpty() && lineWidth + spacing + width > rect.width())
            finishLine();
        lineWidth += (line.isEmpty() ? 0 : spacing) + width;
        line.append({item, width, heightAt(*item, width)});
    }
    finishLine();
    return top - rect.top() - (top > rect.top() ? lineGap : 0);
}

} // namespace vesk
