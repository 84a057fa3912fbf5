#pragma once

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPromise>

#include <exception>
#include <memory>
#include <type_traits>

namespace vesk {

namespace detail {

// Dropped by its starter; runs on to fulfil the promise.
template <class T>
QCoro::Task<void> fulfil(std::shared_ptr<QPromise<T>> promise, QCoro::Task<T> work)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await work;
        } else {
            T value = co_await work;
            promise->addResult(std::move(value));
        }
    } catch (...) {
        promise->setException(std::current_exception());
    }
    promise->finish();
}

} // namespace detail

// Runs `function()`, a coroutine function returning QCoro::Task<T>, on a later turn of the
// event loop of `context`'s thread, and hands its value or error to the returned future,
// which a coroutine on any thread with an event loop can await. The function is copied
// there: capture copies, never references. When `context` goes away first, the future never
// finishes.
template <class Function>
auto invokeOn(QObject* context, Function function)
{
    using Result = typename std::invoke_result_t<Function&>::value_type;
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    QMetaObject::invokeMethod(
        context, [promise, function = std::move(function)]() mutable { detail::fulfil<Result>(promise, function()); },
        Qt::QueuedConnection);
    return future;
}

} // namespace vesk
