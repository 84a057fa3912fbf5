#pragma once

#include "VeskCapabilityBroker/BrokerDesktop.h"
#include "VeskShellCore/operations/CapabilityScreenCaptureSupport.h"
#include "VeskShellCore/operations/VeskCalendarOperations.h"
#include "VeskShellCore/operations/VeskMediaOperations.h"
#include "VeskShellCore/operations/VeskNativeControlOperations.h"
#include "VeskShellCore/operations/VeskPDFOperations.h"
#include "VeskShellCore/operations/VeskTodoOperations.h"

namespace vesk {

// The desktop commands on this machine: the shared operations with the broker's bundle and
// consent authority, on the thread that creates them (the main thread, after the application
// object).
class BrokerDesktopOperations final : public BrokerDesktopCommands {
public:
    BrokerDesktopOperations(std::shared_ptr<PrivacyPlatform> privacy, Bundle bundle, CapabilityResultHead head,
                            const QProcessEnvironment& environment, BrokerDesktop::Log log);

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

    QCoro::Task<QJsonObject> compose(CapabilityMediaComposeProfile profile, QList<CapabilityMediaComposeInput> inputs,
                                     QString outputPath, std::optional<double> imageDurationSeconds) override;
    QCoro::Task<QJsonObject> renderHTML(QString html, QString outputPath, std::optional<QString> title,
                                        CapabilityPDFPaperSize paperSize, bool landscape) override;

private:
    Bundle m_bundle;
    CapabilityResultHead m_head;
    CapabilityScreenCaptureSupport m_capture;
    VeskNativeControlOperations m_control;
    VeskCalendarOperations m_calendar;
    VeskTodoOperations m_todos;
    VeskMediaOperations m_media;
    VeskPDFOperations m_pdf;
};

} // namespace vesk
