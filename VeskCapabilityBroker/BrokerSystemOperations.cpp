/*
 * Wires up the broker's operations. It builds a consent authority over the ledger at its default
 * path with a NoConsentPrompt, a privacy platform whose probes load the desktop plug-in lazily,
 * and BrokerPermissions fed by the system status sources. The permission methods forward to
 * BrokerPermissions. commands() loads the desktop plug-in on first use and keeps it for the rest
 * of the run.
 */
#include "VeskCapabilityBroker/BrokerSystemOperations.h"

#include "VeskCapabilityBroker/BrokerDesktop.h"
#include "VeskCapabilityBroker/BrokerSettingsOpener.h"
#include "VeskShellCore/commands/SystemCapabilityStatusSources.h"
#include "VeskShellCore/platform/ConsentPromptProvider.h"
#include "VeskShellCore/platform/PrivacyConsentLedger.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

namespace vesk {

namespace {

// The plug-in's probes, each asked only while the ledger grants its kind: neither answers yes
// otherwise, and so a run maps the plug-in only to probe what the user has granted. Without
// the plug-in nothing can be reached, as when the probe finds nothing.
PrivacyPlatform::Probes desktopProbes(Bundle bundle, std::shared_ptr<const PrivacyConsentAuthority> authority,
                                      QProcessEnvironment environment)
{
    // Both probes share loaded through copies of the shared_ptr, so the plug-in's probes are built
    // at most once, by whichever probe asks first. A throwing load leaves it empty, so the next
    // probe tries again.
    auto loaded = std::make_shared<std::optional<PrivacyPlatform::Probes>>();
    // answer is a pointer to a member of Probes and selects which std::function the lazy probe
    // forwards to.
    const auto probe = [=](CapabilityKind kind, std::function<bool()> PrivacyPlatform::Probes::*answer) {
        return [=]() -> bool {
            // The ledger check comes first, so a kind that is not authorised answers false without
            // loading the plug-in.
            if (authority->status(kind) != PrivacyConsent::authorized)
                return false;
            try {
                if (!*loaded)
                    *loaded = BrokerDesktop::load(bundle).privacyProbes(authority, environment);
            } catch (const Error&) {
                // A plug-in that fails to load reads as false, as a probe that finds nothing does.
                return false;
            }
            return ((**loaded).*answer)();
        };
    };
    return PrivacyPlatform::Probes{probe(CapabilityKind::accessibility, &PrivacyPlatform::Probes::accessibilityTrusted),
                                   probe(CapabilityKind::screenRecording, &PrivacyPlatform::Probes::displayAnswers)};
}

BrokerPermissions::Collaborators permissionCollaborators(std::shared_ptr<PrivacyPlatform> privacy, const Bundle& bundle,
                                                         const QProcessEnvironment& environment)
{
    BrokerPermissions::Collaborators collaborators;
    // Assigning through the base-class reference sets only the CapabilityStatusSources part, so
    // openURL is set separately below.
    CapabilityStatusSources& sources = collaborators;
    sources = systemCapabilityStatusSources(std::move(privacy), bundle, environment);
    collaborators.openURL = &BrokerSettingsOpener::open;
    return collaborators;
}

} // namespace

// These initialisers read members set earlier in the list (m_authority, m_privacy, m_bundle), so
// the members must be declared in this order.
BrokerSystemOperations::BrokerSystemOperations(QStringList arguments, Bundle bundle,
                                               const QProcessEnvironment& environment)
    : m_bundle(std::move(bundle)),
      m_environment(environment),
      m_authority(std::make_shared<PrivacyConsentAuthority>(
          std::make_shared<PrivacyConsentLedger>(PrivacyConsentLedger::defaultPath(environment)),
          std::make_shared<NoConsentPrompt>())),
      m_privacy(std::make_shared<PrivacyPlatform>(m_authority, desktopProbes(m_bundle, m_authority, environment))),
      m_permissions(m_bundle, std::move(arguments), permissionCollaborators(m_privacy, m_bundle, environment))
{}

QCoro::Task<CapabilityStatusReport> BrokerSystemOperations::statusReport()
{
    return m_permissions.capabilityReport();
}

QCoro::Task<CapabilityStatusReport> BrokerSystemOperations::requestCapability(CapabilityKind kind)
{
    return m_permissions.requestCapability(kind);
}

QCoro::Task<CapabilityStatusReport> BrokerSystemOperations::openSettings(CapabilityKind kind)
{
    m_permissions.openSystemSettings(kind);
    // The pane is opened first, then a fresh report is built. The report never reflects a request.
    return m_permissions.capabilityReport();
}

QCoro::Task<CapabilityStatusReport> BrokerSystemOperations::ensureCapabilityGranted(CapabilityKind kind)
{
    return m_permissions.ensureCapabilityGranted(kind);
}

CapabilityCommands& BrokerSystemOperations::commands()
{
    // The desktop commands are loaded only on the first call and kept afterwards. If loading
    // throws, nothing is stored, and a later call tries again.
    if (!m_commands) {
        m_commands = BrokerDesktop::load(m_bundle).commands(m_privacy, m_bundle, m_permissions.paths(), m_environment,
                                                            &ShellDebugLogger::log);
    }
    return *m_commands;
}

} // namespace vesk
