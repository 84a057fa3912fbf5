#pragma once

#include "VeskShellApp/ui/widgets/ShellWrappingButton.h"

namespace vesk {

// A button without a bezel whose title (or symbol) is drawn in the secondary style and
// follows the application palette.
class ShellBorderlessButton : public ShellWrappingButton {
    Q_OBJECT

public:
    ShellBorderlessButton(const QString& title, const QFont& font, QWidget* parent = nullptr);
    // A button showing one of the window's symbols; `tooltip` also names it for accessibility.
    static ShellBorderlessButton* symbol(const QString& symbolName, qreal points, const QString& tooltip);

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyForeground();
};

} // namespace vesk
