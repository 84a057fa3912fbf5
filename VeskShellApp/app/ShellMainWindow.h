#pragma once

#include "VeskShellApp/ui/ShellContent.h"

#include <QMainWindow>
#include <QPointer>

namespace vesk {

// The one window, "Vesk": 600 by 600, centred on its screen when first shown.
// Closing it hides it; the application goes on and a reopen shows it again. It
// tells its content when it comes on screen and when it leaves (a minimised
// window stays on screen).
class ShellMainWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit ShellMainWindow(QWidget* parent = nullptr);

    // Takes `content` as the central widget.
    void setContent(ShellContent* content);
    ShellContent* content() const { return m_content; }

Q_SIGNALS:
    // The content's first task of this showing has begun: links can be handled.
    void contentStarted();
    // The content went off screen: links wait until it is shown again.
    void contentLeft();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<ShellContent> m_content;
    bool m_placed = false;
    bool m_contentShown = false;
};

} // namespace vesk
