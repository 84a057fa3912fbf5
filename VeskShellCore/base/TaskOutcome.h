#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesk {

// How a task ended: its result, or the exception it threw. Kept where a task's end must be
// seen without the exception passing through (to release a lock first, to hand the result
// to several waiters, to leave a test's event loop).
template <class T>
struct TaskOutcome {
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;

    // The result, or the error rethrown. get() copies, so several waiters can read one outcome.
    T get() const
    {
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>)
            return *value;
    }
    T take()
    {
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*value);
    }
};

// Awaits `task` and keeps how it ended in `outcome`; never throws.
template <class T>
QCoro::Task<void> captureOutcome(QCoro::Task<T> task, TaskOutcome<T>* outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
}

} // namespace vesk
