#pragma once

#include "VeskShellCore/base/TaskOutcome.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesk {

// The one lock around everything that installs, starts, stops, restarts, updates, signs in
// or signs out the background assistant. Operations run through the same gate never
// overlap, even while one is suspended, and they run in the order they asked; the gate is
// handed straight to the next waiter, so a late caller can never overtake. Main thread
// only; not re-entrant: an operation must never run through the gate it holds. Its users
// share it, and an operation in flight keeps the gate's state alive by itself.
class VeskServiceTransactionGate {
public:
    VeskServiceTransactionGate();

    // Waits for the gate, runs `operation()` (a callable returning QCoro::Task<T>), releases
    // the gate whether it returned or threw, and passes its result or error on unchanged.
    template <class Operation>
    auto run(Operation operation) -> std::invoke_result_t<Operation&>
    {
        using Result = typename std::invoke_result_t<Operation&>::value_type;
        return runHeld<Result>(m_state, std::move(operation));
    }

private:
    struct State {
        bool isRunning = false;
        std::deque<std::coroutine_handle<>> waiters;
    };

    class Turn {
    public:
        explicit Turn(State& state) : m_state(state) {}
        // Free: take the gate without suspending. Held: queue at the end of the line.
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        // Resumed by a release, which left the gate held for us.
        void await_resume() const noexcept {}

    private:
        State& m_state;
    };

    // Hands the gate to the first waiter, resumed on a later turn of the event loop, or
    // frees it.
    static void release(State& state);

    template <class Result, class Operation>
    static QCoro::Task<Result> runHeld(std::shared_ptr<State> state, Operation operation)
    {
        Turn turn(*state);
        co_await turn;
        TaskOutcome<Result> outcome;
        try {
            auto capturing = captureOutcome(operation(), &outcome);
            co_await capturing;
        } catch (...) {
            // The operation threw before it became a task.
            outcome.error = std::current_exception();
        }
        release(*state);
        co_return outcome.take();
    }

    std::shared_ptr<State> m_state;
};

} // namespace vesk
