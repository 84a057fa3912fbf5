#include "ShellLabel.h"

#include <QEvent>

namespace vesk {

ShellLabel::ShellLabel(const QString& text, const QFont& font, ShellForeground foreground, QWidget* parent)
    : QLabel(text, parent), m_foreground(foreground)
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    applyForeground();
}

void ShellLabel::setForeground(ShellForeground foreground)
{
    if (m_foreground == foreground)
        return;
    m_foreground = foreground;
    applyForeground();
}

void ShellLabel::setWrapping(bool wrapping)
{
    // The label adds the height-for-width flag to whatever policy it holds when wrapping
    // is set, so the policy comes first.
    setSizePolicy(wrapping ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Preferred);
    setWordWrap(wrapping);
}

void ShellLabel::showText(const QString& text)
{
    if (this->text() != text)
        setText(text);
}

bool ShellLabel::event(QEvent* event)
{
    const bool handled = QLabel::event(event);
    // Qt re-resolves the inherited colours itself; the foreground is ours to recompute.
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyForeground();
    return handled;
}

void ShellLabel::applyForeground()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, ShellTheme::foreground(m_foreground));
    setPalette(palette);
}

} // namespace vesk
