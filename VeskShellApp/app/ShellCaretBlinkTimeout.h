#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace vesk {

// Stops the text caret blinking once the user has left the keyboard and pointer alone for a
// while, as the desktop's own toolkits do; the next key, click or focus change starts it
// again. A field that takes the focus when its page opens would otherwise wake the
// application twice a second for as long as the page stays open.
class ShellCaretBlinkTimeout final : public QObject {
public:
    explicit ShellCaretBlinkTimeout(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                    QObject* parent = nullptr);
    ~ShellCaretBlinkTimeout() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The desktop's period, put back when the user comes back.
    const int m_flashTime;
    QTimer m_idle;
};

} // namespace vesk
