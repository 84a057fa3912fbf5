#pragma once

#include "VeskShellCore/base/Clock.h"
#include "VeskShellCore/platform/CalendarStore.h"
#include "VeskShellCore/platform/PersonalDataItem.h"

#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>

namespace vesk {

// Calendars and reminders kept as iCalendar files in the folder layout CalDAV sync tools
// write: <root>/<source>/<collection>/<item>.ics, one item (its UID) per file.
//
// A source folder may hold "vesk-source.json" (title, type "local", "exchange", "caldav" or
// "mobileme", ownerAddresses: the user's own addresses, which mark the current user among
// attendees). A collection folder may hold a "displayname" file and "vesk-collection.json"
// (identifier, components "VEVENT"/"VTODO", readOnly, defaultForNewReminders). Without them
// titles are folder names, a calendar's identifier is "<source>/<collection>", a source is
// local and a collection holds both events and reminders. A root without sources offers one
// local source, whose folder is made on the first write.
//
// Everything is read afresh on every call and in a fixed order (folders, then files, by
// name). Items are found by their UID, never by a file name made from one. A file that does
// not parse, or is not (a link to) a regular file of at most personalDataItemLimit, is skipped,
// logged and never rewritten; a rewrite keeps every line it does not change byte for byte
// (alarms, categories, X- properties, lines it cannot read), and writes any text as it was
// given, whatever it holds. Writes are atomic; a rewrite holds a lock on the collection
// from its read to its write, reading and writing through the collection's folder as it
// locked it, and a new list is made under a lock on the root, in every process.
class VdirCalendarStore final : public CalendarStore {
public:
    static constexpr const char* errorDomain = "VeskCalendarStore";
    // Error codes of the store.
    enum Failure : qint64 { unreadableRoot = 1, readOnlyCalendar = 2, noSuchCalendar = 3, writeFailed = 4 };

    using Log = std::function<void(const QString&)>;

    VdirCalendarStore(QString root, std::shared_ptr<const Clock> clock, std::function<QTimeZone()> currentZone,
                      Log log = defaultLog());

    // VESK_CALENDARS_DIR when set, else $XDG_DATA_HOME (when absolute) or
    // "<account home>/.local/share", then "vesk/calendars".
    static QString defaultRoot(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    static Log defaultLog();

    QList<StoreCalendar> calendars(CalendarEntity entity) const override;
    QList<CalendarSource> sources() const override;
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

    // One collection folder as found on disk.
    struct Collection {
        StoreCalendar calendar;
        QString folder;
        QStringList ownerAddresses;
        bool events = true;
        bool reminders = true;
        bool defaultForNewReminders = false;
    };
    // One parsed item file.
    struct ItemFile;

private:
    QList<Collection> collections() const;
    Collection writableCollection(const QString& identifier, CalendarEntity entity) const;
    // The item `name` of the collection from `bytes`, its file's (absent when that could not be
    // read); absent, and logged, when it cannot be read. One read `forRewrite` keeps its file's
    // lines, so that a save writes back every line it did not change.
    std::optional<ItemFile> itemOf(const Collection& collection, const QString& name,
                                   const std::optional<QByteArray>& bytes, bool forRewrite = false) const;
    // Hands the collection's readable items to `visit` one at a time, in the store's order, each
    // dropped before the next is read, until it returns false; false when it did.
    bool visitItems(const Collection& collection, const std::function<bool(ItemFile&)>& visit) const;
    std::optional<std::pair<Collection, ItemFile>> findItem(const QString& uid, CalendarEntity entity) const;
    // Runs `work` on the item holding that UID, read again once this process holds the lock on
    // its collection, through the collection's folder as locked, and keeps the lock until `work`
    // returns; `work` writes through the item's file. False when there is no such item.
    bool withLockedItem(const QString& uid, CalendarEntity entity,
                        const std::function<void(const Collection&, ItemFile&, const PersonalDataItemFile&)>& work);
    QList<StoreReminder> readReminders(const QString& calendarIdentifier) const;

    QString m_root;
    std::shared_ptr<const Clock> m_clock;
    std::function<QTimeZone()> m_currentZone;
    Log m_log;
};

} // namespace vesk
