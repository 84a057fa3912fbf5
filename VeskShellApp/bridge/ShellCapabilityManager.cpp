#include "VeskShellApp/bridge/ShellCapabilityManager.h"

#include "VeskShellCore/base/DetachedTask.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QUrl>

namespace vesk {

namespace {

using State = CapabilityAuthorizationState;
using Raw = PrivacyPlatform::RawStatus;

CapabilityStatus entry(CapabilityKind kind, State state, const char* detail, const char* remediation = nullptr,
                       std::optional<CapabilityKind> shared = std::nullopt)
{
    return CapabilityStatus{kind, state, QString::fromUtf8(detail),
                            remediation ? std::optional(QString::fromUtf8(remediation)) : std::nullopt, shared};
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

ShellCapabilityManager::ShellCapabilityManager(Bundle bundle, Collaborators collaborators)
    : m_bundle(std::move(bundle)), m_collaborators(std::move(collaborators))
{}

CapabilityStatus ShellCapabilityManager::screenRecordingStatus(bool preflight)
{
    if (preflight)
        return entry(CapabilityKind::screenRecording, State::granted,
                     "Vesk.app can capture the screen for screenshots and browser inspection.");
    return entry(CapabilityKind::screenRecording, State::denied, "Vesk.app does not have screen recording access yet.",
                 "Grant Screen Recording to Vesk in System Settings.");
}

CapabilityStatus ShellCapabilityManager::systemAudioStatus(bool preflight)
{
    if (preflight)
        return entry(CapabilityKind::systemAudio, State::granted,
                     "System audio capture can ride on the same Screen Recording authorization.", nullptr,
                     CapabilityKind::screenRecording);
    return entry(CapabilityKind::systemAudio, State::denied,
                 "System audio capture depends on Screen Recording authorization.",
                 "Grant Screen Recording to Vesk in System Settings.", CapabilityKind::screenRecording);
}

CapabilityStatus ShellCapabilityManager::accessibilityStatus(bool trusted)
{
    if (trusted)
        return entry(CapabilityKind::accessibility, State::granted,
                     "Vesk.app can control the Mac through Accessibility.");
    return entry(CapabilityKind::accessibility, State::denied, "Vesk.app does not have Accessibility control yet.",
                 "Grant Accessibility access to Vesk in System Settings.");
}

CapabilityStatus ShellCapabilityManager::microphoneStatus(Raw status)
{
    const auto kind = CapabilityKind::microphone;
    switch (status) {
    case Raw::notDetermined:
        return entry(kind, State::notDetermined, "Microphone access has not been requested yet.",
                     "Request microphone access once before using live audio capture.");
    case Raw::restricted:
        return entry(kind, State::restricted, "Microphone access is restricted by macOS or device policy.");
    case Raw::denied:
        return entry(kind, State::denied, "Microphone access was denied for Vesk.app.",
                     "Enable microphone access for Vesk in System Settings.");
    case Raw::authorized: return entry(kind, State::granted, "Vesk.app has microphone access.");
    default: return entry(kind, State::unavailable, "Microphone authorization returned an unknown state.");
    }
}

CapabilityStatus ShellCapabilityManager::calendarStatus(Raw status)
{
    const auto kind = CapabilityKind::calendar;
    switch (status) {
    case Raw::notDetermined:
        return entry(kind, State::notDetermined, "Calendar access has not been requested yet.",
                     "Request calendar access before using Apple Calendar features.");
    case Raw::restricted:
        return entry(kind, State::restricted, "Calendar access is restricted by macOS or device policy.");
    case Raw::denied:
    case Raw::writeOnly:
        return entry(kind, State::denied, "Calendar access was denied for Vesk.app.",
                     "Enable Calendar access for Vesk in System Settings.");
    case Raw::authorized: return entry(kind, State::granted, "Vesk.app can read and write calendar events.");
    default: return entry(kind, State::unavailable, "Calendar authorization returned an unknown state.");
    }
}

CapabilityStatus ShellCapabilityManager::remindersStatus(Raw status)
{
    const auto kind = CapabilityKind::reminders;
    switch (status) {
    case Raw::notDetermined:
        return entry(kind, State::notDetermined, "Reminders access has not been requested yet.",
                     "Request reminders access before using todo features.");
    case Raw::restricted:
        return entry(kind, State::restricted, "Reminders access is restricted by macOS or device policy.");
    case Raw::denied:
        return entry(kind, State::denied, "Reminders access was denied for Vesk.app.",
                     "Enable Reminders access for Vesk in System Settings.");
    case Raw::authorized:
    case Raw::writeOnly: return entry(kind, State::granted, "Vesk.app can read and write reminders.");
    default: return entry(kind, State::unavailable, "Reminders authorization returned an unknown state.");
    }
}

CapabilityStatus ShellCapabilityManager::contactsStatus(Raw status)
{
    const auto kind = CapabilityKind::contacts;
    switch (status) {
    case Raw::notDetermined:
        return entry(kind, State::notDetermined, "Contacts access has not been requested yet.",
                     "Request Contacts access before looking up or saving people from Contacts.");
    case Raw::restricted:
        return entry(kind, State::restricted, "Contacts access is restricted by macOS or device policy.");
    case Raw::denied:
        return entry(kind, State::denied, "Contacts access was denied for Vesk.app.",
                     "Enable Contacts access for Vesk in System Settings.");
    case Raw::authorized:
        return entry(kind, State::granted, "Vesk.app can read and update local Contacts when you ask.");
    default: return entry(kind, State::unavailable, "Contacts authorization returned an unknown state.");
    }
}

QString ShellCapabilityManager::eventStatusName(Raw status)
{
    switch (status) {
    case Raw::notDetermined: return QStringLiteral("not_determined");
    case Raw::restricted: return QStringLiteral("restricted");
    case Raw::denied: return QStringLiteral("denied");
    case Raw::authorized: return QStringLiteral("full_access");
    case Raw::writeOnly: return QStringLiteral("write_only");
    default: return QStringLiteral("unknown");
    }
}

QCoro::Task<CapabilityStatusReport> ShellCapabilityManager::statusReport()
{
    const PrivacyPlatform& privacy = *m_collaborators.privacy;
    const auto statusOf = [&](CapabilityKind kind) -> CapabilityStatus {
        switch (kind) {
        case CapabilityKind::fullDiskAccess: return m_collaborators.fullDiskAccessStatus();
        case CapabilityKind::screenRecording: return screenRecordingStatus(privacy.screenCapturePreflight());
        case CapabilityKind::systemAudio: return systemAudioStatus(privacy.screenCapturePreflight());
        case CapabilityKind::microphone: return microphoneStatus(privacy.authorizationStatus(kind));
        case CapabilityKind::accessibility: return accessibilityStatus(privacy.accessibilityTrusted());
        case CapabilityKind::calendar: return calendarStatus(privacy.authorizationStatus(kind));
        case CapabilityKind::reminders: return remindersStatus(privacy.authorizationStatus(kind));
        case CapabilityKind::contacts: return contactsStatus(privacy.authorizationStatus(kind));
        case CapabilityKind::messages: return m_collaborators.messages->status(m_bundle);
        case CapabilityKind::mail: return m_collaborators.mail->status(m_bundle);
        case CapabilityKind::iCloud: break;
        }
        Q_UNREACHABLE();
        return {};
    };
    const QString folderName = QFileInfo(m_bundle.bundlePath()).fileName();
    co_return CapabilityStatusReport::build(folderName.isEmpty() ? QStringLiteral("Vesk shell app") : folderName,
                                            CapabilityResultHead::appBundlePath(m_bundle), statusOf,
                                            m_collaborators.iCloudStatus());
}

QCoro::Task<CapabilityStatusReport> ShellCapabilityManager::statusReport(CapabilityStatus overriding)
{
    QCoro::Task<CapabilityStatusReport> taking = statusReport();
    const CapabilityStatusReport report = co_await taking;
    co_return report.overriding(overriding);
}

QCoro::Task<CapabilityStatusReport> ShellCapabilityManager::request(CapabilityKind kind)
{
    const std::shared_ptr<PrivacyPlatform> privacy = m_collaborators.privacy;
    switch (kind) {
    case CapabilityKind::fullDiskAccess:
    case CapabilityKind::iCloud: break;
    case CapabilityKind::screenRecording:
    case CapabilityKind::systemAudio:
    case CapabilityKind::accessibility: {
        QCoro::Task<bool> asking = privacy->requestAccess(kind);
        co_await asking;
        break;
    }
    case CapabilityKind::microphone:
    case CapabilityKind::reminders:
    case CapabilityKind::contacts:
        if (privacy->authorizationStatus(kind) == Raw::notDetermined) {
            QCoro::Task<bool> asking = privacy->requestAccess(kind);
            co_await asking;
        }
        break;
    case CapabilityKind::calendar:
        if (privacy->authorizationStatus(kind) == Raw::notDetermined) {
            prepareForAppOwnedPermissionPrompt(kind);
            QCoro::Task<void> asking = requestEventAccess();
            co_await asking;
        }
        break;
    case CapabilityKind::messages:
    case CapabilityKind::mail: {
        prepareForAppOwnedPermissionPrompt(kind);
        // The question and the program's start block; they run off the GUI thread, whose
        // event loop must stay free to show the question.
        const Bundle bundle = m_bundle;
        QFuture<CapabilityStatus> requesting
            = kind == CapabilityKind::mail
                  ? runDetached([mail = m_collaborators.mail, bundle] { return mail->requestStatus(bundle); })
                  : runDetached(
                      [messages = m_collaborators.messages, bundle] { return messages->requestStatus(bundle); });
        const CapabilityStatus status = co_await requesting;
        QCoro::Task<CapabilityStatusReport> overriding = statusReport(status);
        co_return co_await overriding;
    }
    }
    QCoro::Task<CapabilityStatusReport> taking = statusReport();
    co_return co_await taking;
}

void ShellCapabilityManager::prepareForAppOwnedPermissionPrompt(CapabilityKind kind)
{
    const QString prefix = QStringLiteral("capability-request prepare kind=") + rawValue(kind);
    m_collaborators.log(prefix + QStringLiteral(" appActiveBefore=") + flag(m_collaborators.applicationIsActive()));
    m_collaborators.activateApplication();
    m_collaborators.log(prefix + QStringLiteral(" appActiveAfter=") + flag(m_collaborators.applicationIsActive()));
}

QCoro::Task<void> ShellCapabilityManager::requestEventAccess()
{
    const std::shared_ptr<PrivacyPlatform> privacy = m_collaborators.privacy;
    m_collaborators.log(
        QStringLiteral("capability-request calendar begin status=")
        + eventStatusName(privacy->authorizationStatus(CapabilityKind::calendar)) + QStringLiteral(" appActive=")
        + flag(m_collaborators.applicationIsActive()) + QStringLiteral(" calendarEntitlement=")
        + flag(m_collaborators.hasEntitlement(QStringLiteral("com.apple.security.personal-information.calendars")))
        + QStringLiteral(" fullAccessUsageDescription=") + flag(hasCalendarFullAccessUsageDescription()));
    QCoro::Task<bool> asking = privacy->requestAccess(CapabilityKind::calendar);
    const bool granted = co_await asking;
    // The question reports no error of its own: a refusal and a failure both read "none".
    m_collaborators.log(
        QStringLiteral("capability-request calendar completed granted=") + flag(granted) + QStringLiteral(" status=")
        + eventStatusName(privacy->authorizationStatus(CapabilityKind::calendar)) + QStringLiteral(" error=none"));
}

bool ShellCapabilityManager::hasCalendarFullAccessUsageDescription() const
{
    const QVariant value = m_bundle.infoDictionary().value(QStringLiteral("NSCalendarsFullAccessUsageDescription"));
    return value.typeId() == QMetaType::QString && !text::trimmed(value.toString()).isEmpty();
}

void ShellCapabilityManager::openSystemSettings(CapabilityKind kind)
{
    const std::optional<QUrl> url = systemSettingsURL(kind);
    if (!url)
        return;
    // In process: opening our own URL through xdg-open would make the GUI thread wait on a
    // child that needs the GUI thread to answer.
    m_collaborators.showPrivacyPane(url->query(QUrl::FullyDecoded));
}

} // namespace vesk
