#pragma once

#include <QProxyStyle>

namespace vesk {

// The application's style, except that the overflow buttons of menu and tool bars look their
// icons up only when first drawn. Qt reads that icon from an image in its resources, and
// finding the image's format loads every image-format plug-in on the system: a menu bar would
// do so in its constructor, before the window can show, for a button that stays hidden unless
// the menus overflow the window.
class ShellDeferredIconStyle final : public QProxyStyle {
public:
    // Takes ownership of `base`.
    explicit ShellDeferredIconStyle(QStyle* base);

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace vesk
