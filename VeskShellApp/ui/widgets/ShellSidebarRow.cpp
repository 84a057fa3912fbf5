/*
 * A button row that paints itself. Its owner sets the selection, held in m_selected. Hover is a
 * QuickTween moved toward 1 or 0 by enter and leave events, and its callback repaints on each
 * step. paintEvent layers the background fill, the accent bar, the focus ring, the symbol glyph
 * and the title in that order. sizeHint measures with the selected weight, so the width stays the
 * same when selection changes.
 */
#include "ShellSidebarRow.h"

#include "VeskShellApp/ui/widgets/Motion.h"
#include "VeskShellApp/ui/widgets/ShellFocusRing.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellSymbols.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace vesk {

namespace {

// sizeHint and paintEvent both use these metrics, so changing one here keeps measurement and
// drawing in step.
constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 6;
constexpr int symbolWidth = 18;
constexpr int spacing = 10;
constexpr qreal cornerRadius = 7;

QFont titleFont(bool selected)
{
    // The selected row's title is medium weight, and the others are normal.
    return shellFont(13, selected ? QFont::Medium : QFont::Normal);
}

QColor withAlpha(QColor color, qreal alpha)
{
    // Scales the colour's own alpha, so an already translucent theme colour stays proportionally
    // translucent.
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

} // namespace

// The hover tween starts at 0 (no hover tint) and calls update on each change.
ShellSidebarRow::ShellSidebarRow(const QString& title, const QString& symbol, bool isSelected, QWidget* parent)
    : QAbstractButton(parent),
      m_symbol(symbol),
      m_selected(isSelected),
      m_hover(new QuickTween(
          0, [this] { update(); }, this))
{
    setText(title);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
    // Reached with Tab, where it shows its focus ring; a click selects without focusing.
    setFocusPolicy(Qt::TabFocus);
}

void ShellSidebarRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    updateGeometry();
    update();
}

bool ShellSidebarRow::isHovering() const
{
    // Reports the target, not the animated value, so it turns true as soon as the pointer enters,
    // before the fade finishes.
    return m_hover->target() > 0;
}

QSize ShellSidebarRow::sizeHint() const
{
    // Sized for the medium weight so selecting a row never widens it.
    const QFontMetrics metrics(titleFont(true));
    // The line is as tall as the taller of the title font and the symbol font.
    const int lineHeight = std::max(metrics.height(), QFontMetrics(ShellSymbols::font(13)).height());
    // The fixed part of the width is 2·10 + 18 + 10 = 48, plus the title's advance.
    return QSize(2 * horizontalPadding + symbolWidth + spacing + metrics.horizontalAdvance(text()),
                 lineHeight + 2 * verticalPadding);
}

QSize ShellSidebarRow::minimumSizeHint() const
{
    // Equal to sizeHint, so layouts do not squeeze the title.
    return sizeHint();
}

void ShellSidebarRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // A selected row always fills at 0.07 whatever the hover. An unselected one fades between 0
    // and 0.04 as the tween moves.
    const qreal fill = m_selected ? 0.07 : 0.04 * m_hover->value();
    if (fill > 0) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(background, withAlpha(ShellTheme::primaryLabel(), fill));
    }
    if (m_selected) {
        QPainterPath bar;
        // A 2 × 16 bar, 4 from the left edge and centred vertically. At height 30 it starts at 7.
        bar.addRoundedRect(QRectF(4, (height() - 16) / 2.0, 2, 16), 1, 1);
        painter.fillPath(bar, ShellTheme::accent());
    }
    // Drawn after the fills, so the ring sits above them.
    if (ShellFocusRing::shows(*this))
        ShellFocusRing::paint(painter, QRectF(rect()), cornerRadius);

    const QColor foreground = m_selected ? ShellTheme::primaryLabel() : ShellTheme::secondaryLabel();
    painter.setPen(foreground);
    const QRect content = rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    // An unknown symbol name draws no glyph, but the title still starts after the symbol slot, so
    // titles stay aligned across rows.
    if (const std::optional<char32_t> glyph = ShellSymbols::glyph(m_symbol)) {
        painter.setFont(ShellSymbols::font(13));
        painter.drawText(QRect(content.left(), content.top(), symbolWidth, content.height()), Qt::AlignCenter,
                         QString::fromUcs4(&*glyph, 1));
    }
    painter.setFont(titleFont(m_selected));
    const int titleLeft = content.left() + symbolWidth + spacing;
    // QRect::right is inclusive, hence the + 1 in the title width.
    painter.drawText(QRect(titleLeft, content.top(), content.right() - titleLeft + 1, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void ShellSidebarRow::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // Entering fades the hover tint in toward 1, and leaving fades it back toward 0.
    m_hover->setTarget(1);
}

void ShellSidebarRow::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hover->setTarget(0);
}

} // namespace vesk
