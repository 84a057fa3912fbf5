#pragma once

#include "VeskShellCore/base/CancelToken.h"
#include "VeskShellCore/base/TaskOutcome.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk {

// Where the error of a started task that nobody awaits goes, since it would otherwise vanish:
// each such error once, as a line naming what failed. A program points it at its log when it
// starts; until then it goes to Qt's warning output. Cancellations are no failures and are
// not reported.
void setUnawaitedTaskErrorLog(std::function<void(const QString& line)> log);

namespace detail {

void reportUnawaitedTaskError(const std::exception_ptr& error);

template <class T>
struct UnstructuredTaskState {
    CancelToken token;
    bool finished = false;
    // Someone asked for the end: the error, if any, is theirs to handle.
    bool awaited = false;
    TaskOutcome<T> outcome;
    std::vector<std::coroutine_handle<>> waiters;

    UnstructuredTaskState() = default;
    UnstructuredTaskState(const UnstructuredTaskState&) = delete;
    UnstructuredTaskState& operator=(const UnstructuredTaskState&) = delete;
    // The task and every handle are gone.
    ~UnstructuredTaskState()
    {
        if (finished && !awaited && outcome.error)
            reportUnawaitedTaskError(outcome.error);
    }
};

template <class T>
class TaskEnd {
public:
    explicit TaskEnd(std::shared_ptr<UnstructuredTaskState<T>> state) : m_state(std::move(state)) {}
    bool await_ready() const noexcept { return m_state->finished; }
    void await_suspend(std::coroutine_handle<> waiter) { m_state->waiters.push_back(waiter); }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<UnstructuredTaskState<T>> m_state;
};

// Dropped by its starter; QCoro lets the frame run on and frees it at the end.
template <class T>
QCoro::Task<void> runToEnd(std::shared_ptr<UnstructuredTaskState<T>> state, QCoro::Task<T> body)
{
    auto capturing = captureOutcome(std::move(body), &state->outcome);
    co_await capturing;
    state->finished = true;
    for (const auto waiter : std::exchange(state->waiters, {}))
        waiter.resume();
}

template <class T>
QCoro::Task<T> awaitEnd(std::shared_ptr<UnstructuredTaskState<T>> state)
{
    state->awaited = true;
    TaskEnd<T> end(state);
    co_await end;
    co_return state->outcome.get();
}

} // namespace detail

// The caller's side of a task started with startTask: cancel it, or await its end. Dropping
// the handle neither cancels nor stops the task.
template <class T>
class TaskHandle {
public:
    explicit TaskHandle(std::shared_ptr<detail::UnstructuredTaskState<T>> state) : m_state(std::move(state)) {}

    void cancel() const { m_state->token.cancel(); }
    bool isCancelled() const { return m_state->token.isCancelled(); }
    bool isFinished() const { return m_state->finished; }

    // The task's result, or its error rethrown; any number of callers may wait.
    QCoro::Task<T> value() const { return detail::awaitEnd<T>(m_state); }

private:
    std::shared_ptr<detail::UnstructuredTaskState<T>> m_state;
};

// Starts `function(token, args...)`, a coroutine function returning QCoro::Task<T>, on a
// later turn of the calling thread's event loop rather than at once: QCoro tasks run
// eagerly up to their first suspension, and callers rely on a started task not running
// before they go on. The arguments are copied; pass owners as QPointer and check them in
// the body after every co_await.
template <class Function, class... Args>
auto startTask(Function function, Args... args)
{
    using Body = std::invoke_result_t<Function&, CancelToken, Args&...>;
    using Result = typename Body::value_type;
    auto state = std::make_shared<detail::UnstructuredTaskState<Result>>();
    auto* trigger = new QObject;
    QMetaObject::invokeMethod(
        trigger,
        [trigger, state, function = std::move(function), ... args = std::move(args)]() mutable {
            trigger->deleteLater();
            detail::runToEnd<Result>(state, std::invoke(function, state->token, std::move(args)...));
        },
        Qt::QueuedConnection);
    return TaskHandle<Result>(std::move(state));
}

} // namespace vesk
