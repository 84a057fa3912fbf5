#pragma once

#include "VeskShellApp/ui/widgets/ShellLabel.h"

namespace vesk {

// A one-line text that is cut at its end, with an ellipsis, when it does not fit; it never
// asks for more width than it is given. The whole text stays readable as fullText().
class ShellElidedLabel : public ShellLabel {
    Q_OBJECT

public:
    ShellElidedLabel(const QString& text, const QFont& font, ShellForeground foreground, QWidget* parent = nullptr);

    QString fullText() const { return m_fullText; }
    // Replaces the text only when it differs.
    void showFullText(const QString& text);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_fullText;
};

} // namespace vesk
