/*
 * Widens a titled push button that is not flat to at least its contents plus sidePadding on each
 * side; every other case keeps the base style's size.
 */
#include "VeskShellApp/ui/widgets/ShellButtonPaddingStyle.h"

#include <QStyleOptionButton>

#include <algorithm>

namespace vesk {

ShellButtonPaddingStyle::ShellButtonPaddingStyle(QStyle* base) : QProxyStyle(base) {}

QSize ShellButtonPaddingStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                                const QWidget* widget) const
{
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // Flat buttons draw no frame for the title to touch.
    if (type == CT_PushButton && button && !button->text.isEmpty() && !(button->features & QStyleOptionButton::Flat))
        size.setWidth(std::max(size.width(), contents.width() + 2 * sidePadding));
    return size;
}

} // namespace vesk
