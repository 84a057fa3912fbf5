#include "VeskShellCore/base/CancelToken.h"

#include <atomic>
#include <map>
#include <mutex>

namespace vesk {

CancellationError::CancellationError() : Error(QStringLiteral("The operation was cancelled.")) {}

struct CancelToken::State {
    // Recursive: a callback may remove its own or another registration while it runs.
    std::recursive_mutex mutex;
    std::atomic<bool> cancelled = false;
    quint64 nextRegistration = 1;
    std::map<quint64, Callback> callbacks;
};

CancelToken::CancelToken() : m_state(std::make_shared<State>()) {}

void CancelToken::cancel() const
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->cancelled.exchange(true))
        return;
    // Run under the lock, so that a removal on another thread waits for a running callback.
    const auto callbacks = std::move(m_state->callbacks);
    m_state->callbacks.clear();
    for (const auto& [registration, callback] : callbacks)
        callback();
}

bool CancelToken::isCancelled() const
{
    return m_state->cancelled.load();
}

void CancelToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

quint64 CancelToken::onCancel(Callback callback) const
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->cancelled) {
        callback();
        return 0;
    }
    const quint64 registration = m_state->nextRegistration++;
    m_state->callbacks.emplace(registration, std::move(callback));
    return registration;
}

void CancelToken::removeCallback(quint64 registration) const
{
    std::lock_guard lock(m_state->mutex);
    m_state->callbacks.erase(registration);
}

} // namespace vesk
