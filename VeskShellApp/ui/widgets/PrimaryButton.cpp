#include "PrimaryButton.h"

#include "VeskShellApp/ui/widgets/ShellFocusRing.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellSymbols.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace vesk {

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 5;
constexpr int symbolSpacing = 4;
constexpr qreal symbolPoints = 12;
// A near-black green on the accent fill.
constexpr QColor titleColor(10, 26, 20);
// What the framework's disabled look leaves of a control.
constexpr qreal disabledOpacity = 0.45;

} // namespace

PrimaryButton::PrimaryButton(const QString& title, QWidget* parent) : ShellWrappingButton(title, parent)
{
    setAutoDefault(false);
    setDefault(false);
    setFont(shellFont(12.5, QFont::DemiBold));
}

void PrimaryButton::showTitle(const QString& title)
{
    if (text() != title)
        setText(title);
}

void PrimaryButton::setSymbol(const QString& symbolName)
{
    m_symbolName = symbolName;
    updateGeometry();
    update();
}

QString PrimaryButton::symbolText() const
{
    const std::optional<char32_t> glyph = ShellSymbols::glyph(m_symbolName);
    return glyph ? QString::fromUcs4(&*glyph, 1) : QString();
}

QSize PrimaryButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QString symbol = symbolText();
    const int symbolWidth
        = symbol.isEmpty() ? 0 : QFontMetrics(ShellSymbols::font(symbolPoints)).horizontalAdvance(symbol);
    return QSize(metrics.horizontalAdvance(text()) + (symbolWidth ? symbolWidth + symbolSpacing : 0)
                     + 2 * horizontalPadding,
                 metrics.height() + 2 * verticalPadding);
}

QPainterPath PrimaryButton::outline(const QRectF& rect) const
{
    QPainterPath path;
    const qreal radius = std::min(rect.height(), qreal(sizeHint().height())) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void PrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    painter.setOpacity(!isEnabled() ? disabledOpacity : pressed ? 0.96 : 1.0);

    QColor fill = ShellTheme::accent();
    fill.setAlphaF(pressed ? 0.85 : 1.0);
    painter.fillPath(outline(rect()), fill);
    if (ShellFocusRing::shows(*this)) {
        // A ring in the title's colour a little inside the fill stands out from the accent
        // around it as much as the title does, whatever the window behind: one at the edge
        // could not stand out 3:1 from the fill and the dark window both.
        painter.setPen(QPen(titleColor, 2));
        painter.drawPath(outline(QRectF(rect()).adjusted(3, 3, -3, -3)));
    }

    painter.setPen(titleColor);
    QRect content = rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    if (const QString symbol = symbolText(); !symbol.isEmpty()) {
        const QFont symbolFont = ShellSymbols::font(symbolPoints);
        const int symbolWidth = QFontMetrics(symbolFont).horizontalAdvance(symbol);
        painter.setFont(symbolFont);
        painter.drawText(QRect(content.left(), content.top(), symbolWidth, content.height()), Qt::AlignCenter, symbol);
        content.setLeft(content.left() + symbolWidth + symbolSpacing);
    }
    painter.setFont(font());
    painter.drawText(content, titleFlags(), text());
}

bool PrimaryButton::hitButton(const QPoint& position) const
{
    return outline(rect()).contains(position);
}

} // namespace vesk
