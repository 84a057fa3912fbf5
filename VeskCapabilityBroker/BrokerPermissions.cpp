/*
 * Implements BrokerPermissions. Reports come from the status builder under this program's paths. A
 * request asks CapabilityPermissionRequest and folds the answer into a fresh report. The gate
 * builds on the request and throws a PlatformError in the broker's domain when the kind is missing
 * or not granted.
 */
#include "VeskCapabilityBroker/BrokerPermissions.h"

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/commands/CapabilityPermissionRequest.h"

#include <QUrl>

namespace vesk {

namespace {

using State = CapabilityAuthorizationState;

PlatformError brokerError(qint64 code, const QString& message)
{
    return PlatformError(QStringLiteral("VeskCapabilityBroker"), code, message);
}

} // namespace

BrokerPermissions::BrokerPermissions(Bundle bundle, QStringList arguments, Collaborators collaborators)
    : m_bundle(std::move(bundle)), m_arguments(std::move(arguments)), m_collaborators(std::move(collaborators))
{}

CapabilityResultHead BrokerPermissions::paths() const
{
    return CapabilityResultHead::ofExecutable(m_bundle, m_arguments);
}

QCoro::Task<CapabilityStatusReport>
BrokerPermissions::capabilityReport(std::optional<CapabilityStatus> overriding) const
{
    const CapabilityResultHead head = paths();
    CapabilityStatusReport report = m_statuses.report(head.brokerPath, head.bundlePath, m_collaborators, m_bundle);
    // An answer from the request replaces only its own kind's entry; with no answer, the report
    // stays as the builder made it.
    if (overriding)
        report = report.overriding(*overriding);
    co_return report;
}

QCoro::Task<CapabilityStatusReport> BrokerPermissions::requestCapability(CapabilityKind kind) const
{
    QCoro::Task<std::optional<CapabilityStatus>> asking
        = CapabilityPermissionRequest::ask(kind, m_collaborators, m_bundle, {});
    const std::optional<CapabilityStatus> answer = co_await asking;
    QCoro::Task<CapabilityStatusReport> taking = capabilityReport(answer);
    co_return co_await taking;
}

QCoro::Task<CapabilityStatusReport> BrokerPermissions::ensureCapabilityGranted(CapabilityKind kind) const
{
    QCoro::Task<CapabilityStatusReport> requesting = requestCapability(kind);
    const CapabilityStatusReport report = co_await requesting;
    const std::optional<CapabilityStatus> status = report.status(kind);
    // For example, a report without the kind throws code 74. A report whose entry is not granted
    // throws code 75 with "<title> access is not granted after Vesk requested it (state=<state>).
    // <detail>", followed by the remediation when there is one.
    if (!status)
        throw brokerError(74, title(kind) + QStringLiteral(" access request did not return a capability status."));
    if (status->state == State::granted)
        co_return report;
    QString message = title(kind) + QStringLiteral(" access is not granted after Vesk requested it (state=")
                      + rawValue(status->state) + QStringLiteral("). ") + status->detail;
    if (status->remediation)
        message += QLatin1Char(' ') + *status->remediation;
    throw brokerError(75, message);
}

void BrokerPermissions::openSystemSettings(CapabilityKind kind) const
{
    // The URL is passed to openURL fully encoded.
    if (const std::optional<QUrl> url = systemSettingsURL(kind))
        m_collaborators.openURL(url->toString(QUrl::FullyEncoded));
}

} // namespace vesk
