#pragma once

#include "VeskShellCore/base/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <coroutine>
#include <functional>

namespace vesk {

// The one resumption of a suspended sleeper, by whichever comes first: its clock or its
// cancel token. It lives in the sleeper's thread and deletes itself once it has rung.
class Alarm final : public QObject {
public:
    explicit Alarm(std::coroutine_handle<> sleeper) : m_sleeper(sleeper) {}

    // Resumes the sleeper now unless it already was; on the alarm's thread.
    void ring();
    // The same, then deletes the alarm at once, for a caller that holds the only other
    // reference to it: no deferred deletion to wake the event loop for.
    void ringAndDelete();
    // Rings on a later turn of the alarm's thread's event loop; callable from any thread.
    void ringLater();
    bool hasRung() const noexcept { return m_rung; }

private:
    std::coroutine_handle<> m_sleeper;
    bool m_rung = false;
};

// Time as our code sees it, injected so that tests control it: the wall-clock time for
// records, and sleeps that a cancel token ends early.
class Clock {
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;

    // Time since boot, suspended time included: for measuring how long ago something
    // happened in this process, which the wall clock cannot do once it is set back.
    virtual std::chrono::milliseconds monotonicNow() const = 0;

    // Suspends the caller for the duration; a duration of zero or less does not suspend.
    // Throws CancellationError when the token is cancelled before or while it waits.
    // The clock is not touched once the sleep has begun, so it may go away meanwhile.
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancelToken token);

protected:
    // Arranges for the alarm to ring once the (positive) duration has passed.
    virtual void setAlarm(Alarm* alarm, std::chrono::milliseconds duration) = 0;
};

// Wall-clock time from the system, sleeps on Qt's precise monotonic timers of the calling
// thread's event loop.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    // CLOCK_BOOTTIME.
    std::chrono::milliseconds monotonicNow() const override;

protected:
    void setAlarm(Alarm* alarm, std::chrono::milliseconds duration) override;
};

} // namespace vesk
