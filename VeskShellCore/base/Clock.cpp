#include "VeskShellCore/base/Clock.h"

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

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

void Alarm::ringAndDelete()
{
    if (m_rung)
        return;
    m_rung = true;
    m_sleeper.resume();
    delete this;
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

namespace {

std::chrono::nanoseconds bootTimeNow()
{
    timespec reading{};
    ::clock_gettime(CLOCK_BOOTTIME, &reading);
    return std::chrono::seconds(reading.tv_sec) + std::chrono::nanoseconds(reading.tv_nsec);
}

} // namespace

std::chrono::milliseconds SystemClock::monotonicNow() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(bootTimeNow());
}

namespace {

// The boot-time alarms of one thread, on one timer descriptor armed for the earliest of them:
// a loop that sleeps a quarter of a second at a time makes no descriptor, notifier or
// event-loop registration per pass. It lives as long as the thread's event dispatcher, whose
// child it is.
class AlarmQueue final : public QObject {
public:
    // None when the thread has no event loop or no timer descriptor is left to open.
    static AlarmQueue* ofCurrentThread()
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher)
            return nullptr;
        for (QObject* child : dispatcher->children()) {
            if (auto* queue = dynamic_cast<AlarmQueue*>(child))
                return queue;
        }
        const int timer = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timer < 0)
            return nullptr;
        return new AlarmQueue(timer, dispatcher);
    }

    ~AlarmQueue() override
    {
        delete m_notifier;
        ::close(m_timer);
    }

    void add(Alarm* alarm, std::chrono::milliseconds duration)
    {
        const std::chrono::nanoseconds due = bootTimeNow() + duration;
        m_alarms.emplace(due, alarm);
        if (!m_armedFor || due < *m_armedFor)
            arm(due);
    }

private:
    AlarmQueue(int timer, QObject* parent)
        : QObject(parent), m_timer(timer), m_notifier(new QSocketNotifier(qintptr(timer), QSocketNotifier::Read))
    {
        connect(m_notifier, &QSocketNotifier::activated, this, &AlarmQueue::ringDue);
    }

    void arm(std::chrono::nanoseconds due)
    {
        itimerspec when{};
        when.it_value.tv_sec = time_t(std::chrono::duration_cast<std::chrono::seconds>(due).count());
        when.it_value.tv_nsec = long((due % std::chrono::seconds(1)).count());
        ::timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &when, nullptr);
        m_armedFor = due;
    }

    void ringDue()
    {
        std::uint64_t expirations = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_timer, &expirations, sizeof expirations);
        m_armedFor.reset();
        const std::chrono::nanoseconds now = bootTimeNow();
        std::vector<QPointer<Alarm>> due;
        while (!m_alarms.empty() && m_alarms.begin()->first <= now) {
            due.push_back(m_alarms.begin()->second);
            m_alarms.erase(m_alarms.begin());
        }
        for (const QPointer<Alarm>& alarm : due) {
            // A cancelled sleep has rung already, and its alarm may be gone.
            if (alarm)
                alarm->ringAndDelete();
        }
        // After ringing: a loop that sleeps again at once has armed the timer for itself, and
        // needs no second arming when it comes first.
        if (!m_alarms.empty() && (!m_armedFor || m_alarms.begin()->first < *m_armedFor))
            arm(m_alarms.begin()->first);
    }

    int m_timer;
    QSocketNotifier* m_notifier;
    std::multimap<std::chrono::nanoseconds, QPointer<Alarm>> m_alarms;
    std::optional<std::chrono::nanoseconds> m_armedFor;
};

} // namespace

void SystemClock::setAlarm(Alarm* alarm, std::chrono::milliseconds duration)
{
    // The boot-time clock goes on counting while the computer is suspended, so a wait for
    // the assistant or a retry delay ends on time after a wake-up, not that much later.
    if (AlarmQueue* queue = AlarmQueue::ofCurrentThread()) {
        queue->add(alarm, duration);
        return;
    }
    // Without an event dispatcher's queue (none left to open), the event loop's monotonic timer.
    auto* fallback = new QTimer(alarm);
    fallback->setSingleShot(true);
    fallback->setTimerType(Qt::PreciseTimer);
    QObject::connect(fallback, &QTimer::timeout, alarm, &Alarm::ring);
    fallback->start(duration);
}

} // namespace vesk
