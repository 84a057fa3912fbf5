#pragma once

#include "VeskShellApp/ui/widgets/ShellTheme.h"

#include <QLabel>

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
    // Wraps onto as many lines as the text needs; never truncates.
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

private:
    void applyForeground();
    Measures& measures() const;
    // The size hint and the minimum one.
    const std::pair<QSize, QSize>& hints() const;

    ShellForeground m_foreground;
    mutable std::shared_ptr<Measures> m_measures;
};

} // namespace vesk
