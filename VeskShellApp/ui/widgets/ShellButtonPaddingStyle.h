#pragma once

#include <QProxyStyle>

namespace vesk {

// The application's style, with room at the sides of a standard push button's title: the
// desktop styles leave it about two pixels from the frame. The room matches the accent
// button's, so the two kinds of button read alike side by side.
class ShellButtonPaddingStyle final : public QProxyStyle {
public:
    // Between the title (with its icon) and each side of the button.
    static constexpr int sidePadding = 12;

    // Takes ownership of `base`.
    explicit ShellButtonPaddingStyle(QStyle* base);

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;
};

} // namespace vesk
