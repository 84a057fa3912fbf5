#pragma once

#include "VeskShellCore/base/CancelToken.h"
#include "VeskShellCore/base/Clock.h"
#include "VeskShellCore/base/DetachedTask.h"
#include "VeskShellCore/base/PlatformError.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace vesk {

namespace detail {

// Marks the race lost once the timeout has passed; a cancelled sleep marks nothing.
inline QCoro::Task<void> markTimedOut(std::shared_ptr<Clock> clock, std::chrono::milliseconds timeout,
                                      CancelToken token, std::shared_ptr<bool> timedOut)
{
    try {
        co_await clock->sleep(timeout, token);
        *timedOut = true;
    } catch (const CancellationError&) {
        // The operation finished first.
    }
}

} // namespace detail

// Runs a blocking operation on a thread of its own and races it against the clock: when
// the timeout passes first, the call fails with code 408 and `errorMessage`, but only once
// the operation has returned (it is not interrupted), and its result is dropped. The error is
// the application bridge's own ("VeskShellApp"): its iCloud listing is the one command timed.
template <class T>
QCoro::Task<T> runTimedOperation(std::shared_ptr<Clock> clock, std::chrono::milliseconds timeout, QString errorMessage,
                                 std::function<T()> operation)
{
    auto timedOut = std::make_shared<bool>(false);
    const CancelToken timer;
    detail::markTimedOut(clock, timeout, timer, timedOut);
    QFuture<T> running = runDetached(std::move(operation));
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        result = co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    timer.cancel();
    if (*timedOut)
        throw PlatformError(QStringLiteral("VeskShellApp"), 408, errorMessage);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

} // namespace vesk
