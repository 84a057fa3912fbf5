#pragma once

#include <QFuture>
#include <QPromise>

#include <exception>
#include <thread>
#include <type_traits>
#include <utility>

namespace vesk {

// Runs `body` on a new thread of its own and hands its value, or the exception it threw,
// to the returned future; a coroutine awaits it with `co_await`. A thread per call rather
// than the global pool, whose size is the core count: slow bodies (a child process that
// takes its time) must never queue behind each other. The body owns what it captured and
// runs to its end whatever happens to the waiter, so capture copies, never references.
template <class Body>
auto runDetached(Body body) -> QFuture<std::invoke_result_t<Body&>>
{
    using Result = std::invoke_result_t<Body&>;
    QPromise<Result> promise;
    QFuture<Result> future = promise.future();
    promise.start();
    std::thread([promise = std::move(promise), body = std::move(body)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                body();
            else
                promise.addResult(body());
        } catch (...) {
            promise.setException(std::current_exception());
        }
        promise.finish();
    }).detach();
    return future;
}

} // namespace vesk
