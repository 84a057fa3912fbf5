/*
 * Declares an abstract interface of coroutine operations. Each pure virtual method starts one
 * desktop operation and returns a QCoro::Task that resolves to a JSON object, so a caller
 * co_awaits the task to get the result record. The interface holds no state and sets no call
 * order; an implementation decides both.
 */
#pragma once

#include "VeskShellCore/capability/CapabilityControlRecords.h"
#include "VeskShellCore/capability/CapabilityMediaRecords.h"
#include "VeskShellCore/capability/CapabilityTodoRecords.h"
#include "VeskShellCore/capability/CapabilityVocabulary.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The broker commands whose operations run on the desktop's libraries: screen capture, native
// control, calendars, todos, media and PDF. Each returns its operation's result record as a
// JSON object; the arguments arrive checked and with their defaults applied.
class BrokerDesktopCommands {
public:
    // The virtual destructor lets an implementation be destroyed through a pointer to this
    // interface.
    virtual ~BrokerDesktopCommands() = default;

    // Arguments are taken by value, so a coroutine implementation keeps its own copies across its
    // suspensions instead of referring to the caller's strings.
    virtual QCoro::Task<QJsonObject> captureScreenshot(QString outputPath) = 0;

    virtual QCoro::Task<QJsonObject> activeApp() = 0;
    virtual QCoro::Task<QJsonObject> focusedElement() = 0;
    virtual QCoro::Task<QJsonObject> activateApp(QString nameOrBundle) = 0;
    virtual QCoro::Task<QJsonObject> click(double normalizedX, double normalizedY, CapabilityMouseButton button) = 0;
    virtual QCoro::Task<QJsonObject> typeText(QString text) = 0;
    virtual QCoro::Task<QJsonObject> pressKey(QString key, QList<CapabilityKeyModifier> modifiers) = 0;

    virtual QCoro::Task<QJsonObject> listCalendars() = 0;
    virtual QCoro::Task<QJsonObject> listToday() = 0;
    virtual QCoro::Task<QJsonObject> listForDate(QString date) = 0;
    virtual QCoro::Task<QJsonObject> listCalendarToday(QString calendarName) = 0;
    virtual QCoro::Task<QJsonObject> nextEvent() = 0;
    // Calendars are excluded through two separate lists, one by identifier and one by name.
    virtual QCoro::Task<QJsonObject> snapshotEvents(QString startAt, QString endAt,
                                                    QStringList excludeCalendarIdentifiers,
                                                    QStringList excludeCalendarNames)
        = 0;
    // Only endAt, location and notes may be absent; the calendar name, title, start and the
    // all-day flag are always given.
    virtual QCoro::Task<QJsonObject> createEvent(QString calendarName, QString title, QString startAt,
                                                 std::optional<QString> endAt, bool allDay,
                                                 std::optional<QString> location, std::optional<QString> notes)
        = 0;
    // Every argument except response is optional, so the invite is described by whichever of the
    // identifier, source key, title and start the caller has.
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
    // clearDue is a flag separate from the optional due, because an absent due cannot also express
    // removing the date.
    virtual QCoro::Task<QJsonObject> todoUpdate(QString id, std::optional<QString> title, std::optional<QString> notes,
                                                std::optional<QString> due, bool clearDue)
        = 0;

    // The inputs list arrives by value and can be moved in; the image duration may be absent.
    virtual QCoro::Task<QJsonObject> compose(CapabilityMediaComposeProfile profile,
                                             QList<CapabilityMediaComposeInput> inputs, QString outputPath,
                                             std::optional<double> imageDurationSeconds)
        = 0;
    // paperSize and landscape are plain values, not optionals, so defaults are chosen before the
    // call; the dispatch in this program picks letter and false.
    virtual QCoro::Task<QJsonObject> renderHTML(QString html, QString outputPath, std::optional<QString> title,
                                                CapabilityPDFPaperSize paperSize, bool landscape)
        = 0;
};

} // namespace vesk
