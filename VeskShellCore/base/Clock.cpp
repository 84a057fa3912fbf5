#include "VeskShellCore/base/Clock.h"

#include <QTimer>

#include <time.h>

namespace vesk {

namespace {

class AlarmWait {
public:
    AlarmWait(CancelToken token, std::function<void(Alarm*)> arm) : m_token(std::move(token)), m_arm(std::move(arm)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> sleeper)
    {
        auto* alarm = new Alarm(sleeper);
        m_registration = m_token.onCancel([alarm] { alarm->ringLater(); });
        m_arm(alarm);
    }

    void await_resume() { m_token.removeCallback(m_registration); }

private:
    CancelToken m_token;
    std::function<void(Alarm*)> m_arm;
    quint64 m_registration = 0;
};

} // namespace

void Alarm::ring()
{
    if (m_rung)
        return;
    m_rung = true;
    deleteLater();
    m_sleeper.resume();
}

void Alarm::ringLater()
{
    QMetaObject::invokeMethod(
        this, [this] { ring(); }, Qt::QueuedConnection);
}

QCoro::Task<void> Clock::sleep(std::chrono::milliseconds duration, CancelToken token)
{
    token.throwIfCancelled();
    if (duration > std::chrono::milliseconds::zero()) {
        AlarmWait wait(token, [this, duration](Alarm* alarm) { setAlarm(alarm, duration); });
        co_await wait;
    }
    token.throwIfCancelled();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

std::chrono::milliseconds SystemClock::monotonicNow() const
{
    timespec reading{};
    ::clock_gettime(CLOCK_BOOTTIME, &reading);
    return std::chrono::seconds(reading.tv_sec)
           + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(reading.tv_nsec));
}

void SystemClock::setAlarm(Alarm* alarm, std::chrono::milliseconds duration)
{
    auto* timer = new QTimer(alarm);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, alarm, &Alarm::ring);
    timer->start(duration);
}

} // namespace vesk
