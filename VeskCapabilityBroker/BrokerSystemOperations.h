#pragma once

#include "VeskCapabilityBroker/BrokerOperations.h"
#include "VeskCapabilityBroker/BrokerPermissions.h"
#include "VeskShellCore/operations/CapabilityScreenCaptureSupport.h"
#include "VeskShellCore/operations/VeskCalendarOperations.h"
#include "VeskShellCore/operations/VeskContactsOperations.h"
#include "VeskShellCore/operations/VeskMailOperations.h"
#include "VeskShellCore/operations/VeskMediaOperations.h"
#include "VeskShellCore/operations/VeskMessagesOperations.h"
#include "VeskShellCore/operations/VeskNativeControlOperations.h"
#include "VeskShellCore/operations/VeskPDFOperations.h"
#include "VeskShellCore/operations/VeskTodoOperations.h"
#include "VeskShellCore/platform/PrivacyConsentAuthority.h"
#include "VeskShellCore/system/Bundle.h"

#include <QProcessEnvironment>

#include <memory>

namespace vesk {

// The broker's commands on this machine: the shared operations with this program's bundle,
// under a consent authority that never shows a question (the helper has no window), on the
// thread that creates it (the main thread, after the application object).
class BrokerSystemOperations final : public BrokerOperations {
public:
    // `arguments` are the program's, its path first.
    explicit BrokerSystemOperations(QStringList arguments, Bundle bundle = Bundle::main(),
                                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    QCoro::Task<CapabilityStatusReport> capabilityReport() override;
    QCoro::Task<CapabilityStatusReport> requestCapability(CapabilityKind kind) override;
    QCoro::Task<void> ensureCapabilityGranted(CapabilityKind kind) override;
    void openSystemSettings(CapabilityKind kind) override;
    QCoro::Task<QJsonObject> captureScreenshot(QString outputPath) override;

    QCoro::Task<QJsonObject> activeApp() override;
    QCoro::Task<QJsonObject> focusedElement() override;
    QCoro::Task<QJsonObject> activateApp(QString nameOrBundle) override;
    QCoro::Task<QJsonObject> click(double normalizedX, double normalizedY, CapabilityMouseButton button) override;
    QCoro::Task<QJsonObject> typeText(QString text) override;
    QCoro::Task<QJsonObject> pressKey(QString key, QList<CapabilityKeyModifier> modifiers) override;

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
    std::shared_ptr<PrivacyConsentAuthority> m_authority;
    std::shared_ptr<PrivacyPlatform> m_privacy;
    BrokerPermissions m_permissions;
    CapabilityScreenCaptureSupport m_capture;
    VeskNativeControlOperations m_control;
    VeskCalendarOperations m_calendar;
    VeskTodoOperations m_todos;
    VeskContactsOperations m_contacts;
    VeskMessagesOperations m_messages;
    VeskMailOperations m_mail;
    VeskMediaOperations m_media;
    VeskPDFOperations m_pdf;
};

} // namespace vesk
