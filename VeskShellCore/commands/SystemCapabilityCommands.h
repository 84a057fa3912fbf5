#pragma once

#include "VeskShellCore/base/Clock.h"
#include "VeskShellCore/commands/CapabilityCommands.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"
#include "VeskShellCore/operations/CapabilityScreenCaptureSupport.h"
#include "VeskShellCore/operations/VeskCalendarOperations.h"
#include "VeskShellCore/operations/VeskContactsOperations.h"
#include "VeskShellCore/operations/VeskFileAccessSupport.h"
#include "VeskShellCore/operations/VeskICloudOperations.h"
#include "VeskShellCore/operations/VeskMailOperations.h"
#include "VeskShellCore/operations/VeskMediaOperations.h"
#include "VeskShellCore/operations/VeskMessagesOperations.h"
#include "VeskShellCore/operations/VeskNativeControlOperations.h"
#include "VeskShellCore/operations/VeskPDFOperations.h"
#include "VeskShellCore/operations/VeskTodoOperations.h"
#include "VeskShellCore/platform/PrivacyPlatform.h"
#include "VeskShellCore/system/Bundle.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>

#include <functional>
#include <memory>

namespace vesk {

// The capability commands on this machine's operations. Calendar, Contacts and PDF work runs
// where the placement puts it: on the thread of the consent authority, which asks there, and
// of the browser engine. Todos, Mail, Messages, local files and iCloud Drive hold the calling
// thread, except the iCloud listing, which runs on a thread of its own racing an 8 s timer;
// capture, media and desktop control run on threads of their own.
class SystemCapabilityCommands final : public CapabilityCommands {
public:
    using Log = std::function<void(const QString& message)>;
    using Work = std::function<QCoro::Task<QJsonObject>()>;
    // Starts `work` where it must run and hands back its record.
    using Placement = std::function<QCoro::Task<QJsonObject>(Work work)>;

    // Work started on the calling thread, for a program whose only thread holds the consent
    // authority and the browser engine.
    static Placement onCallingThread();
    // Work started on a later turn of `context`'s thread and awaited from the calling one.
    static Placement onThreadOf(QPointer<QObject> context);

    // `head` is what a screenshot reports as its program and bundle; everything the commands
    // log goes to `log`.
    SystemCapabilityCommands(std::shared_ptr<PrivacyPlatform> privacy, Bundle bundle, CapabilityResultHead head,
                             const QProcessEnvironment& environment, Placement placement,
                             Log log = &ShellDebugLogger::log,
                             std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());

