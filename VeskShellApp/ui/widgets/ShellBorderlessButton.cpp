#include "ShellBorderlessButton.h"

#include "VeskShellApp/ui/widgets/ShellFocusRing.h"
#include "VeskShellApp/ui/widgets/ShellSymbols.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace vesk {

namespace {

constexpr qreal focusRingRadius = 5;

} // namespace

ShellBorderlessButton::ShellBorderlessButton(const QString& title, const QFont& font, QWidget* parent)
    : ShellWrappingButton(title, parent)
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

QSize ShellBorderlessButton::sizeHint() const
{
    // Without a bezel the button is as wide as its title and the style's margins: the
    // minimum width styles give a bezel button would push a pencil's row text aside.
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    const QFontMetrics metrics = fontMetrics();
    return style()->sizeFromContents(QStyle::CT_PushButton, &option,
                                     QSize(metrics.horizontalAdvance(text()), metrics.height()), this);
}

bool ShellBorderlessButton::event(QEvent* event)
{
    const bool handled = QPushButton::event(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyForeground();
    return handled;
}

void ShellBorderlessButton::paintEvent(QPaintEvent* event)
{
    ShellWrappingButton::paintEvent(event);
    // Without a bezel the style marks focus with nothing that shows in either appearance.
    if (ShellFocusRing::shows(*this)) {
        QPainter painter(this);
        ShellFocusRing::paint(painter, QRectF(rect()), focusRingRadius);
    }
}

void ShellBorderlessButton::applyForeground()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::ButtonText, ShellTheme::secondaryLabel());
    setPalette(palette);
}

} // namespace vesk
