#pragma once

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/capability/CapabilityCalendarRecords.h"
#include "VeskShellCore/operations/PersonalDataEnvironment.h"
#include "VeskShellCore/platform/PrivacyConsentAuthority.h"
#include "VeskShellCore/system/Bundle.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vesk {

// The calendar operations the assistant runtime asks for: listings, snapshots, new events and
// invitation answers, over a calendar store opened afresh for every call. Input is checked
// before access, so a malformed request never asks the user anything; store work runs on a
// thread of its own. Call the operations on the consent authority's thread (the main
// thread), which a pending access question must leave free, and keep the object alive
// until they finish.
class VeskCalendarOperations {
public:
    static constexpr const char* errorDomain = "VeskCalendarOperations";

    explicit VeskCalendarOperations(std::shared_ptr<PrivacyConsentAuthority> authority,
                                    PersonalDataEnvironment environment = PersonalDataEnvironment::system());

    QCoro::Task<CapabilityCalendarCalendarsResponse> listCalendars(Bundle bundle) const;
    QCoro::Task<CapabilityCalendarEventsResponse> listToday(Bundle bundle) const;
    QCoro::Task<CapabilityCalendarEventsResponse> listForDate(QString day, Bundle bundle) const;
    QCoro::Task<CapabilityCalendarEventsResponse> listCalendarToday(QString calendarName, Bundle bundle) const;
    QCoro::Task<CapabilityCalendarEventsResponse> nextEvent(Bundle bundle) const;
    QCoro::Task<CapabilityCalendarSnapshotResponse> snapshotEvents(QString startAt, QString endAt,
                                                                   QStringList excludeCalendarIdentifiers,
                                                                   QStringList excludeCalendarNames,
                                                                   Bundle bundle) const;
    QCoro::Task<CapabilityCalendarCreateResponse> createEvent(QString calendarName, QString title, QString startAt,
                                                              std::optional<QString> endAt, bool allDay,
                                                              std::optional<QString> location,
                                                              std::optional<QString> notes, Bundle bundle) const;
    QCoro::Task<CapabilityCalendarInviteResponse>
    respondToInvite(QString response, std::optional<QString> eventIdentifier, std::optional<QString> sourceKey,
                    std::optional<QString> title, std::optional<QString> startAt,
                    std::optional<QString> proposedStartAt, std::optional<QString> proposedEndAt, Bundle bundle) const;

    // Passes when the user granted full access; asks when nobody has decided yet; throws the
    // refusal otherwise.
    QCoro::Task<void> ensureCalendarAccess() const;
    // Asks the user for full calendar access, with the two log lines around the question.
    QCoro::Task<bool> requestEventAccess() const;

    // Date and time texts, read in the current zone.
    QDateTime parseCalendarDate(const QString& text) const;
    QDateTime parseDateTime(const QString& text) const;
    QDateTime parseAllDayDateBoundary(const QString& text) const;
    QDateTime resolveEndDate(const QDateTime& start, const std::optional<QString>& endAt) const;
    QDateTime resolveAllDayEndDate(const QDateTime& start, const std::optional<QString>& endAt) const;

    // The response name ("accepted", "declined", "tentative", "propose_time") of a word.
    static QString normalizeInviteResponse(const QString& word);
    static QString normalizeComparableTitle(const QString& title);
    static QString normalizedTitle(const std::optional<QString>& title);
    static QList<StoreCalendar> eligibleCalendars(const QList<StoreCalendar>& calendars);
    static QList<StoreCalendar> filterExcludedCalendars(const QList<StoreCalendar>& calendars,
                                                        const QStringList& excludeCalendarIdentifiers,
                                                        const QStringList& excludeCalendarNames);
    std::optional<StoreCalendar> findCalendar(const QString& name, const QList<StoreCalendar>& calendars) const;
    static PlatformError calendarNotFoundError(const QString& name, const QList<StoreCalendar>& availableCalendars);
    // The store's range search over exactly these calendars, in ascending order of start,
    // calendar title and title.
    static QList<StoreEvent> fetchEvents(const CalendarStore& store, const QList<StoreCalendar>& calendars,
                                         const QDateTime& start, const QDateTime& end);
    static CapabilityCalendarEvent calendarEventPayload(const StoreEvent& event, const QTimeZone& zone);
    static CapabilityCalendarParticipant calendarParticipantPayload(const StoreParticipant& participant);
    static std::optional<QString> currentUserParticipantStatus(const StoreEvent& event);
    static QString calendarSourceKey(const StoreEvent& event, const QString& eventIdentifier,
                                     const QString& occurrenceStartAt);

private:
    QCoro::Task<CapabilityCalendarEventsResponse> listDay(QString view, QDate day, std::optional<QString> requestedDate,
                                                          Bundle bundle) const;
    std::optional<StoreEvent>
    findEventForInviteResponse(const CalendarStore& store, const std::optional<QString>& eventIdentifier,
                               const std::optional<QString>& sourceKey, const std::optional<QString>& title,
                               const std::optional<QString>& startAt, const QTimeZone& zone) const;

    std::shared_ptr<PrivacyConsentAuthority> m_authority;
    PersonalDataEnvironment m_environment;
};

} // namespace vesk
