/*
 * Implements the gate's handoff. A Turn takes a free gate at once or queues its coroutine, and
 * release either frees the gate or passes it, still held, to the oldest waiter.
 */
#include "VeskShellCore/auth/VeskServiceTransactionGate.h"

#include <QCoreApplication>

namespace vesk {

VeskServiceTransactionGate::VeskServiceTransactionGate() : m_state(std::make_shared<State>()) {}

bool VeskServiceTransactionGate::Turn::await_ready() const noexcept
{
    if (m_state.isRunning)
        return false;
    m_state.isRunning = true;
    return true;
}

void VeskServiceTransactionGate::Turn::await_suspend(std::coroutine_handle<> waiter)
{
    m_state.waiters.push_back(waiter);
}

void VeskServiceTransactionGate::release(State& state)
{
    if (state.waiters.empty()) {
        state.isRunning = false;
        return;
    }
    const std::coroutine_handle<> next = state.waiters.front();
    state.waiters.pop_front();
    // Resuming on a later event-loop turn keeps the releasing coroutine's stack from running the
    // next operation inside itself.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

} // namespace vesk
