#include "VeskShellCore/base/Clock.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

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
    // The boot-time clock goes on counting while the computer is suspended, so a wait for
    // the assistant or a retry delay ends on time after a wake-up, not that much later.
    const int timer = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer >= 0) {
        itimerspec due{};
        due.it_value.tv_sec = time_t(duration.count() / 1000);
        due.it_value.tv_nsec = long(duration.count() % 1000) * 1'000'000;
        if (::timerfd_settime(timer, 0, &due, nullptr) == 0) {
            auto* notifier = new QSocketNotifier(qintptr(timer), QSocketNotifier::Read, alarm);
            QObject::connect(notifier, &QSocketNotifier::activated, alarm, [alarm, notifier] {
                notifier->setEnabled(false);
                alarm->ring();
            });
            QObject::connect(notifier, &QObject::destroyed, [timer] { ::close(timer); });
            return;
        }
        ::close(timer);
    }
    // Without a timer descriptor (none left to open), the event loop's monotonic timer.
    auto* fallback = new QTimer(alarm);
    fallback->setSingleShot(true);
    fallback->setTimerType(Qt::PreciseTimer);
    QObject::connect(fallback, &QTimer::timeout, alarm, &Alarm::ring);
    fallback->start(duration);
}

} // namespace vesk
