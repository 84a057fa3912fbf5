#include "VeskCapabilityBroker/BrokerSystemOperations.h"

#include "VeskCapabilityBroker/BrokerSettingsOpener.h"
#include "VeskShellCore/operations/VeskFullDiskAccessSupport.h"
#include "VeskShellCore/operations/VeskICloudCapabilitySupport.h"
#include "VeskShellCore/platform/ConsentPromptProvider.h"
#include "VeskShellCore/platform/PrivacyConsentLedger.h"
#include "VeskShellCore/platform/ScriptRunnerAutomationTarget.h"
#include "VeskShellCore/platform/X11DisplayServer.h"
#include "VeskShellCore/system/AccountHome.h"

namespace vesk {

namespace {

template <class Record>
QCoro::Task<QJsonObject> recordNow(Record record)
{
    co_return record.toJson();
}

BrokerPermissions::Collaborators permissionCollaborators(std::shared_ptr<PrivacyPlatform> privacy, const Bundle& bundle,
                                                         const QProcessEnvironment& environment)
{
    const ScriptRunnerConfiguration runner = ScriptRunnerConfiguration::fromEnvironment(environment);
    const std::shared_ptr<PrivacyConsentAuthority>& authority = privacy->authority();
    const VeskMailOperations mail(runner);
    BrokerPermissions::Collaborators collaborators;
    collaborators.mail = std::make_shared<VeskMailCapabilitySupport>(
        std::make_shared<ScriptRunnerAutomationTarget>(runner.runnerPath, runner.mailAppPath, CapabilityKind::mail,
                                                       authority),
        [mail] { mail.probeAccess(); });
    collaborators.messages
        = std::make_shared<VeskMessagesCapabilitySupport>(std::make_shared<ScriptRunnerAutomationTarget>(
            runner.runnerPath, runner.messagesAppPath, CapabilityKind::messages, authority));
    collaborators.fullDiskAccessStatus
        = [bundle] { return VeskFullDiskAccessSupport().status(bundle, accountHomeFolder()); };
    collaborators.iCloudStatus = [bundle] { return VeskICloudCapabilitySupport().configuredStatus(bundle); };
    collaborators.openURL = &BrokerSettingsOpener::open;
    collaborators.privacy = std::move(privacy);
    return collaborators;
}

} // namespace

BrokerSystemOperations::BrokerSystemOperations(QStringList arguments, Bundle bundle,
                                               const QProcessEnvironment& environment)
    : m_bundle(std::move(bundle)),
      m_authority(std::make_shared<PrivacyConsentAuthority>(
          std::make_shared<PrivacyConsentLedger>(PrivacyConsentLedger::defaultPath(environment)),
          std::make_shared<NoConsentPrompt>())),
      m_privacy(
          std::make_shared<PrivacyPlatform>(m_authority, PrivacyPlatform::systemProbes(m_authority, environment))),
      m_permissions(m_bundle, std::move(arguments), permissionCollaborators(m_privacy, m_bundle, environment)),
      m_capture(m_privacy->screenCaptureDisplayServer(std::make_shared<X11DisplayServer>(environment))),
      m_control(VeskNativeControlOperations::defaultPlatform(m_authority)),
      m_calendar(m_authority),
      m_todos(m_authority),
      m_contacts(m_authority),
      m_messages(ScriptRunnerConfiguration::fromEnvironment(environment)),
      m_mail(ScriptRunnerConfiguration::fromEnvironment(environment))
{}

QCoro::Task<CapabilityStatusReport> BrokerSystemOperations::capabilityReport()
{
    return m_permissions.capabilityReport();
}

QCoro::Task<CapabilityStatusReport> BrokerSystemOperations::requestCapability(CapabilityKind kind)
{
    return m_permissions.requestCapability(kind);
}

QCoro::Task<void> BrokerSystemOperations::ensureCapabilityGranted(CapabilityKind kind)
{
    return m_permissions.ensureCapabilityGranted(kind);
}

void BrokerSystemOperations::openSystemSettings(CapabilityKind kind)
{
    m_permissions.openSystemSettings(kind);
}

QCoro::Task<QJsonObject> BrokerSystemOperations::captureScreenshot(QString outputPath)
{
    const CapabilityResultHead head = m_permissions.paths();
    return recordObject(m_capture.captureScreenshot(outputPath, head.brokerPath, head.bundlePath));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::activeApp()
{
    return recordObject(m_control.activeApp());
}

QCoro::Task<QJsonObject> BrokerSystemOperations::focusedElement()
{
    return recordObject(m_control.focusedElement());
}

QCoro::Task<QJsonObject> BrokerSystemOperations::activateApp(QString nameOrBundle)
{
    return recordObject(m_control.activateApp(nameOrBundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::click(double normalizedX, double normalizedY,
                                                       CapabilityMouseButton button)
{
    return recordObject(m_control.click(normalizedX, normalizedY, button));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::typeText(QString text)
{
    return recordObject(m_control.typeText(text));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::pressKey(QString key, QList<CapabilityKeyModifier> modifiers)
{
    return recordObject(m_control.pressKey(key, modifiers));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::listCalendars()
{
    return recordObject(m_calendar.listCalendars(m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::listToday()
{
    return recordObject(m_calendar.listToday(m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::listForDate(QString date)
{
    return recordObject(m_calendar.listForDate(date, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::listCalendarToday(QString calendarName)
{
    return recordObject(m_calendar.listCalendarToday(calendarName, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::nextEvent()
{
    return recordObject(m_calendar.nextEvent(m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::snapshotEvents(QString startAt, QString endAt,
                                                                QStringList excludeCalendarIdentifiers,
                                                                QStringList excludeCalendarNames)
{
    return recordObject(
        m_calendar.snapshotEvents(startAt, endAt, excludeCalendarIdentifiers, excludeCalendarNames, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::createEvent(QString calendarName, QString title, QString startAt,
                                                             std::optional<QString> endAt, bool allDay,
                                                             std::optional<QString> location,
                                                             std::optional<QString> notes)
{
    return recordObject(m_calendar.createEvent(calendarName, title, startAt, endAt, allDay, location, notes, m_bundle));
}

QCoro::Task<QJsonObject>
BrokerSystemOperations::respondToInvite(QString response, std::optional<QString> eventIdentifier,
                                        std::optional<QString> sourceKey, std::optional<QString> title,
                                        std::optional<QString> startAt, std::optional<QString> proposedStartAt,
                                        std::optional<QString> proposedEndAt)
{
    return recordObject(m_calendar.respondToInvite(response, eventIdentifier, sourceKey, title, startAt,
                                                   proposedStartAt, proposedEndAt, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::todoList(CapabilityTodoView view)
{
    return recordNow(m_todos.list(view, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::todoStats()
{
    return recordNow(m_todos.stats(m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::todoAdd(QString title, std::optional<QString> notes,
                                                         std::optional<QString> due)
{
    return recordNow(m_todos.add(title, notes, due, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::todoComplete(QString id)
{
    return recordNow(m_todos.complete(id, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::todoReopen(QString id)
{
    return recordNow(m_todos.reopen(id, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::todoDelete(QString id)
{
    return recordNow(m_todos.deleteTodo(id, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::todoUpdate(QString id, std::optional<QString> title,
                                                            std::optional<QString> notes, std::optional<QString> due,
                                                            bool clearDue)
{
    return recordNow(m_todos.update(id, title, notes, due, clearDue, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::searchContacts(QString query)
{
    return recordObject(m_contacts.searchContacts(query, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::saveContact(CapabilityContactSaveRequest request)
{
    return recordObject(m_contacts.saveContact(request, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::listRecentChats(qint64 limit)
{
    return recordNow(m_messages.listRecentChats(limit, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::sendMessage(QString phone, QString message)
{
    return recordNow(m_messages.sendMessage(phone, message, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::listMessages(CapabilityMailView view, qint64 limit)
{
    return recordNow(m_mail.listMessages(view, limit, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::checkFollowup(std::optional<QString> sourceId,
                                                               std::optional<QString> messageId,
                                                               std::optional<QString> sender,
                                                               std::optional<QString> subject,
                                                               std::optional<QString> sinceAt, qint64 limit)
{
    return recordNow(m_mail.checkFollowup(sourceId, messageId, sender, subject, sinceAt, limit, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::compose(CapabilityMediaComposeProfile profile,
                                                         QList<CapabilityMediaComposeInput> inputs, QString outputPath,
                                                         std::optional<double> imageDurationSeconds)
{
    return recordObject(m_media.compose(profile, inputs, outputPath, imageDurationSeconds, m_bundle));
}

QCoro::Task<QJsonObject> BrokerSystemOperations::renderHTML(QString html, QString outputPath,
                                                            std::optional<QString> title,
                                                            CapabilityPDFPaperSize paperSize, bool landscape)
{
    return recordObject(m_pdf.renderHTML(html, outputPath, title, paperSize, landscape, m_bundle));
}

} // namespace vesk
