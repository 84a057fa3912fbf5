#include "VeskCapabilityBroker/BrokerPermissions.h"

#include "VeskShellCore/base/DetachedTask.h"
#include "VeskShellCore/base/PlatformError.h"

#include <QCoro/QCoroFuture>
#include <QUrl>

#include <initializer_list>

namespace vesk {

namespace {

using State = CapabilityAuthorizationState;
using Raw = PrivacyPlatform::RawStatus;

// One answer of the platform and the entry it gives.
struct Row {
    Raw answer;
    State state;
    const char* detail;
    const char* remediation;
};

CapabilityStatus entry(CapabilityKind kind, State state, const char* detail, const char* remediation,
                       std::optional<CapabilityKind> shared = std::nullopt)
{
    return CapabilityStatus{kind, state, QString::fromUtf8(detail),
                            remediation ? std::optional(QString::fromUtf8(remediation)) : std::nullopt, shared};
}

// The row of `answer`, else the kind's entry for an answer nobody knows.
CapabilityStatus fromTable(CapabilityKind kind, Raw answer, std::initializer_list<Row> rows, const char* unknown)
{
    for (const Row& row : rows) {
        if (row.answer == answer)
            return entry(kind, row.state, row.detail, row.remediation);
    }
    return entry(kind, State::unavailable, unknown, nullptr);
}

PlatformError brokerError(qint64 code, const QString& message)
{
    return PlatformError(QStringLiteral("VeskCapabilityBroker"), code, message);
}

} // namespace

BrokerPermissions::BrokerPermissions(Bundle bundle, QStringList arguments, Collaborators collaborators)
    : m_bundle(std::move(bundle)), m_arguments(std::move(arguments)), m_collaborators(std::move(collaborators))
{}

CapabilityStatus BrokerPermissions::screenRecordingStatus(bool preflight)
{
    if (preflight)
        return entry(CapabilityKind::screenRecording, State::granted,
                     "ScreenCaptureKit access is available to the native broker.", nullptr);
    return entry(CapabilityKind::screenRecording, State::denied,
                 "macOS has not granted screen recording to the native broker yet.",
                 "Grant Screen Recording to Vesk in System Settings, then relaunch capture flows.");
}

CapabilityStatus BrokerPermissions::systemAudioStatus(bool preflight)
{
    if (preflight)
        return entry(CapabilityKind::systemAudio, State::granted,
                     "System audio capture can be requested through the same ScreenCaptureKit authorization.", nullptr,
                     CapabilityKind::screenRecording);
    return entry(CapabilityKind::systemAudio, State::denied,
                 "System audio capture depends on Screen Recording authorization on macOS.",
                 "Grant Screen Recording to Vesk to allow browser/system audio capture.",
                 CapabilityKind::screenRecording);
}

CapabilityStatus BrokerPermissions::accessibilityStatus(bool trusted)
{
    if (trusted)
        return entry(CapabilityKind::accessibility, State::granted,
                     "Accessibility control is available to the native broker.", nullptr);
    return entry(CapabilityKind::accessibility, State::denied,
                 "Accessibility control has not been granted to the native broker.",
                 "Grant Accessibility access to Vesk in System Settings to allow click/type/control actions.");
}

CapabilityStatus BrokerPermissions::microphoneStatus(Raw status)
{
    return fromTable(
        CapabilityKind::microphone, status,
        {
            {Raw::notDetermined, State::notDetermined, "Microphone access has not been requested yet.",
             "Request microphone access once from the shell before using live audio capture."},
            {Raw::restricted, State::restricted, "Microphone access is restricted by macOS or device policy.", nullptr},
            {Raw::denied, State::denied, "Microphone access was denied for the native broker.",
             "Enable microphone access for Vesk in System Settings."},
            {Raw::authorized, State::granted, "Microphone access is available to the native broker.", nullptr},
        },
        "Microphone authorization returned an unknown state.");
}

CapabilityStatus BrokerPermissions::calendarStatus(Raw status)
{
    const char* denied = "Calendar access was denied for the native broker.";
    const char* enable = "Enable Calendar access for Vesk in System Settings.";
    return fromTable(
        CapabilityKind::calendar, status,
        {
            {Raw::notDetermined, State::notDetermined, "Calendar access has not been requested yet.",
             "Request calendar access once from the shell before using Apple Calendar features."},
            {Raw::restricted, State::restricted, "Calendar access is restricted by macOS or device policy.", nullptr},
            {Raw::denied, State::denied, denied, enable},
            {Raw::writeOnly, State::denied, denied, enable},
            {Raw::authorized, State::granted, "Calendar access is available to the native broker.", nullptr},
        },
        "Calendar authorization returned an unknown state.");
}

CapabilityStatus BrokerPermissions::remindersStatus(Raw status)
{
    const char* available = "Reminders access is available to the native broker.";
    return fromTable(
        CapabilityKind::reminders, status,
        {
            {Raw::notDetermined, State::notDetermined, "Reminders access has not been requested yet.",
             "Request reminders access once from the shell before using todo features."},
            {Raw::restricted, State::restricted, "Reminders access is restricted by macOS or device policy.", nullptr},
            {Raw::denied, State::denied, "Reminders access was denied for the native broker.",
             "Enable Reminders access for Vesk in System Settings."},
            {Raw::authorized, State::granted, available, nullptr},
            {Raw::writeOnly, State::granted, available, nullptr},
        },
        "Reminders authorization returned an unknown state.");
}

CapabilityStatus BrokerPermissions::contactsStatus(Raw status)
{
    return fromTable(
        CapabilityKind::contacts, status,
        {
            {Raw::notDetermined, State::notDetermined, "Contacts access has not been requested yet.",
             "Request Contacts access before looking up or saving people from Contacts."},
            {Raw::restricted, State::restricted, "Contacts access is restricted by macOS or device policy.", nullptr},
            {Raw::denied, State::denied, "Contacts access was denied for the native broker.",
             "Enable Contacts access for Vesk in System Settings."},
            {Raw::authorized, State::granted, "Contacts access is available to the native broker.", nullptr},
        },
        "Contacts authorization returned an unknown state.");
}

CapabilityStatus BrokerPermissions::statusOf(CapabilityKind kind) const
{
    const PrivacyPlatform& privacy = *m_collaborators.privacy;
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
}

QList<CapabilityStatus> BrokerPermissions::currentStatuses() const
{
    return CapabilityStatusReport::build(
               {}, {}, [this](CapabilityKind kind) { return statusOf(kind); }, m_collaborators.iCloudStatus())
        .capabilities;
}

CapabilityResultHead BrokerPermissions::paths() const
{
    return CapabilityResultHead::ofExecutable(m_bundle, m_arguments);
}

QCoro::Task<CapabilityStatusReport>
BrokerPermissions::capabilityReport(std::optional<CapabilityStatus> overriding) const
{
    const CapabilityResultHead head = paths();
    CapabilityStatusReport report{head.brokerPath, head.bundlePath, currentStatuses()};
    if (overriding)
        report = report.overriding(*overriding);
    co_return report;
}

QCoro::Task<CapabilityStatusReport> BrokerPermissions::requestCapability(CapabilityKind kind) const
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
    case CapabilityKind::calendar:
    case CapabilityKind::reminders:
    case CapabilityKind::contacts:
        if (privacy->authorizationStatus(kind) == Raw::notDetermined) {
            QCoro::Task<bool> asking = privacy->requestAccess(kind);
            co_await asking;
        }
        break;
    case CapabilityKind::messages:
    case CapabilityKind::mail: {
        // The request asks the consent authority on this thread and may start the program
        // and wait for it: it runs on a worker while this thread's event loop answers.
        const Bundle bundle = m_bundle;
        QFuture<CapabilityStatus> requesting
            = kind == CapabilityKind::mail
                  ? runDetached([mail = m_collaborators.mail, bundle] { return mail->requestStatus(bundle); })
                  : runDetached(
                      [messages = m_collaborators.messages, bundle] { return messages->requestStatus(bundle); });
        const CapabilityStatus status = co_await requesting;
        QCoro::Task<CapabilityStatusReport> overriding = capabilityReport(status);
        co_return co_await overriding;
    }
    }
    QCoro::Task<CapabilityStatusReport> taking = capabilityReport();
    co_return co_await taking;
}

QCoro::Task<void> BrokerPermissions::ensureCapabilityGranted(CapabilityKind kind) const
{
    QCoro::Task<CapabilityStatusReport> requesting = requestCapability(kind);
    const CapabilityStatusReport report = co_await requesting;
    const std::optional<CapabilityStatus> status = report.status(kind);
    if (!status)
        throw brokerError(74, title(kind) + QStringLiteral(" access request did not return a capability status."));
    if (status->state == State::granted)
        co_return;
    QString message = title(kind) + QStringLiteral(" access is not granted after Vesk requested it (state=")
                      + rawValue(status->state) + QStringLiteral("). ") + status->detail;
    if (status->remediation)
        message += QLatin1Char(' ') + *status->remediation;
    throw brokerError(75, message);
}

void BrokerPermissions::openSystemSettings(CapabilityKind kind) const
{
    if (const std::optional<QUrl> url = systemSettingsURL(kind))
        m_collaborators.openURL(url->toString(QUrl::FullyEncoded));
}

} // namespace vesk
