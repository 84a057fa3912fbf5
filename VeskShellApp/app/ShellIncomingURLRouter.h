#pragma once

#include "VeskShellCore/base/Clock.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// Where every link the application is given goes first, from the command line, a later
// launch or the desktop: a repeat of the link accepted last is dropped when it comes within a
// second, and accepted links wait in order while nobody handles them. Links are compared as
// the texts received, so two that differ only in letter case are two links. Main thread only.
class ShellIncomingURLRouter {
public:
    using Handler = std::function<void(const QString& url)>;

    // The one-second window is measured on the clock's monotonic reading: setting the wall
    // clock back must not hold back a link until it catches up.
    explicit ShellIncomingURLRouter(std::shared_ptr<Clock> clock);

    // Installing a handler delivers nothing by itself; flushPendingURLs does.
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void clearHandler() { m_handler = nullptr; }
    bool hasHandler() const { return static_cast<bool>(m_handler); }

    void submit(const QString& url);
    // Each in order, as if submitted one by one.
    void submit(const QStringList& urls);
    // Hands every waiting link, oldest first, to the handler installed now; nothing without one.
    void flushPendingURLs();

    const QStringList& pendingURLs() const noexcept { return m_pendingURLs; }

private:
    bool shouldRoute(const QString& url);

    std::shared_ptr<Clock> m_clock;
    Handler m_handler;
    QStringList m_pendingURLs;
    std::optional<QString> m_lastDeliveredSignature;
    std::chrono::milliseconds m_lastDeliveredAt{};
};

} // namespace vesk
