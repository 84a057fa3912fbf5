#pragma once

#include "VeskShellCore/base/TaskOutcome.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <functional>
#include <stdexcept>

namespace vesk::testing {

// Delivers posted events, turn after turn, until the condition holds or nothing is left to
// deliver; returns whether it holds.
inline bool processEventsUntil(const std::function<bool()>& condition)
{
    for (int turn = 0; turn < 1000 && !condition(); ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return condition();
}

// Runs the event loop until the task ends and returns its result or rethrows its error.
// QCoro's own waitFor never returns from a task that throws.
template <class T>
T awaitResult(QCoro::Task<T>& task)
{
    TaskOutcome<T> outcome;
    auto capturing = captureOutcome(std::move(task), &outcome);
    QCoro::waitFor(capturing);
    return outcome.take();
}

template <class T>
T awaitResult(QCoro::Task<T>&& task)
{
    return awaitResult(task);
}

// Like awaitResult, for work that waits on a fake clock: whenever no event is left to deliver,
// `advance` moves the clock to its next deadline. A task that neither events nor time can
// move on fails the test.
template <class T>
T awaitResultAdvancing(QCoro::Task<T>& task, const std::function<bool()>& advance)
{
    TaskOutcome<T> outcome;
    auto capturing = captureOutcome(std::move(task), &outcome);
    while (!processEventsUntil([&] { return capturing.isReady(); })) {
        if (!advance())
            throw std::runtime_error("the task never ended");
    }
    return outcome.take();
}

template <class T>
T awaitResultAdvancing(QCoro::Task<T>&& task, const std::function<bool()>& advance)
{
    return awaitResultAdvancing(task, advance);
}

} // namespace vesk::testing
