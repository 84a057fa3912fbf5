/*
 * Keeps the whole text apart from the text on show, and cuts it again to the contents width
 * whenever the text or the size changes.
 */
#include "ShellElidedLabel.h"

namespace vesk {

ShellElidedLabel::ShellElidedLabel(const QString& text, const QFont& font, ShellForeground foreground, QWidget* parent)
    : ShellLabel(text, font, foreground, parent), m_fullText(text)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setWordWrap(false);
}

void ShellElidedLabel::showFullText(const QString& text)
{
    if (m_fullText == text)
        return;
    m_fullText = text;
    updateGeometry();
    elide();
}

QSize ShellElidedLabel::minimumSizeHint() const
{
    // A minimum width of zero lets any layout squeeze the label; the height still comes from the
    // base label.
    return QSize(0, ShellLabel::minimumSizeHint().height());
}

QSize ShellElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(m_fullText) + 2, ShellLabel::sizeHint().height());
}

void ShellElidedLabel::resizeEvent(QResizeEvent* event)
{
    ShellLabel::resizeEvent(event);
    // Eliding after the base has handled the resize uses the new contentsRect width.
    elide();
}

void ShellElidedLabel::elide()
{
    showText(fontMetrics().elidedText(m_fullText, Qt::ElideRight, contentsRect().width()));
}

} // namespace vesk
