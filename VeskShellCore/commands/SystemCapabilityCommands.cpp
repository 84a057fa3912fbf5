#include "VeskShellCore/commands/SystemCapabilityCommands.h"

#include "VeskShellCore/base/ThreadHop.h"
#include "VeskShellCore/commands/TimedOperation.h"
#include "VeskShellCore/operations/RecordObject.h"
#include "VeskShellCore/platform/X11DisplayServer.h"
#include "VeskShellCore/system/AccountHome.h"

#include <QCoro/QCoroFuture>

namespace vesk {

namespace {

// Wraps the future from a cross-thread invocation in a task, so both placements return the same
// type.
QCoro::Task<QJsonObject> awaited(QFuture<QJsonObject> record)
{
    co_return co_await record;
}

} // namespace

// Runs the work inside the command call itself; nothing changes thread.
SystemCapabilityCommands::Placement SystemCapabilityCommands::onCallingThread()
{
    return [](Work work) { return work(); };
}

// Queues the work on the thread that owns context and awaits its future. The QPointer yields null
// once the context object is destroyed, instead of a dangling pointer.
SystemCapabilityCommands::Placement SystemCapabilityCommands::onThreadOf(QPointer<QObject> context)
{
    return [context](Work work) { return awaited(invokeOn(context.data(), std::move(work))); };
}

SystemCapabilityCommands::SystemCapabilityCommands(std::shared_ptr<PrivacyPlatform> privacy, Bundle bundle,
                                                   CapabilityResultHead head, const QProcessEnvironment& environment,
                                                   Placement placement, Log log, std::shared_ptr<Clock> clock)
    : m_bundle(std::move(bundle)),
      m_head(std::move(head)),
      m_placement(std::move(placement)),
      m_clock(std::move(clock)),
      m_calendar(std::make_shared<VeskCalendarOperations>(privacy->authority(), PersonalDataEnvironment::system(log))),
      m_contacts(
          std::make_shared<VeskContactsOperations>(privacy->authority(), VeskContactsOperations::defaultStore(log))),
      m_pdf(std::make_shared<VeskPDFOperations>()),
      m_icloud(std::make_shared<VeskICloudOperations>()),
      m_todos(privacy->authority(), PersonalDataEnvironment::system(log)),
      m_mail(ScriptRunnerConfiguration::fromEnvironment(environment)),
      m_messages(ScriptRunnerConfiguration::fromEnvironment(environment)),
      m_control(VeskNativeControlOperations::defaultPlatform(privacy->authority())),
      m_capture(privacy->screenCaptureDisplayServer(std::make_shared<X11DisplayServer>(environment)), log)
{}

QCoro::Task<QJsonObject> SystemCapabilityCommands::listCalendars()
{
    // The work holds its own copies of the calendar pointer and the bundle, so it owns what it
    // touches on whichever thread the placement runs it.
    return m_placement(
        [calendar = m_calendar, bundle = m_bundle] { return recordObject(calendar->listCalendars(bundle)); });
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::listToday()
{
    return m_placement(
        [calendar = m_calendar, bundle = m_bundle] { return recordObject(calendar->listToday(bundle)); });
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::listForDate(QString date)
{
    // The date string is copied into the work and forwarded as given, with no parsing here.
    return m_placement(
        [calendar = m_calendar, date, bundle = m_bundle] { return recordObject(calendar->listForDate(date, bundle)); });
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::listCalendarToday(QString calendarName)
{
    return m_placement([calendar = m_calendar, calendarName, bundle = m_bundle] {
        return recordObject(calendar->listCalendarToday(calendarName, bundle));
    });
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::nextEvent()
{
    return m_placement(
        [calendar = m_calendar, bundle = m_bundle] { return recordObject(calendar->nextEvent(bundle)); });
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::snapshotEvents(QString startAt, QString endAt,
                                                                  QStringList excludeCalendarIdentifiers,
                                                                  QStringList excludeCalendarNames)
{
    // All four arguments are copied into the work, because the placement may run it after this
    // frame has returned.
    return m_placement(
        [calendar = m_calendar, startAt, endAt, excludeCalendarIdentifiers, excludeCalendarNames, bundle = m_bundle] {
            return recordObject(
                calendar->snapshotEvents(startAt, endAt, excludeCalendarIdentifiers, excludeCalendarNames, bundle));
        });
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::createEvent(QString calendarName, QString title, QString startAt,
                                                               std::optional<QString> endAt, bool allDay,
                                                               std::optional<QString> location,
                                                               std::optional<QString> notes)
{
    return m_placement(
        [calendar = m_calendar, calendarName, title, startAt, endAt, allDay, location, notes, bundle = m_bundle] {
            return recordObject(
                calendar->createEvent(calendarName, title, startAt, endAt, allDay, location, notes, bundle));
        });
}

QCoro::Task<QJsonObject>
SystemCapabilityCommands::respondToInvite(QString response, std::optional<QString> eventIdentifier,
                                          std::optional<QString> sourceKey, std::optional<QString> title,
                                          std::optional<QString> startAt, std::optional<QString> proposedStartAt,
                                          std::optional<QString> proposedEndAt)
{
    // Every argument is captured by value, and each optional keeps its absence when copied.
    return m_placement([calendar = m_calendar, response, eventIdentifier, sourceKey, title, startAt, proposedStartAt,
                        proposedEndAt, bundle = m_bundle] {
        return recordObject(calendar->respondToInvite(response, eventIdentifier, sourceKey, title, startAt,
                                                      proposedStartAt, proposedEndAt, bundle));
    });
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::todoList(CapabilityTodoView view)
{
    return recordNow(m_todos.list(view, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::todoStats()
{
    return recordNow(m_todos.stats(m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::todoAdd(QString title, std::optional<QString> notes,
                                                           std::optional<QString> due)
{
    return recordNow(m_todos.add(title, notes, due, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::todoComplete(QString id)
{
    return recordNow(m_todos.complete(id, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::todoReopen(QString id)
{
    return recordNow(m_todos.reopen(id, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::todoDelete(QString id)
{
    return recordNow(m_todos.deleteTodo(id, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::todoUpdate(QString id, std::optional<QString> title,
                                                              std::optional<QString> notes, std::optional<QString> due,
                                                              bool clearDue)
{
    // clearDue is forwarded beside due as its own flag.
    return recordNow(m_todos.update(id, title, notes, due, clearDue, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::searchContacts(QString query)
{
    // Contacts work goes through the placement like calendar work.
    return m_placement([contacts = m_contacts, query, bundle = m_bundle] {
        return recordObject(contacts->searchContacts(query, bundle));
    });
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::saveContact(CapabilityContactSaveRequest request)
{
    // The whole save request is copied into the work along with the shared contacts pointer.
    return m_placement([contacts = m_contacts, request, bundle = m_bundle] {
        return recordObject(contacts->saveContact(request, bundle));
    });
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::prepareFileAccess(QString path)
{
    // The account home folder is looked up on every call and handed to the preparation along with
    // the path.
    return recordNow(m_fileAccess.prepare(path, m_bundle, accountHomeFolder()));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::icloudRoot(CapabilityICloudScope scope)
{
    // This and the other non-listing iCloud commands run synchronously through recordNow.
    return recordNow(m_icloud->rootResponse(scope, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::icloudList(std::optional<QString> relativePath,
                                                              CapabilityICloudScope scope)
{
    // The listing owns its own copies: it runs on a thread of its own, racing the timer.
    std::function<CapabilityICloudListResponse()> listing
        = [icloud = m_icloud, relativePath, scope, bundle = m_bundle] {
              return icloud->list(relativePath, scope, bundle);
          };
    // The eight-second limit is measured on the injected clock, not on wall time read here.
    return recordObject(runTimedOperation<CapabilityICloudListResponse>(
        m_clock, std::chrono::seconds(8),
        QStringLiteral("Listing this iCloud folder timed out. Try a smaller folder or a more specific path."),
        std::move(listing)));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::icloudStat(std::optional<QString> relativePath,
                                                              CapabilityICloudScope scope)
{
    return recordNow(m_icloud->stat(relativePath, scope, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::icloudReadText(QString relativePath, CapabilityICloudScope scope)
{
    return recordNow(m_icloud->readText(relativePath, scope, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::icloudWriteText(QString relativePath, QString text, bool overwrite,
                                                                   CapabilityICloudScope scope)
{
    return recordNow(m_icloud->writeText(relativePath, text, overwrite, scope, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::icloudMakeDirectory(QString relativePath,
                                                                       CapabilityICloudScope scope)
{
    return recordNow(m_icloud->makeDirectory(relativePath, scope, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::icloudExport(QString relativePath, QString outputPath,
                                                                CapabilityICloudScope scope)
{
    return recordNow(m_icloud->exportItem(relativePath, outputPath, scope, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::captureScreenshot(QString outputPath)
{
    // The broker and bundle paths come from the result head fixed at construction, not from the
    // call.
    return recordObject(m_capture.captureScreenshot(outputPath, m_head.brokerPath, m_head.bundlePath));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::activeApp()
{
    // Control commands call their operations directly and convert the result through recordObject,
    // without the placement.
    return recordObject(m_control.activeApp());
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::focusedElement()
{
    return recordObject(m_control.focusedElement());
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::activateApp(QString nameOrBundle)
{
    return recordObject(m_control.activateApp(nameOrBundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::click(double normalizedX, double normalizedY,
                                                         CapabilityMouseButton button)
{
    // The normalized coordinates go to the control operation unchanged; this layer does no
    // conversion to screen points.
    return recordObject(m_control.click(normalizedX, normalizedY, button));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::typeText(QString text)
{
    return recordObject(m_control.typeText(text));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::setFocusedValue(QString text)
{
    return recordObject(m_control.setFocusedValue(text));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::pressKey(QString key, QList<CapabilityKeyModifier> modifiers)
{
    return recordObject(m_control.pressKey(key, modifiers));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::listRecentChats(qint64 limit)
{
    // Messages and Mail run synchronously here, and their limits pass on as given.
    return recordNow(m_messages.listRecentChats(limit, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::sendMessage(QString phone, QString message)
{
    return recordNow(m_messages.sendMessage(phone, message, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::listMessages(CapabilityMailView view, qint64 limit)
{
    return recordNow(m_mail.listMessages(view, limit, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::checkFollowup(std::optional<QString> sourceId,
                                                                 std::optional<QString> messageId,
                                                                 std::optional<QString> sender,
                                                                 std::optional<QString> subject,
                                                                 std::optional<QString> sinceAt, qint64 limit)
{
    return recordNow(m_mail.checkFollowup(sourceId, messageId, sender, subject, sinceAt, limit, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::compose(CapabilityMediaComposeProfile profile,
                                                           QList<CapabilityMediaComposeInput> inputs,
                                                           QString outputPath,
                                                           std::optional<double> imageDurationSeconds)
{
    // Composition gets the bundle along with the profile, inputs and output path, and converts
    // through recordObject without the placement.
    return recordObject(m_media.compose(profile, inputs, outputPath, imageDurationSeconds, m_bundle));
}

QCoro::Task<QJsonObject> SystemCapabilityCommands::renderHTML(QString html, QString outputPath,
                                                              std::optional<QString> title,
                                                              CapabilityPDFPaperSize paperSize, bool landscape)
{
    // PDF rendering is the only work outside calendar and contacts sent through the placement; its
    // arguments and the shared pdf pointer are copied in.
    return m_placement([pdf = m_pdf, html, outputPath, title, paperSize, landscape, bundle = m_bundle] {
        return recordObject(pdf->renderHTML(html, outputPath, title, paperSize, landscape, bundle));
    });
}

} // namespace vesk
