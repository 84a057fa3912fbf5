#include "ShellTextField.h"

#include "VeskShellApp/ui/widgets/ShellFocusRing.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"

#include <QPainter>

namespace vesk {

namespace {

// The style's frame is rounded by about 2.
constexpr qreal focusRingRadius = 2;

} // namespace

ShellTextField::ShellTextField(const QString& placeholder, QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(placeholder);
    setFont(shellFont(ShellTextStyle::body));
    setMinimumHeight(28);
    setTextMargins(4, 0, 4, 0);
}

void ShellTextField::showText(const QString& text)
{
    if (this->text() != text)
        setText(text);
}

void ShellTextField::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    // The style's own mark, a line of its highlight, barely differs from the frame it
    // replaces; the ring goes just inside that frame, on the field's background.
    if (ShellFocusRing::shows(*this)) {
        QPainter painter(this);
        ShellFocusRing::paint(painter, QRectF(rect()).adjusted(1, 1, -1, -1), focusRingRadius);
    }
}

} // namespace vesk
