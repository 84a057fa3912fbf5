#pragma once

#include "VeskShellCore/base/TaskOutcome.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <functional>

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

} // namespace vesk::testing
