/*
 * Builds a notice from a symbol and a bold title on one line, with a wrapping message below, all
 * beside a coloured bar painted in the left margin. The kind picks the symbol, and kindForeground
 * gives its colour to both the symbol and the bar, so the two always match. The title and message
 * are ShellLabels whose texts the accessors read back.
 */
#include "ShellNotice.h"

#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellSymbols.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace vesk {

namespace {

// The left margin is barWidth + barGap = 12 px; the bar fills its first 2 px.
constexpr int barWidth = 2;
constexpr int barGap = 10;

ShellForeground kindForeground(ShellNoticeKind kind)
{
    // Any kind other than warning takes the accent colour.
    return kind == ShellNoticeKind::warning ? ShellForeground::warn : ShellForeground::accent;
}

} // namespace

ShellNotice::ShellNotice(ShellNoticeKind kind, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent),
      m_kind(kind),
      m_title(new ShellLabel(title, shellFont(13, QFont::DemiBold), ShellForeground::primary)),
      m_message(new ShellLabel(message, shellFont(12), ShellForeground::secondary))
{
    auto* symbol
        = new ShellSymbolLabel(kind == ShellNoticeKind::warning ? QStringLiteral("exclamationmark.triangle.fill")
                                                                : QStringLiteral("checkmark.circle.fill"),
                               11, kindForeground(kind));
    auto* headline = new QHBoxLayout;
    headline->setSpacing(6);
    headline->addWidget(symbol, 0, Qt::AlignVCenter);
    headline->addWidget(m_title, 0, Qt::AlignVCenter);
    headline->addStretch(1);

    m_message->setWrapping(true);
    auto* column = new QVBoxLayout(this);
    // The bar is painted in the left margin.
    column->setContentsMargins(barWidth + barGap, 4, 4, 4);
    column->setSpacing(3);
    column->addLayout(headline);
    column->addWidget(m_message);
}

QString ShellNotice::title() const
{
    return m_title->text();
}

QString ShellNotice::message() const
{
    return m_message->text();
}

// showText skips an unchanged text, so setting the same message again keeps any selection in it.
void ShellNotice::setMessage(const QString& message)
{
    m_message->showText(message);
}

void ShellNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Looked up on each paint, so the bar follows a palette change.
    painter.setBrush(ShellTheme::foreground(kindForeground(m_kind)));
    // The capsule runs the notice's full height.
    painter.drawRoundedRect(QRectF(0, 0, barWidth, height()), barWidth / 2.0, barWidth / 2.0);
}

} // namespace vesk
