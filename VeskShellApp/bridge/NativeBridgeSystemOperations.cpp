#include "VeskShellApp/bridge/NativeBridgeSystemOperations.h"

#include "VeskShellApp/bridge/NativeBridgeTimedOperation.h"
#include "VeskShellCore/base/ThreadHop.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"
#include "VeskShellCore/operations/RecordObject.h"
#include "VeskShellCore/platform/X11DisplayServer.h"
#include "VeskShellCore/system/AccountHome.h"

#include <QCoro/QCoroFuture>

namespace vesk {

NativeBridgeSystemOperations::NativeBridgeSystemOperations(std::shared_ptr<PrivacyPlatform> privacy,
                                                           QPointer<QObject> guiContext, Bundle bundle,
                                                           const QProcessEnvironment& environment)
    : m_privacy(std::move(privacy)),
      m_guiContext(std::move(guiContext)),
      m_bundle(std::move(bundle)),
      m_clock(std::make_shared<SystemClock>()),
      m_calendar(std::make_shared<VeskCalendarOperations>(m_privacy->authority())),
      m_contacts(std::make_shared<VeskContactsOperations>(m_privacy->authority())),
      m_icloud(std::make_shared<VeskICloudOperations>()),
      m_todos(m_privacy->authority()),
      m_mail(ScriptRunnerConfiguration::fromEnvironment(environment)),
      m_messages(ScriptRunnerConfiguration::fromEnvironment(environment)),
      m_control(VeskNativeControlOperations::defaultPlatform(m_privacy->authority())),
      m_pdf(std::make_shared<VeskPDFOperations>()),
      m_capture(m_privacy->screenCaptureDisplayServer(std::make_shared<X11DisplayServer>(environment)))
{}

// `invokeOn` runs `call` on the thread that owns `m_guiContext`, and this coroutine resumes with
// the record once the call's task has finished. Only the record's JSON form leaves the function.
template <class Call>
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::onGuiThread(Call call)
{
    // Kept as a named local so the awaited value outlives the suspension at the next line.
    auto record = invokeOn(m_guiContext.data(), std::move(call));
    const auto result = co_await record;
    co_return result.toJson();
}

// The lambda captures copies of the shared pointer and the bundle rather than `this`, so the work
// on the GUI thread holds its own reference and reads no member of this object.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::listCalendars()
{
    return onGuiThread([calendar = m_calendar, bundle = m_bundle] { return calendar->listCalendars(bundle); });
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::listToday()
{
    return onGuiThread([calendar = m_calendar, bundle = m_bundle] { return calendar->listToday(bundle); });
}

// The date string goes through unparsed; any checking of its format is left to the calendar
// operations.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::listForDate(QString date)
{
    return onGuiThread(
        [calendar = m_calendar, date, bundle = m_bundle] { return calendar->listForDate(date, bundle); });
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::listCalendarToday(QString calendarName)
{
    return onGuiThread([calendar = m_calendar, calendarName, bundle = m_bundle] {
        return calendar->listCalendarToday(calendarName, bundle);
    });
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::nextEvent()
{
    return onGuiThread([calendar = m_calendar, bundle = m_bundle] { return calendar->nextEvent(bundle); });
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::snapshotEvents(QString startAt, QString endAt,
                                                                      QStringList excludeCalendarIdentifiers,
                                                                      QStringList excludeCalendarNames)
{
    return onGuiThread(
        [calendar = m_calendar, startAt, endAt, excludeCalendarIdentifiers, excludeCalendarNames, bundle = m_bundle] {
            return calendar->snapshotEvents(startAt, endAt, excludeCalendarIdentifiers, excludeCalendarNames, bundle);
        });
}

// Optional fields are passed through as optionals, so an absent end, location or notes stays
// absent rather than becoming an empty string.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::createEvent(QString calendarName, QString title, QString startAt,
                                                                   std::optional<QString> endAt, bool allDay,
                                                                   std::optional<QString> location,
                                                                   std::optional<QString> notes)
{
    return onGuiThread(
        [calendar = m_calendar, calendarName, title, startAt, endAt, allDay, location, notes, bundle = m_bundle] {
            return calendar->createEvent(calendarName, title, startAt, endAt, allDay, location, notes, bundle);
        });
}

// Each optional identifier and time is forwarded unchanged, and the calendar operations decide
// which of them are enough to find the invite.
QCoro::Task<QJsonObject>
NativeBridgeSystemOperations::respondToInvite(QString response, std::optional<QString> eventIdentifier,
                                              std::optional<QString> sourceKey, std::optional<QString> title,
                                              std::optional<QString> startAt, std::optional<QString> proposedStartAt,
                                              std::optional<QString> proposedEndAt)
{
    return onGuiThread([calendar = m_calendar, response, eventIdentifier, sourceKey, title, startAt, proposedStartAt,
                        proposedEndAt, bundle = m_bundle] {
        return calendar->respondToInvite(response, eventIdentifier, sourceKey, title, startAt, proposedStartAt,
                                         proposedEndAt, bundle);
    });
}

// `m_todos.list` is evaluated as the argument, so it runs to completion on the calling thread
// before `recordNow` wraps its result. The bridge's thread is blocked for that time.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::todoList(CapabilityTodoView view)
{
    return recordNow(m_todos.list(view, m_bundle));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::todoStats()
{
    return recordNow(m_todos.stats(m_bundle));
}

// Notes and due date stay optional all the way down. An unset due date is distinct from an empty
// one.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::todoAdd(QString title, std::optional<QString> notes,
                                                               std::optional<QString> due)
{
    return recordNow(m_todos.add(title, notes, due, m_bundle));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::todoComplete(QString id)
{
    return recordNow(m_todos.complete(id, m_bundle));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::todoReopen(QString id)
{
    return recordNow(m_todos.reopen(id, m_bundle));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::todoDelete(QString id)
{
    return recordNow(m_todos.deleteTodo(id, m_bundle));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::todoUpdate(QString id, std::optional<QString> title,
                                                                  std::optional<QString> notes,
                                                                  std::optional<QString> due, bool clearDue)
{
    return recordNow(m_todos.update(id, title, notes, due, clearDue, m_bundle));
}

// Contacts work runs on the GUI thread like Calendar, with the query copied into the lambda.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::contactsSearch(QString query)
{
    return onGuiThread(
        [contacts = m_contacts, query, bundle = m_bundle] { return contacts->searchContacts(query, bundle); });
}

// The whole save request is copied into the lambda, so the caller's request can go away while the
// GUI thread works on it.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::contactsSave(CapabilityContactSaveRequest request)
{
    return onGuiThread(
        [contacts = m_contacts, request, bundle = m_bundle] { return contacts->saveContact(request, bundle); });
}

// The account's home folder is looked up again on each call and handed to the preparation along
// with the bundle. The call blocks the bridge's thread.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::prepareFileAccess(QString path)
{
    return recordNow(m_fileAccess.prepare(path, m_bundle, accountHomeFolder()));
}

// Runs on the calling thread, unlike the listing below.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::icloudRoot(CapabilityICloudScope scope)
{
    return recordNow(m_icloud->rootResponse(scope, m_bundle));
}

// Only the listing gets a time limit. The other iCloud calls in this file run on the calling
// thread with no bound.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::icloudList(std::optional<QString> relativePath,
                                                                  CapabilityICloudScope scope)
{
    // The listing owns its own copies: it runs on a thread of its own, racing the timer.
    std::function<CapabilityICloudListResponse()> listing
        = [icloud = m_icloud, relativePath, scope, bundle = m_bundle] {
              return icloud->list(relativePath, scope, bundle);
          };
    // The 8 second limit is measured with `m_clock`, and the message string is what the caller
    // sees when the listing loses the race.
    return recordObject(runTimedOperation<CapabilityICloudListResponse>(
        m_clock, std::chrono::seconds(8),
        QStringLiteral("Listing this iCloud folder timed out. Try a smaller folder or a more specific path."),
        std::move(listing)));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::icloudStat(std::optional<QString> relativePath,
                                                                  CapabilityICloudScope scope)
{
    return recordNow(m_icloud->stat(relativePath, scope, m_bundle));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::icloudReadText(QString relativePath, CapabilityICloudScope scope)
{
    return recordNow(m_icloud->readText(relativePath, scope, m_bundle));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::icloudWriteText(QString relativePath, QString text,
                                                                       bool overwrite, CapabilityICloudScope scope)
{
    return recordNow(m_icloud->writeText(relativePath, text, overwrite, scope, m_bundle));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::icloudMakeDirectory(QString relativePath,
                                                                           CapabilityICloudScope scope)
{
    return recordNow(m_icloud->makeDirectory(relativePath, scope, m_bundle));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::icloudExport(QString relativePath, QString outputPath,
                                                                    CapabilityICloudScope scope)
{
    return recordNow(m_icloud->exportItem(relativePath, outputPath, scope, m_bundle));
}

// The result head is built from the bundle only to take its broker and bundle paths, which the
// capture support needs alongside the output path.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::screenshot(QString outputPath)
{
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(m_bundle);
    return recordObject(m_capture.captureScreenshot(outputPath, head.brokerPath, head.bundlePath));
}

// The control calls return something `recordObject` can await, so no GUI-thread hop is made here.
// Each one is a single forwarding call.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::activeApp()
{
    return recordObject(m_control.activeApp());
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::focusedElement()
{
    return recordObject(m_control.focusedElement());
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::activateApp(QString app)
{
    return recordObject(m_control.activateApp(app));
}

// The coordinates are passed as normalised values; any mapping to pixels is left to `m_control`.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::click(double normalizedX, double normalizedY,
                                                             CapabilityMouseButton button)
{
    return recordObject(m_control.click(normalizedX, normalizedY, button));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::typeText(QString text)
{
    return recordObject(m_control.typeText(text));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::setFocusedValue(QString text)
{
    return recordObject(m_control.setFocusedValue(text));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::pressKey(QString key, QList<CapabilityKeyModifier> modifiers)
{
    return recordObject(m_control.pressKey(key, modifiers));
}

// The limit goes through as given, with no clamping in this layer.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::messagesListChats(qint64 limit)
{
    return recordNow(m_messages.listRecentChats(limit, m_bundle));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::messagesSend(QString phone, QString message)
{
    return recordNow(m_messages.sendMessage(phone, message, m_bundle));
}

// `view` picks which messages are listed. Like Messages, this blocks the calling thread.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::mailListMessages(CapabilityMailView view, qint64 limit)
{
    return recordNow(m_mail.listMessages(view, limit, m_bundle));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::mailCheckFollowup(std::optional<QString> sourceId,
                                                                         std::optional<QString> messageId,
                                                                         std::optional<QString> sender,
                                                                         std::optional<QString> subject,
                                                                         std::optional<QString> sinceAt, qint64 limit)
{
    return recordNow(m_mail.checkFollowup(sourceId, messageId, sender, subject, sinceAt, limit, m_bundle));
}

// `m_media` is the one operations object here that is neither built from the privacy platform nor
// configured from the environment.
QCoro::Task<QJsonObject> NativeBridgeSystemOperations::mediaCompose(CapabilityMediaComposeProfile profile,
                                                                    QList<CapabilityMediaComposeInput> inputs,
                                                                    QString outputPath,
                                                                    std::optional<double> imageDurationSeconds)
{
    return recordObject(m_media.compose(profile, inputs, outputPath, imageDurationSeconds, m_bundle));
}

QCoro::Task<QJsonObject> NativeBridgeSystemOperations::pdfRenderHtml(QString html, QString outputPath,
                                                                     std::optional<QString> title,
                                                                     CapabilityPDFPaperSize paperSize, bool landscape)
{
    // PDF rendering is sent to the GUI thread with all its arguments copied in, as the calendar
    // calls are.
    return onGuiThread([pdf = m_pdf, html, outputPath, title, paperSize, landscape, bundle = m_bundle] {
        return pdf->renderHTML(html, outputPath, title, paperSize, landscape, bundle);
    });
}

} // namespace vesk
