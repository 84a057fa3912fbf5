#include "ShellBorderlessButton.h"

#include "VeskShellApp/ui/widgets/ShellSymbols.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"

#include <QEvent>

namespace vesk {

ShellBorderlessButton::ShellBorderlessButton(const QString& title, const QFont& font, QWidget* parent)
    : QPushButton(title, parent)
{
    setFlat(true);
    setAutoDefault(false);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    applyForeground();
}

ShellBorderlessButton* ShellBorderlessButton::symbol(const QString& symbolName, qreal points, const QString& tooltip)
{
    const std::optional<char32_t> glyph = ShellSymbols::glyph(symbolName);
    auto* button
        = new ShellBorderlessButton(glyph ? QString::fromUcs4(&*glyph, 1) : QString(), ShellSymbols::font(points));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    return button;
}

bool ShellBorderlessButton::event(QEvent* event)
{
    const bool handled = QPushButton::event(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyForeground();
    return handled;
}

void ShellBorderlessButton::applyForeground()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::ButtonText, ShellTheme::secondaryLabel());
    setPalette(palette);
}

} // namespace vesk
