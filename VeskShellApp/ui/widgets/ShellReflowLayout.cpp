/*
 * A two-item QLayout that owns its leading and trailing items through unique_ptrs. heightForWidth,
 * sharesLine and setGeometry all take their positions from place(), computed on the content width.
 * place puts the two parts side by side when the width holds the leading part's kept width, the
 * spacing and the trailing part's kept width. Otherwise it stacks the trailing part below,
 * indented. The leading item must be set before the trailing one, because addItem fills the
 * leading slot first. heightForWidth caches its last width, and invalidate clears that cache.
 */
#include "ShellReflowLayout.h"

#include <QWidget>

#include <algorithm>

namespace vesk {

namespace {

int heightAt(const QLayoutItem& item, int width)
{
    // An item without height-for-width keeps its hinted height at every width.
    return item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
}

// What a part must keep beside the other: all of a short one, a comfortable width of a
// long one, and never less than its minimum.
int keptWidth(const QLayoutItem& item)
{
    // For example, a hint of 300 with a minimum of 40 keeps 160, a hint of 90 keeps 90, and a
    // minimum of 200 with a hint of 300 keeps 200.
    return std::max(item.minimumSize().width(), std::min(item.sizeHint().width(), ShellReflowLayout::comfortableWidth));
}

// Between the leading part and the trailing one moved below it.
constexpr int stackedSpacing = 6;

// A part's size, or none while it is hidden.
QSize shownSize(const QLayoutItem* item, QSize (QLayoutItem::*size)() const)
{
    // An empty item, such as a hidden widget, adds neither size nor a gap.
    return item && !item->isEmpty() ? (item->*size)() : QSize(0, 0);
}

} // namespace

// The result of place. Rectangles are relative to the content's top-left and stay null for a part
// that is absent or empty. height is the total content height.
struct ShellReflowLayout::Placement {
    bool sharesLine = true;
    QRect leading;
    QRect trailing;
    int height = 0;
};

ShellReflowLayout::ShellReflowLayout(QWidget* parent) : QLayout(parent)
{
    // Margins start at zero instead of the style's defaults.
    setContentsMargins(0, 0, 0, 0);
}

ShellReflowLayout::~ShellReflowLayout() = default;

void ShellReflowLayout::setLeading(QWidget* widget, Qt::Alignment alignment)
{
    // The leading part is set only once and before the trailing part. addWidget goes through
    // addItem, which fills m_leading here, so m_leading is set for setAlignment on the next line.
    Q_ASSERT(!m_leading && !m_trailing);
    addWidget(widget);
    m_leading->setAlignment(alignment);
}

void ShellReflowLayout::setLeading(QLayout* layout)
{
    Q_ASSERT(!m_leading && !m_trailing);
    // addChildLayout makes the layout a child of this one, and addItem then stores it as the
    // leading item.
    addChildLayout(layout);
    addItem(layout);
}

void ShellReflowLayout::setTrailing(QWidget* widget, Qt::Alignment alignment)
{
    Q_ASSERT(m_leading && !m_trailing);
    addWidget(widget);
    // The alignment is kept for the shared line in place, not set on the trailing item.
    m_lineAlignment = alignment;
}

void ShellReflowLayout::setTrailing(QLayout* layout, Qt::Alignment alignment)
{
    Q_ASSERT(m_leading && !m_trailing);
    addChildLayout(layout);
    addItem(layout);
    m_lineAlignment = alignment;
}

void ShellReflowLayout::setStackedIndent(int indent)
{
    m_stackedIndent = indent;
    // The indent changes the stacked trailing width and so the height, hence the invalidate, which
    // also drops the cached height.
    invalidate();
}

// The first item goes to the leading slot and later ones to the trailing slot. A third item
// replaces and deletes the current trailing one through reset.
void ShellReflowLayout::addItem(QLayoutItem* item)
{
    (m_leading ? m_trailing : m_leading).reset(item);
}

int ShellReflowLayout::count() const
{
    return int(bool(m_leading)) + int(bool(m_trailing));
}

QLayoutItem* ShellReflowLayout::itemAt(int index) const
{
    // Indices stay contiguous as QLayout expects: once the leading item has been taken, a
    // remaining trailing item is index 0.
    if (index == 0)
        return m_leading ? m_leading.get() : m_trailing.get();
    return index == 1 && m_leading ? m_trailing.get() : nullptr;
}

QLayoutItem* ShellReflowLayout::takeAt(int index)
{
    // The item is released, not deleted, so the caller owns it. The emptied slot makes later
    // indices shift as itemAt describes.
    QLayoutItem* item = itemAt(index);
    if (!item)
        return nullptr;
    (item == m_leading.get() ? m_leading : m_trailing).release();
    invalidate();
    return item;
}

bool ShellReflowLayout::sharesLine(int width) const
{
    const QMargins margins = contentsMargins();
    // place works on the width inside the margins.
    return place(width - margins.left() - margins.right()).sharesLine;
}

ShellReflowLayout::Placement ShellReflowLayout::place(int width) const
{
    // Empty items count as absent in every case below.
    const QLayoutItem* leading = m_leading && !m_leading->isEmpty() ? m_leading.get() : nullptr;
    const QLayoutItem* trailing = m_trailing && !m_trailing->isEmpty() ? m_trailing.get() : nullptr;
    Placement placement;
    // A lone leading part takes the full width.
    if (leading && !trailing) {
        placement.height = heightAt(*leading, width);
        placement.leading = QRect(0, 0, width, placement.height);
        return placement;
    }
    if (trailing && !leading) {
        // A lone trailing part sits at the right edge at its hinted width, capped at the available
        // width.
        const int trailingWidth = std::min(trailing->sizeHint().width(), width);
        placement.height = heightAt(*trailing, trailingWidth);
        placement.trailing = QRect(width - trailingWidth, 0, trailingWidth, placement.height);
        return placement;
    }
    // With neither part shown, both rectangles stay null, the height is 0 and sharesLine stays
    // true.
    if (!leading)
        return placement;

    // A negative spacing counts as 0.
    const int spacing = std::max(0, this->spacing());
    const int leadingKept = std::min(leading->sizeHint().width(), comfortableWidth);
    // For example, width 400, spacing 8, a leading hint of 300 (kept 160) and a trailing hint and
    // minimum of 80 need 160 + 8 + 80 = 248 ≤ 400, so the parts share the line.
    if (width >= leadingKept + spacing + keptWidth(*trailing)) {
        // The trailing part gets its hint, but no more than what is left after the leading part's
        // kept width. The leading part takes the rest. Continuing the example: trailing 80,
        // leading 400 - 8 - 80 = 312.
        const int trailingWidth = std::min(trailing->sizeHint().width(), width - spacing - leadingKept);
        const int leadingWidth = width - spacing - trailingWidth;
        const int leadingHeight = heightAt(*leading, leadingWidth);
        const int trailingHeight = heightAt(*trailing, trailingWidth);
        placement.height = std::max(leadingHeight, trailingHeight);
        // With AlignVCenter, the shorter part is centred in the line (a 20-high part in a 40-high
        // line starts at 10). Any other alignment puts both at the top.
        const auto top
            = [&](int height) { return m_lineAlignment & Qt::AlignVCenter ? (placement.height - height) / 2 : 0; };
        placement.leading = QRect(0, top(leadingHeight), leadingWidth, leadingHeight);
        placement.trailing = QRect(width - trailingWidth, top(trailingHeight), trailingWidth, trailingHeight);
        return placement;
    }

    placement.sharesLine = false;
    const int leadingHeight = heightAt(*leading, width);
    // The indent gives way before the trailing part would have to shrink below its minimum.
    const int trailingMinimum = trailing->minimumSize().width();
    // For example, width 100, a trailing minimum of 80 and an indent of 30 gives clamp(20, 0, 30)
    // = 20.
    const int indent = std::clamp(width - trailingMinimum, 0, m_stackedIndent);
    // The trailing part is never narrower than its minimum, and at most its hint or the width
    // after the indent.
    const int trailingWidth = std::max(trailingMinimum, std::min(trailing->sizeHint().width(), width - indent));
    placement.leading = QRect(0, 0, width, leadingHeight);
    placement.trailing
        = QRect(indent, leadingHeight + stackedSpacing, trailingWidth, heightAt(*trailing, trailingWidth));
    // QRect::bottom is top + height - 1, hence the + 1.
    placement.height = placement.trailing.bottom() + 1;
    return placement;
}

QSize ShellReflowLayout::sizeHint() const
{
    // The two on one line.
    const QSize leading = shownSize(m_leading.get(), &QLayoutItem::sizeHint);
    // Hidden parts count as zero size, and the spacing applies only when both sizes are non-empty.
    const QSize trailing = shownSize(m_trailing.get(), &QLayoutItem::sizeHint);
    const int gap = leading.isEmpty() || trailing.isEmpty() ? 0 : std::max(0, spacing());
    return QSize(leading.width() + gap + trailing.width(), std::max(leading.height(), trailing.height()))
        .grownBy(contentsMargins());
}

QSize ShellReflowLayout::minimumSize() const
{
    // One above the other.
    const QSize leading = shownSize(m_leading.get(), &QLayoutItem::minimumSize);
    const QSize trailing = shownSize(m_trailing.get(), &QLayoutItem::minimumSize);
    // The minimum is the stacked arrangement: the wider minimum across, and the two heights plus
    // the stacked gap down.
    const int gap = leading.isEmpty() || trailing.isEmpty() ? 0 : stackedSpacing;
    return QSize(std::max(leading.width(), trailing.width()), leading.height() + gap + trailing.height())
        .grownBy(contentsMargins());
}

Qt::Orientations ShellReflowLayout::expandingDirections() const
{
    // The layout grows only in width; its height comes from heightForWidth.
    return Qt::Horizontal;
}

bool ShellReflowLayout::hasHeightForWidth() const
{
    return true;
}

int ShellReflowLayout::heightForWidth(int width) const
{
    // The cache is keyed on width alone, so item changes take effect only after invalidate resets
    // m_cachedWidth.
    if (width != m_cachedWidth) {
        const QMargins margins = contentsMargins();
        m_cachedHeight = place(width - margins.left() - margins.right()).height + margins.top() + margins.bottom();
        m_cachedWidth = width;
    }
    return m_cachedHeight;
}

void ShellReflowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect content = contentsRect();
    // Uses the same place as heightForWidth, so the parts land where the reported height expects.
    const Placement placement = place(content.width());
    // A null rectangle marks a part that is absent or empty, and its geometry is left as it was.
    if (m_leading && !placement.leading.isNull())
        m_leading->setGeometry(placement.leading.translated(content.topLeft()));
    if (m_trailing && !placement.trailing.isNull())
        m_trailing->setGeometry(placement.trailing.translated(content.topLeft()));
}

void ShellReflowLayout::invalidate()
{
    // -1 forces the next heightForWidth to recompute.
    m_cachedWidth = -1;
    QLayout::invalidate();
}

} // namespace vesk
