/*
 * Implements virtual time as an elapsed count added to a start wall time and to a fixed monotonic
 * origin. setAlarm records each sleep with a deadline and a sequence number. advance repeatedly
 * drops rung or destroyed alarms, moves time to the earliest (deadline, order) sleeper and rings
 * it, so sleeps begun during a ring join the same pass.
 */
#include "tests/support/FakeClock.h"

#include <algorithm>

namespace vesk::testing {

FakeClock::FakeClock(QDateTime start) : m_start(std::move(start)) {}

QDateTime FakeClock::now() const
{
    return m_start.addMSecs(m_elapsed.count());
}

std::chrono::milliseconds FakeClock::monotonicNow() const
{
    return monotonicStart + m_elapsed;
}

void FakeClock::setWallClock(const QDateTime& wallClock)
{
    // Moves the start back by the elapsed time so now() reads wallClock at once. For example, with
    // 5000 ms elapsed, the start becomes wallClock minus 5 s.
    m_start = wallClock.addMSecs(-m_elapsed.count());
}

void FakeClock::setAlarm(Alarm* alarm, std::chrono::milliseconds duration)
{
    m_sleeps.append(duration);
    // The sequence number breaks ties between equal deadlines in the order the sleeps began.
    m_sleepers.append({m_elapsed + duration, m_nextOrder++, alarm});
}

void FakeClock::prune()
{
    m_sleepers.removeIf([](const Sleeper& s) { return !s.alarm || s.alarm->hasRung(); });
}

qsizetype FakeClock::pendingSleeps() const
{
    return std::count_if(m_sleepers.cbegin(), m_sleepers.cend(),
                         [](const Sleeper& s) { return s.alarm && !s.alarm->hasRung(); });
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    const auto target = m_elapsed + by;
    for (;;) {
        prune();
        const auto earliest = std::min_element(m_sleepers.begin(), m_sleepers.end(), [](const auto& a, const auto& b) {
            return std::tie(a.deadline, a.order) < std::tie(b.deadline, b.order);
        });
        if (earliest == m_sleepers.end() || earliest->deadline > target)
            break;
        // max keeps virtual time from running backwards when a deadline lies before the current
        // reading.
        m_elapsed = std::max(m_elapsed, earliest->deadline);
        const QPointer<Alarm> alarm = earliest->alarm;
        // Erased before ringing, because ring may add sleepers and so invalidate the iterator.
        m_sleepers.erase(earliest);
        // Resumes the sleeper right here; it may sleep again before this returns.
        alarm->ring();
    }
    m_elapsed = target;
}

bool FakeClock::advanceToNextDeadline()
{
    prune();
    if (m_sleepers.isEmpty())
        return false;
    const auto earliest = std::min_element(m_sleepers.cbegin(), m_sleepers.cend(),
                                           [](const auto& a, const auto& b) { return a.deadline < b.deadline; });
    // The step is zero when the earliest deadline has already passed, so the sleeper rings without
    // time moving.
    advance(std::max(earliest->deadline - m_elapsed, std::chrono::milliseconds::zero()));
    return true;
}

} // namespace vesk::testing