    QCoro::Task<QJsonObject> listCalendars() override;
    QCoro::Task<QJsonObject> listToday() override;
    QCoro::Task<QJsonObject> listForDate(QString date) override;
    QCoro::Task<QJsonObject> listCalendarToday(QString calendarName) override;
    QCoro::Task<QJsonObject> nextEvent() override;
    QCoro::Task<QJsonObject> snapshotEvents(QString startAt, QString endAt, QStringList excludeCalendarIdentifiers,
                                            QStringList excludeCalendarNames) override;
    QCoro::Task<QJsonObject> createEvent(QString calendarName, QString title, QString startAt,
                                         std::optional<QString> endAt, bool allDay, std::optional<QString> location,
                                         std::optional<QString> notes) override;
    QCoro::Task<QJsonObject> respondToInvite(QString response, std::optional<QString> eventIdentifier,
                                             std::optional<QString> sourceKey, std::optional<QString> title,
                                             std::optional<QString> startAt, std::optional<QString> proposedStartAt,
                                             std::optional<QString> proposedEndAt) override;
    QCoro::Task<QJsonObject> todoList(CapabilityTodoView view) override;
    QCoro::Task<QJsonObject> todoStats() override;
    QCoro::Task<QJsonObject> todoAdd(QString title, std::optional<QString> notes, std::optional<QString> due) override;
    QCoro::Task<QJsonObject> todoComplete(QString id) override;
    QCoro::Task<QJsonObject> todoReopen(QString id) override;
    QCoro::Task<QJsonObject> todoDelete(QString id) override;
    QCoro::Task<QJsonObject> todoUpdate(QString id, std::optional<QString> title, std::optional<QString> notes,
                                        std::optional<QString> due, bool clearDue) override;
    QCoro::Task<QJsonObject> searchContacts(QString query) override;
    QCoro::Task<QJsonObject> saveContact(CapabilityContactSaveRequest request) override;
    QCoro::Task<QJsonObject> prepareFileAccess(QString path) override;
    QCoro::Task<QJsonObject> icloudRoot(CapabilityICloudScope scope) override;
    QCoro::Task<QJsonObject> icloudList(std::optional<QString> relativePath, CapabilityICloudScope scope) override;
    QCoro::Task<QJsonObject> icloudStat(std::optional<QString> relativePath, CapabilityICloudScope scope) override;
    QCoro::Task<QJsonObject> icloudReadText(QString relativePath, CapabilityICloudScope scope) override;
    QCoro::Task<QJsonObject> icloudWriteText(QString relativePath, QString text, bool overwrite,
                                             CapabilityICloudScope scope) override;
    QCoro::Task<QJsonObject> icloudMakeDirectory(QString relativePath, CapabilityICloudScope scope) override;
    QCoro::Task<QJsonObject> icloudExport(QString relativePath, QString outputPath,
                                          CapabilityICloudScope scope) override;
    QCoro::Task<QJsonObject> captureScreenshot(QString outputPath) override;
    QCoro::Task<QJsonObject> activeApp() override;
    QCoro::Task<QJsonObject> focusedElement() override;
    QCoro::Task<QJsonObject> activateApp(QString nameOrBundle) override;
    QCoro::Task<QJsonObject> click(double normalizedX, double normalizedY, CapabilityMouseButton button) override;
    QCoro::Task<QJsonObject> typeText(QString text) override;
    QCoro::Task<QJsonObject> setFocusedValue(QString text) override;
    QCoro::Task<QJsonObject> pressKey(QString key, QList<CapabilityKeyModifier> modifiers) override;
    QCoro::Task<QJsonObject> listRecentChats(qint64 limit) override;
    QCoro::Task<QJsonObject> sendMessage(QString phone, QString message) override;
    QCoro::Task<QJsonObject> listMessages(CapabilityMailView view, qint64 limit) override;
    QCoro::Task<QJsonObject> checkFollowup(std::optional<QString> sourceId, std::optional<QString> messageId,
                                           std::optional<QString> sender, std::optional<QString> subject,
                                           std::optional<QString> sinceAt, qint64 limit) override;
    QCoro::Task<QJsonObject> compose(CapabilityMediaComposeProfile profile, QList<CapabilityMediaComposeInput> inputs,
                                     QString outputPath, std::optional<double> imageDurationSeconds) override;
    QCoro::Task<QJsonObject> renderHTML(QString html, QString outputPath, std::optional<QString> title,
                                        CapabilityPDFPaperSize paperSize, bool landscape) override;

private:
    Bundle m_bundle;
    CapabilityResultHead m_head;
    Placement m_placement;
    std::shared_ptr<Clock> m_clock;
    // Shared with the work placed elsewhere, which copies what it uses.
    std::shared_ptr<const VeskCalendarOperations> m_calendar;
    std::shared_ptr<const VeskContactsOperations> m_contacts;
    std::shared_ptr<const VeskPDFOperations> m_pdf;
    std::shared_ptr<const VeskICloudOperations> m_icloud;
    VeskFileAccessSupport m_fileAccess;
    VeskTodoOperations m_todos;
    VeskMailOperations m_mail;
    VeskMessagesOperations m_messages;
    VeskNativeControlOperations m_control;
    VeskMediaOperations m_media;
    CapabilityScreenCaptureSupport m_capture;
};

} // namespace vesk
