#pragma once

#include "VeskShellCore/capability/CapabilityTodoRecords.h"
#include "VeskShellCore/operations/PersonalDataEnvironment.h"
#include "VeskShellCore/platform/PrivacyConsentAuthority.h"
#include "VeskShellCore/system/Bundle.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk {

// The assistant's todos: the reminders of the list "Vesk Todos", found or made on first use.
// Every operation is synchronous, opens its own store and never asks the user for access:
// a subject nobody has decided is refused, and the caller requests the capability first.
class VeskTodoOperations {
public:
    static constexpr const char* errorDomain = "VeskTodoOperations";
    static QString todoListName() { return QStringLiteral("Vesk Todos"); }

    explicit VeskTodoOperations(std::shared_ptr<const PrivacyConsentAuthority> authority,
                                PersonalDataEnvironment environment = PersonalDataEnvironment::system(),
                                std::chrono::milliseconds fetchTimeLimit = std::chrono::seconds(10));

    CapabilityTodoResponse list(CapabilityTodoView view, const Bundle& bundle) const;
    CapabilityTodoResponse stats(const Bundle& bundle) const;
    CapabilityTodoResponse add(const QString& title, const std::optional<QString>& notes,
                               const std::optional<QString>& due, const Bundle& bundle) const;
    CapabilityTodoResponse complete(const QString& id, const Bundle& bundle) const;
    CapabilityTodoResponse reopen(const QString& id, const Bundle& bundle) const;
    CapabilityTodoResponse deleteTodo(const QString& id, const Bundle& bundle) const;
    CapabilityTodoResponse update(const QString& id, const std::optional<QString>& title,
                                  const std::optional<QString>& notes, const std::optional<QString>& due, bool clearDue,
                                  const Bundle& bundle) const;

    // A request's due value as the reminder's due-date fields, read in the current zone.
    DueDateComponents parseDue(const QString& value) const;

    // The instant a reminder's due fields name (their own zone, else the current one).
    static std::optional<QDateTime> dueDate(const DueDateComponents& components, const QTimeZone& zone);
    // "YYYY-MM-DD", with "THH:MM" when both hour and minute are known.
    static QString dueIsoString(const DueDateComponents& components);

    // Everything the flags and the order of one operation are judged against: one present
    // moment, so a listing that runs across midnight cannot contradict itself.
    struct Moment {
        QDateTime now;
        QTimeZone zone;
        QLocale locale;
    };
    static CapabilityTodoItem todoPayload(const StoreReminder& reminder, const Moment& moment);
    static CapabilityTodoDuePayload duePayload(const DueDateComponents& components, const Moment& moment);
    static CapabilityTodoStats buildStats(const QList<StoreReminder>& reminders, const Moment& moment);
    static QList<StoreReminder> filteredReminders(const QList<StoreReminder>& reminders, CapabilityTodoView view,
                                                  const Moment& moment);
    static bool reminderComparator(const StoreReminder& a, const StoreReminder& b, const Moment& moment);
    static bool isDueToday(const StoreReminder& reminder, const Moment& moment);
    static bool isOverdue(const StoreReminder& reminder, const Moment& moment);

    // The list the todos live in: the first titled exactly "Vesk Todos", else a new one, else
    // the store's default reminders list.
    static StoreCalendar ensureTodoCalendar(CalendarStore& store);
    static std::optional<CalendarSource> preferredReminderSource(const CalendarStore& store);

private:
    void ensureReminderAccess() const;
    Moment moment() const;
    QList<StoreReminder> fetchReminders(const CalendarStore& store, const StoreCalendar& calendar,
                                        const Moment& moment) const;
    StoreReminder requireReminder(const CalendarStore& store, const StoreCalendar& calendar, const QString& id) const;
    CapabilityTodoResponse reading(const QString& operation, std::optional<CapabilityTodoView> view,
                                   const Bundle& bundle) const;
    CapabilityTodoResponse changed(const QString& operation, const StoreCalendar& calendar,
                                   const CapabilityTodoItem& item, const QString& detail, const Bundle& bundle) const;
    CapabilityTodoResponse changeCompletion(const QString& id, bool completed, const Bundle& bundle) const;

    std::shared_ptr<const PrivacyConsentAuthority> m_authority;
    PersonalDataEnvironment m_environment;
    std::chrono::milliseconds m_fetchTimeLimit;
};

} // namespace vesk
