#pragma once

#include <QPushButton>

namespace vesk {

// A push button whose title keeps to one line where there is room and wraps between its
// words where the button is given less, down to its longest word, so a narrow column never
// has to widen for a button.
class ShellWrappingButton : public QPushButton {
    Q_OBJECT

public:
    explicit ShellWrappingButton(const QString& title, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Whether the button is narrower than its title on one line.
    bool wraps() const { return width() < sizeHint().width(); }
    // How the title is drawn at the button's current size.
    int titleFlags() const { return Qt::AlignCenter | (wraps() ? Qt::TextWordWrap : Qt::TextSingleLine); }

private:
    // Where the title is drawn inside `contents`.
    QRect titleRect(const QRect& contents) const;
    // The room the button keeps around its one-line title.
    QSize chrome() const;
};

} // namespace vesk
