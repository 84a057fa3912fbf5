#include "PrimaryButton.h"

#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace vesk {

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 5;
// What the framework's disabled look leaves of a control.
constexpr qreal disabledOpacity = 0.45;

QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    const qreal radius = rect.height() / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

PrimaryButton::PrimaryButton(const QString& title, QWidget* parent) : QPushButton(title, parent)
{
    setAutoDefault(false);
    setDefault(false);
    setFont(shellFont(12.5, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PrimaryButton::showTitle(const QString& title)
{
    if (text() != title)
        setText(title);
}

QSize PrimaryButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding);
}

QSize PrimaryButton::minimumSizeHint() const
{
    return sizeHint();
}

void PrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    painter.setOpacity(!isEnabled() ? disabledOpacity : pressed ? 0.96 : 1.0);

    QColor fill = ShellTheme::accent();
    fill.setAlphaF(pressed ? 0.85 : 1.0);
    painter.fillPath(capsule(rect()), fill);
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        QColor ring = ShellTheme::accent().darker(140);
        painter.setPen(QPen(ring, 1.5));
        painter.drawPath(capsule(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75)));
    }

    painter.setPen(QColor(10, 26, 20));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

bool PrimaryButton::hitButton(const QPoint& position) const
{
    return capsule(rect()).contains(position);
}

} // namespace vesk
