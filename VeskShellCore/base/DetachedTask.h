#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

namespace vesk {

// Threads for detached bodies: never fewer than the bodies running, so slow bodies (a
// child process that takes its time) never queue behind each other as they would in the
// global pool, whose size is the core count. An idle thread is kept a while and reused:
// a fresh thread must set up Qt's per-thread machinery before its first child process,
// which cost every runtime command a measurable share of its time.
inline QThreadPool& detachedTaskThreads()
{
    static QThreadPool* const threads = [] {
        auto* pool = new QThreadPool; // lives as long as the process; its threads may outlive main
        pool->setMaxThreadCount(std::numeric_limits<int>::max());
        return pool;
    }();
    return *threads;
}

// Runs `body` on a thread of its own and hands its value, or the exception it threw, to the
// returned future; a coroutine awaits it with `co_await`. The body owns what it captured
// and runs to its end whatever happens to the waiter, so capture copies, never references.
template <class Body>
auto runDetached(Body body) -> QFuture<std::invoke_result_t<Body&>>
{
    using Result = std::invoke_result_t<Body&>;
    struct Job {
        QPromise<Result> promise;
        Body body;
    };
    auto job = std::make_shared<Job>(Job{QPromise<Result>(), std::move(body)});
    QFuture<Result> future = job->promise.future();
    job->promise.start();
    detachedTaskThreads().start([job] {
        try {
            if constexpr (std::is_void_v<Result>)
                job->body();
            else
                job->promise.addResult(job->body());
        } catch (...) {
            job->promise.setException(std::current_exception());
        }
        job->promise.finish();
    });
    return future;
}

} // namespace vesk
