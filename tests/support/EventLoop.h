#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

namespace vesk::testing {

// Delivers posted events, turn after turn, until the condition holds or nothing is left to
// deliver; returns whether it holds.
inline bool processEventsUntil(const std::function<bool()>& condition)
{
    for (int turn = 0; turn < 1000 && !condition(); ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return condition();
}

namespace detail {
template <class T>
using Settled = std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>>;

template <class T>
QCoro::Task<void> settle(QCoro::Task<T>* task, Settled<T>* value, std::exception_ptr* error)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await *task;
            value->emplace();
        } else {
            value->emplace(co_await *task);
        }
    } catch (...) {
        *error = std::current_exception();
    }
}
} // namespace detail

// Runs the event loop until the task ends and returns its result or rethrows its error.
// QCoro's own waitFor never returns from a task that throws.
template <class T>
T awaitResult(QCoro::Task<T>& task)
{
    detail::Settled<T> value;
    std::exception_ptr error;
    auto settling = detail::settle(&task, &value, &error);
    QCoro::waitFor(settling);
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

template <class T>
T awaitResult(QCoro::Task<T>&& task)
{
    return awaitResult(task);
}

} // namespace vesk::testing
