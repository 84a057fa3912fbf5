#pragma once

#include "VeskShellApp/ui/widgets/ShellTheme.h"

#include <QLabel>

class QTextLayout;

#include <memory>
#include <utility>

namespace vesk {

// A text in one of the window's fonts and foregrounds; follows the application palette.
class ShellLabel : public QLabel {
    Q_OBJECT

public:
    ShellLabel(const QString& text, const QFont& font, ShellForeground foreground, QWidget* parent = nullptr);

    ShellForeground foreground() const { return m_foreground; }
    void setForeground(ShellForeground foreground);
    // Wraps onto as many lines as the text needs; never truncates. A word longer than the
    // line breaks inside the word, so no text asks for more width than it is given.
    void setWrapping(bool wrapping);
    // Replaces the text only when it differs, so an unchanged text keeps any selection.
    void showText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    // What sizing a text depends on besides itself, and the sizes found for it.
    struct Measures;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyForeground();
    Measures& measures() const;
    // The size hint and the minimum one.
    const std::pair<QSize, QSize>& hints() const;
    // Where a wrapped text is laid out inside `size`: the contents less the margin and indent.
    QRect textRect(QRect contents) const;
    // The text's alignment as drawn.
    int textFlags() const;
    // Lays the text out in lines `width` wide, breaking inside a word only where it is longer
    // than the line; returns the lines' height.
    qreal layOut(QTextLayout& layout, int width) const;
    // Whether the lines at `width` are this label's own rather than QLabel's.
    bool laysOutItself(int width) const;
    int wrappedHeightForWidth(int width) const;

    ShellForeground m_foreground;
    mutable std::shared_ptr<Measures> m_measures;
};

} // namespace vesk
