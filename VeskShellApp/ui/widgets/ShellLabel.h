#pragma once

#include "VeskShellApp/ui/widgets/ShellTheme.h"

#include <QLabel>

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

protected:
    bool event(QEvent* event) override;

private:
    void applyForeground();

    ShellForeground m_foreground;
};

} // namespace vesk
