/*
 * Answers permission questions on behalf of the application by reading the bundle and the
 * platform's privacy state through the collaborators. A plain status report is built afresh on
 * each call; a request hands the question to CapabilityPermissionRequest with two hooks of this
 * class, one that brings the application forward and one that asks for calendar access. When the
 * question yields a definite status, that status is laid over a new report. Settings links are
 * shown in the application's own Privacy window.
 */
#include "VeskShellApp/bridge/ShellCapabilityManager.h"

#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/commands/CapabilityPermissionRequest.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QUrl>

namespace vesk {

namespace {

using Raw = PrivacyPlatform::RawStatus;

// Spells a Boolean for the diagnostic log lines, as "true" or "false".
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

ShellCapabilityManager::ShellCapabilityManager(Bundle bundle, Collaborators collaborators)
    : m_bundle(std::move(bundle)), m_collaborators(std::move(collaborators))
{}

// The platform's "authorized" is logged as "full_access"; any status not listed falls to
// "unknown".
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
    // The report is named after the bundle folder's last path part, so "/opt/Vesk.app" gives
    // "Vesk.app"; a bundle path with no such part gives the fixed name instead.
    const QString folderName = QFileInfo(m_bundle.bundlePath()).fileName();
    co_return m_statuses.report(folderName.isEmpty() ? QStringLiteral("Vesk shell app") : folderName,
                                CapabilityResultHead::appBundlePath(m_bundle), m_collaborators, m_bundle);
}

// Takes a fresh report and replaces its status with the one the question produced.
QCoro::Task<CapabilityStatusReport> ShellCapabilityManager::statusReport(CapabilityStatus overriding)
{
    QCoro::Task<CapabilityStatusReport> taking = statusReport();
    const CapabilityStatusReport report = co_await taking;
    co_return report.overriding(overriding);
}

QCoro::Task<CapabilityStatusReport> ShellCapabilityManager::request(CapabilityKind kind)
{
    CapabilityPermissionRequest::OwnQuestions own;
    own.prepare = [this](CapabilityKind asked) { prepareForAppOwnedPermissionPrompt(asked); };
    // The calendar is asked through this class so its begin and end states get logged.
    own.askCalendar = [this] { return requestEventAccess(); };
    QCoro::Task<std::optional<CapabilityStatus>> asking
        = CapabilityPermissionRequest::ask(kind, m_collaborators, m_bundle, std::move(own));
    const std::optional<CapabilityStatus> answer = co_await asking;
    // An empty answer leaves the platform's own state to speak, so a plain report is taken.
    if (answer) {
        QCoro::Task<CapabilityStatusReport> overriding = statusReport(*answer);
        co_return co_await overriding;
    }
    QCoro::Task<CapabilityStatusReport> taking = statusReport();
    co_return co_await taking;
}

void ShellCapabilityManager::prepareForAppOwnedPermissionPrompt(CapabilityKind kind)
{
    const QString prefix = QStringLiteral("capability-request prepare kind=") + rawValue(kind);
    // Logging activity before and after shows whether activation took effect before the prompt.
    m_collaborators.log(prefix + QStringLiteral(" appActiveBefore=") + flag(m_collaborators.applicationIsActive()));
    m_collaborators.activateApplication();
    m_collaborators.log(prefix + QStringLiteral(" appActiveAfter=") + flag(m_collaborators.applicationIsActive()));
}

QCoro::Task<void> ShellCapabilityManager::requestEventAccess()
{
    // A local copy of the pointer keeps the platform alive across the await below.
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
    // Only a string value counts, and a blank one such as "  " counts as absent.
    return value.typeId() == QMetaType::QString && !text::trimmed(value.toString()).isEmpty();
}

void ShellCapabilityManager::openSystemSettings(CapabilityKind kind)
{
    const std::optional<QUrl> url = systemSettingsURL(kind);
    // A kind with no settings URL shows nothing.
    if (!url)
        return;
    // In process: opening our own URL through xdg-open would make the GUI thread wait on a
    // child that needs the GUI thread to answer.
    m_collaborators.showPrivacyPane(url->query(QUrl::FullyDecoded));
}

} // namespace vesk
