#include "ShellTextField.h"

#include "VeskShellApp/ui/widgets/ShellStyle.h"

namespace vesk {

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

} // namespace vesk
