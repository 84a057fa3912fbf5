#include "VeskShellApp/app/ShellIncomingURLRouter.h"

namespace vesk {

namespace {

constexpr std::chrono::milliseconds repeatWindow{1000};

} // namespace

ShellIncomingURLRouter::ShellIncomingURLRouter(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}

void ShellIncomingURLRouter::submit(const QString& url)
{
    if (!shouldRoute(url))
        return;
    if (m_handler)
        m_handler(url);
    else
        m_pendingURLs.append(url);
}

void ShellIncomingURLRouter::submit(const QStringList& urls)
{
    for (const QString& url : urls)
        submit(url);
}

void ShellIncomingURLRouter::flushPendingURLs()
{
    if (!m_handler || m_pendingURLs.isEmpty())
        return;
    const Handler handler = m_handler;
    for (const QString& url : std::exchange(m_pendingURLs, {}))
        handler(url);
}

bool ShellIncomingURLRouter::shouldRoute(const QString& url)
{
    const std::chrono::milliseconds now = m_clock->monotonicNow();
    if (m_lastDeliveredSignature == url && now - m_lastDeliveredAt < repeatWindow)
        return false;
    m_lastDeliveredSignature = url;
    m_lastDeliveredAt = now;
    return true;
}

} // namespace vesk
