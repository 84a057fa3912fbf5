#pragma once

#include <QObject>

class QSocketNotifier;

namespace vesk {

// Turns SIGTERM and SIGINT into an ordinary quit of the application's event
// loop, so a session ending or Ctrl+C in a terminal stops the bridge as the
// Quit command does. One per process; the handlers only write a byte, the quit
// happens on the event loop.
class ShellQuitSignals final : public QObject {
    Q_OBJECT

public:
    explicit ShellQuitSignals(QObject* parent = nullptr);
    ~ShellQuitSignals() override;

Q_SIGNALS:
    void quitRequested();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace vesk
