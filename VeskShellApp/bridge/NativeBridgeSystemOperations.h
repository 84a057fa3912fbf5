/*
 * Declares the machine-backed implementation of the bridge's operation interface: every action
 * returns a task of a JSON object. The constructor takes the privacy platform, the object whose
 * thread counts as the GUI thread, the bundle used to label results, and the environment that
 * configures Mail, Messages and screen capture. The privacy platform is consulted while later
 * members are built, which fixes where it must sit among the fields below.
 */
#pragma once

#include "VeskShellApp/bridge/NativeBridgeOperations.h"
#include "VeskShellCore/base/Clock.h"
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

#include <QPointer>
#include <QProcessEnvironment>

#include <memory>

namespace vesk {

// The bridge's actions on this machine's operations. Calendar and PDF work runs on the GUI
// thread (where the consent authority asks and the browser engine lives) and is awaited; todos,
// Mail and Messages block the bridge's thread; capture, media and desktop control run on
// threads of their own; Contacts runs on the GUI thread too (where its question is asked), an
// iCloud Drive listing races an 8 s timer, and the other iCloud and local-file actions block
// the bridge's thread.
class NativeBridgeSystemOperations final : public NativeBridgeOperations {
public:
    // The bundle and environment default to the running application's own; the privacy platform
    // must be non-null, since the constructor calls through it at once.
    NativeBridgeSystemOperations(std::shared_ptr<PrivacyPlatform> privacy, QPointer<QObject> guiContext,
                                 Bundle bundle = Bundle::main(),
                                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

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
    // Only `response` is required; the optional identifiers are alternative ways of naming the
    // invite.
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
    // `clearDue` is a separate flag because an absent `due` already means "unchanged".
    QCoro::Task<QJsonObject> todoUpdate(QString id, std::optional<QString> title, std::optional<QString> notes,
                                        std::optional<QString> due, bool clearDue) override;
    QCoro::Task<QJsonObject> contactsSearch(QString query) override;
    QCoro::Task<QJsonObject> contactsSave(CapabilityContactSaveRequest request) override;
    // Resolves the path against the account's home folder, looked up on each call.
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
    QCoro::Task<QJsonObject> screenshot(QString outputPath) override;
    QCoro::Task<QJsonObject> activeApp() override;
    QCoro::Task<QJsonObject> focusedElement() override;
    QCoro::Task<QJsonObject> activateApp(QString app) override;
    // Coordinates are normalised values rather than pixels.
    QCoro::Task<QJsonObject> click(double normalizedX, double normalizedY, CapabilityMouseButton button) override;
    QCoro::Task<QJsonObject> typeText(QString text) override;
    QCoro::Task<QJsonObject> setFocusedValue(QString text) override;
    QCoro::Task<QJsonObject> pressKey(QString key, QList<CapabilityKeyModifier> modifiers) override;
    // The limit is a 64-bit count forwarded without a range check here.
    QCoro::Task<QJsonObject> messagesListChats(qint64 limit) override;
    QCoro::Task<QJsonObject> messagesSend(QString phone, QString message) override;
    QCoro::Task<QJsonObject> mailListMessages(CapabilityMailView view, qint64 limit) override;
    QCoro::Task<QJsonObject> mailCheckFollowup(std::optional<QString> sourceId, std::optional<QString> messageId,
                                               std::optional<QString> sender, std::optional<QString> subject,
                                               std::optional<QString> sinceAt, qint64 limit) override;
    QCoro::Task<QJsonObject> mediaCompose(CapabilityMediaComposeProfile profile,
                                          QList<CapabilityMediaComposeInput> inputs, QString outputPath,
                                          std::optional<double> imageDurationSeconds) override;
    QCoro::Task<QJsonObject> pdfRenderHtml(QString html, QString outputPath, std::optional<QString> title,
                                           CapabilityPDFPaperSize paperSize, bool landscape) override;

private:
    // Runs `call` (returning a task of a record) on the GUI thread and awaits its record.
    template <class Call>
    QCoro::Task<QJsonObject> onGuiThread(Call call);

    std::shared_ptr<PrivacyPlatform> m_privacy;
    // Becomes null on its own if the GUI object is destroyed; `onGuiThread` passes whatever it
    // holds to `invokeOn`.
    QPointer<QObject> m_guiContext;
    // Copied into every GUI-thread lambda and passed to every operation to label its result.
    Bundle m_bundle;
    // Used only to time the iCloud listing.
    std::shared_ptr<Clock> m_clock;
    // Held through a shared pointer so each GUI-thread lambda can keep the object alive with its
    // own copy. The same holds for Contacts, iCloud and PDF.
    std::shared_ptr<const VeskCalendarOperations> m_calendar;
    std::shared_ptr<const VeskContactsOperations> m_contacts;
    // Default-constructed; it takes the home folder per call instead.
    VeskFileAccessSupport m_fileAccess;
    std::shared_ptr<const VeskICloudOperations> m_icloud;
    // Built with the consent authority, and called directly on the bridge's thread.
    VeskTodoOperations m_todos;
    // Its script-runner settings are read from the environment once, at construction.
    VeskMailOperations m_mail;
    VeskMessagesOperations m_messages;
    VeskNativeControlOperations m_control;
    // Default-constructed, with no privacy or environment input.
    VeskMediaOperations m_media;
    std::shared_ptr<const VeskPDFOperations> m_pdf;
    // Built by the privacy platform around an X11 display server made from the environment.
    CapabilityScreenCaptureSupport m_capture;
};

} // namespace vesk
