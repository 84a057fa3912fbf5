#include "VeskCapabilityBroker/desktop/BrokerDesktopOperations.h"

#include "VeskShellCore/operations/RecordObject.h"
#include "VeskShellCore/platform/X11DisplayServer.h"

namespace vesk {

BrokerDesktopOperations::BrokerDesktopOperations(std::shared_ptr<PrivacyPlatform> privacy, Bundle bundle,
                                                 CapabilityResultHead head, const QProcessEnvironment& environment,
                                                 BrokerDesktop::Log log)
    : m_bundle(std::move(bundle)),
      m_head(std::move(head)),
      m_capture(privacy->screenCaptureDisplayServer(std::make_shared<X11DisplayServer>(environment)), log),
      m_control(VeskNativeControlOperations::defaultPlatform(privacy->authority())),
      m_calendar(privacy->authority(), PersonalDataEnvironment::system(log)),
      m_todos(privacy->authority(), PersonalDataEnvironment::system(log))
{}

QCoro::Task<QJsonObject> BrokerDesktopOperations::captureScreenshot(QString outputPath)
{
    return recordObject(m_capture.captureScreenshot(outputPath, m_head.brokerPath, m_head.bundlePath));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::activeApp()
{
    return recordObject(m_control.activeApp());
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::focusedElement()
{
    return recordObject(m_control.focusedElement());
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::activateApp(QString nameOrBundle)
{
    return recordObject(m_control.activateApp(nameOrBundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::click(double normalizedX, double normalizedY,
                                                        CapabilityMouseButton button)
{
    return recordObject(m_control.click(normalizedX, normalizedY, button));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::typeText(QString text)
{
    return recordObject(m_control.typeText(text));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::pressKey(QString key, QList<CapabilityKeyModifier> modifiers)
{
    return recordObject(m_control.pressKey(key, modifiers));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::listCalendars()
{
    return recordObject(m_calendar.listCalendars(m_bundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::listToday()
{
    return recordObject(m_calendar.listToday(m_bundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::listForDate(QString date)
{
    return recordObject(m_calendar.listForDate(date, m_bundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::listCalendarToday(QString calendarName)
{
    return recordObject(m_calendar.listCalendarToday(calendarName, m_bundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::nextEvent()
{
    return recordObject(m_calendar.nextEvent(m_bundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::snapshotEvents(QString startAt, QString endAt,
                                                                 QStringList excludeCalendarIdentifiers,
                                                                 QStringList excludeCalendarNames)
{
    return recordObject(
        m_calendar.snapshotEvents(startAt, endAt, excludeCalendarIdentifiers, excludeCalendarNames, m_bundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::createEvent(QString calendarName, QString title, QString startAt,
                                                              std::optional<QString> endAt, bool allDay,
                                                              std::optional<QString> location,
                                                              std::optional<QString> notes)
{
    return recordObject(m_calendar.createEvent(calendarName, title, startAt, endAt, allDay, location, notes, m_bundle));
}

QCoro::Task<QJsonObject>
BrokerDesktopOperations::respondToInvite(QString response, std::optional<QString> eventIdentifier,
                                         std::optional<QString> sourceKey, std::optional<QString> title,
                                         std::optional<QString> startAt, std::optional<QString> proposedStartAt,
                                         std::optional<QString> proposedEndAt)
{
    return recordObject(m_calendar.respondToInvite(response, eventIdentifier, sourceKey, title, startAt,
                                                   proposedStartAt, proposedEndAt, m_bundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::todoList(CapabilityTodoView view)
{
    return recordNow(m_todos.list(view, m_bundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::todoStats()
{
    return recordNow(m_todos.stats(m_bundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::todoAdd(QString title, std::optional<QString> notes,
                                                          std::optional<QString> due)
{
    return recordNow(m_todos.add(title, notes, due, m_bundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::todoComplete(QString id)
{
    return recordNow(m_todos.complete(id, m_bundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::todoReopen(QString id)
{
    return recordNow(m_todos.reopen(id, m_bundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::todoDelete(QString id)
{
    return recordNow(m_todos.deleteTodo(id, m_bundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::todoUpdate(QString id, std::optional<QString> title,
                                                             std::optional<QString> notes, std::optional<QString> due,
                                                             bool clearDue)
{
    return recordNow(m_todos.update(id, title, notes, due, clearDue, m_bundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::compose(CapabilityMediaComposeProfile profile,
                                                          QList<CapabilityMediaComposeInput> inputs, QString outputPath,
                                                          std::optional<double> imageDurationSeconds)
{
    return recordObject(m_media.compose(profile, inputs, outputPath, imageDurationSeconds, m_bundle));
}

QCoro::Task<QJsonObject> BrokerDesktopOperations::renderHTML(QString html, QString outputPath,
                                                             std::optional<QString> title,
                                                             CapabilityPDFPaperSize paperSize, bool landscape)
{
    return recordObject(m_pdf.renderHTML(html, outputPath, title, paperSize, landscape, m_bundle));
}

} // namespace vesk
