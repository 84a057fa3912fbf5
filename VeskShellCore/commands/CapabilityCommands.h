/*
 * Declares the command surface that both the bridge and the broker run: one coroutine per
 * capability operation, each resolving to that operation's result record as a JSON object. The
 * interface keeps no state and needs no call order. SystemCapabilityCommands implements it by
 * handing each call to an operations object it owns. Some calls go through a placement that can
 * move the work to another thread; others run at once on the calling thread.
 */
#pragma once

#include "VeskShellCore/capability/CapabilityContactsRecords.h"
#include "VeskShellCore/capability/CapabilityControlRecords.h"
#include "VeskShellCore/capability/CapabilityICloudRecords.h"
#include "VeskShellCore/capability/CapabilityMediaRecords.h"
#include "VeskShellCore/capability/CapabilityMessagingRecords.h"
#include "VeskShellCore/capability/CapabilityTodoRecords.h"
#include "VeskShellCore/capability/CapabilityVocabulary.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// Every capability command, as the application's bridge and the broker run them: each returns
// its operation's result record as a JSON object. The caller has checked the arguments and
// applied the defaults; they arrive as the operations take them. The permission gates in
// front of some commands are the callers'.
class CapabilityCommands {
public:
    // Virtual so that an implementation can be destroyed through a pointer to this interface.
    virtual ~CapabilityCommands() = default;

    // Calendar reads and writes. SystemCapabilityCommands sends each of these through its
    // placement, so the result may be produced on another thread's event loop.
    virtual QCoro::Task<QJsonObject> listCalendars() = 0;
    virtual QCoro::Task<QJsonObject> listToday() = 0;
    virtual QCoro::Task<QJsonObject> listForDate(QString date) = 0;
    virtual QCoro::Task<QJsonObject> listCalendarToday(QString calendarName) = 0;
    virtual QCoro::Task<QJsonObject> nextEvent() = 0;
    // Two separate exclusion lists narrow the snapshot, one for calendar identifiers and one for
    // calendar names; the implementation forwards both unchanged.
    virtual QCoro::Task<QJsonObject> snapshotEvents(QString startAt, QString endAt,
                                                    QStringList excludeCalendarIdentifiers,
                                                    QStringList excludeCalendarNames)
        = 0;
    virtual QCoro::Task<QJsonObject> createEvent(QString calendarName, QString title, QString startAt,
                                                 std::optional<QString> endAt, bool allDay,
                                                 std::optional<QString> location, std::optional<QString> notes)
        = 0;
    // Only the response is required; each field that identifies the event or proposes a new time
    // is optional and is forwarded as given.
    virtual QCoro::Task<QJsonObject>
    respondToInvite(QString response, std::optional<QString> eventIdentifier, std::optional<QString> sourceKey,
                    std::optional<QString> title, std::optional<QString> startAt,
                    std::optional<QString> proposedStartAt, std::optional<QString> proposedEndAt)
        = 0;

    virtual QCoro::Task<QJsonObject> todoList(CapabilityTodoView view) = 0;
    virtual QCoro::Task<QJsonObject> todoStats() = 0;
    virtual QCoro::Task<QJsonObject> todoAdd(QString title, std::optional<QString> notes, std::optional<QString> due)
        = 0;
    virtual QCoro::Task<QJsonObject> todoComplete(QString id) = 0;
    virtual QCoro::Task<QJsonObject> todoReopen(QString id) = 0;
    virtual QCoro::Task<QJsonObject> todoDelete(QString id) = 0;
    // clearDue travels as its own flag beside the optional due, so asking to clear is distinct
    // from leaving due absent.
    virtual QCoro::Task<QJsonObject> todoUpdate(QString id, std::optional<QString> title, std::optional<QString> notes,
                                                std::optional<QString> due, bool clearDue)
        = 0;

    // Contacts searches and saves go through the placement, while prepareFileAccess runs at once
    // against the account's home folder.
    virtual QCoro::Task<QJsonObject> searchContacts(QString query) = 0;
    virtual QCoro::Task<QJsonObject> saveContact(CapabilityContactSaveRequest request) = 0;
    virtual QCoro::Task<QJsonObject> prepareFileAccess(QString path) = 0;

    // Each iCloud command names its scope. In the implementation, every command here except the
    // listing runs at once on the calling thread.
    virtual QCoro::Task<QJsonObject> icloudRoot(CapabilityICloudScope scope) = 0;
    // Raced against a timer: a listing that outlasts it fails with a timeout.
    virtual QCoro::Task<QJsonObject> icloudList(std::optional<QString> relativePath, CapabilityICloudScope scope) = 0;
    virtual QCoro::Task<QJsonObject> icloudStat(std::optional<QString> relativePath, CapabilityICloudScope scope) = 0;
    virtual QCoro::Task<QJsonObject> icloudReadText(QString relativePath, CapabilityICloudScope scope) = 0;
    virtual QCoro::Task<QJsonObject> icloudWriteText(QString relativePath, QString text, bool overwrite,
                                                     CapabilityICloudScope scope)
        = 0;
    virtual QCoro::Task<QJsonObject> icloudMakeDirectory(QString relativePath, CapabilityICloudScope scope) = 0;
    virtual QCoro::Task<QJsonObject> icloudExport(QString relativePath, QString outputPath, CapabilityICloudScope scope)
        = 0;

    // The implementation adds the broker and bundle paths from its result head to the screenshot
    // record.
    virtual QCoro::Task<QJsonObject> captureScreenshot(QString outputPath) = 0;

    virtual QCoro::Task<QJsonObject> activeApp() = 0;
    virtual QCoro::Task<QJsonObject> focusedElement() = 0;
    virtual QCoro::Task<QJsonObject> activateApp(QString nameOrBundle) = 0;
    // Takes normalized coordinates as doubles, which the implementation forwards untouched to the
    // control operations.
    virtual QCoro::Task<QJsonObject> click(double normalizedX, double normalizedY, CapabilityMouseButton button) = 0;
    virtual QCoro::Task<QJsonObject> typeText(QString text) = 0;
    virtual QCoro::Task<QJsonObject> setFocusedValue(QString text) = 0;
    virtual QCoro::Task<QJsonObject> pressKey(QString key, QList<CapabilityKeyModifier> modifiers) = 0;

    // Messages and Mail commands. Each limit arrives as a 64-bit count the caller has already
    // checked, and the implementation runs all of these on the calling thread.
    virtual QCoro::Task<QJsonObject> listRecentChats(qint64 limit) = 0;
    virtual QCoro::Task<QJsonObject> sendMessage(QString phone, QString message) = 0;
    virtual QCoro::Task<QJsonObject> listMessages(CapabilityMailView view, qint64 limit) = 0;
    // Every identifying and filtering field of a follow-up check is optional; only the limit is
    // always given.
    virtual QCoro::Task<QJsonObject> checkFollowup(std::optional<QString> sourceId, std::optional<QString> messageId,
                                                   std::optional<QString> sender, std::optional<QString> subject,
                                                   std::optional<QString> sinceAt, qint64 limit)
        = 0;

    virtual QCoro::Task<QJsonObject> compose(CapabilityMediaComposeProfile profile,
                                             QList<CapabilityMediaComposeInput> inputs, QString outputPath,
                                             std::optional<double> imageDurationSeconds)
        = 0;
    // title is optional, and paperSize and landscape together fix the page; the implementation
    // renders through its placement.
    virtual QCoro::Task<QJsonObject> renderHTML(QString html, QString outputPath, std::optional<QString> title,
                                                CapabilityPDFPaperSize paperSize, bool landscape)
        = 0;
};

} // namespace vesk
