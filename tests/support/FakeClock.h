#pragma once

#include "VeskShellCore/base/Clock.h"

#include <QList>
#include <QPointer>
#include <QTimeZone>

namespace vesk::testing {

// Virtual time for tests: nothing moves until the test advances it, and then every sleep
// that falls due resumes, earliest deadline first (ties in the order the sleeps began),
// each running on to its next suspension before the next one resumes.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));

    QDateTime now() const override;
    // Starts at an arbitrary reading and moves with virtual time only: setWallClock leaves it.
    std::chrono::milliseconds monotonicNow() const override;
    // Sets the wall clock as a user might, forwards or back, leaving the monotonic reading.
    void setWallClock(const QDateTime& wallClock);

    // Moves virtual time on by `by`, resuming the sleeps that fall due on the way,
    // including those begun by a sleeper resumed on the way.
    void advance(std::chrono::milliseconds by);
    // Advances to the earliest pending deadline; false when no sleep is pending.
    bool advanceToNextDeadline();

    // Sleeps waiting for their deadline (a cancelled one leaves once its wake-up ran).
    qsizetype pendingSleeps() const;
    // The duration of every sleep that suspended, in the order they began.
    const QList<std::chrono::milliseconds>& sleeps() const noexcept { return m_sleeps; }

protected:
    void setAlarm(Alarm* alarm, std::chrono::milliseconds duration) override;

private:
    struct Sleeper {
        std::chrono::milliseconds deadline;
        quint64 order;
        QPointer<Alarm> alarm;
    };
    void prune();

    static constexpr std::chrono::milliseconds monotonicStart{86'400'000};

    QDateTime m_start;
    std::chrono::milliseconds m_elapsed{0};
    quint64 m_nextOrder = 0;
    QList<Sleeper> m_sleepers;
    QList<std::chrono::milliseconds> m_sleeps;
};

} // namespace vesk::testing
