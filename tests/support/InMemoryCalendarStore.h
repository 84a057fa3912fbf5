#pragma once

#include "VeskShellCore/platform/CalendarStore.h"

#include <QList>

#include <memory>
#include <mutex>

namespace vesk::testing {

// A calendar store held in memory. Every store object made over one `Contents` sees the same
// calendars and items, as operations that make a store per call see the platform's.
class InMemoryCalendarStore final : public CalendarStore {
public:
    enum class FetchAnswer {
        immediately, // the completion runs before fetchReminders returns
        nothing,     // the completion runs at once without a list
        held,        // the completion waits in `heldFetches` until the test runs it
    };

    struct Contents {
        QList<CalendarSource> sources;
        QList<StoreCalendar> eventCalendars;
        QList<StoreCalendar> reminderCalendars;
        std::optional<QString> defaultReminderCalendar;
        bool refuseCalendarSaves = false;
        QList<StoreEvent> events;
        QList<StoreReminder> reminders;
        QDateTime now = QDateTime(QDate(2025, 3, 4), QTime(12, 0), QTimeZone::utc());
        FetchAnswer fetchAnswer = FetchAnswer::immediately;
        QList<std::function<void()>> heldFetches;
        int nextIdentifier = 1;
        mutable std::mutex heldLock;
    };

    explicit InMemoryCalendarStore(std::shared_ptr<Contents> contents) : m_contents(std::move(contents)) {}

    QList<StoreCalendar> calendars(CalendarEntity entity) const override;
    QList<CalendarSource> sources() const override { return m_contents->sources; }
    std::optional<StoreCalendar> defaultCalendarForNewReminders() const override;
    StoreCalendar saveReminderCalendar(const QString& title, const CalendarSource& source) override;
    QList<StoreEvent> events(const QDateTime& start, const QDateTime& end,
                             const QList<StoreCalendar>& calendars) const override;
    std::optional<StoreEvent> event(const QString& identifier) const override;
    StoreEvent saveEvent(const NewStoreEvent& event) override;
    void fetchReminders(const QString& calendarIdentifier, ReminderFetchCompletion completion) const override;
    std::optional<StoreReminder> reminder(const QString& identifier) const override;
    StoreReminder saveReminder(const StoreReminder& reminder) override;
    StoreReminder updateReminder(const QString& identifier, const std::function<void(StoreReminder&)>& change) override;
    void removeReminder(const StoreReminder& reminder) override;

private:
    std::shared_ptr<Contents> m_contents;
};

} // namespace vesk::testing
