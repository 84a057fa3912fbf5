#include "VeskShellApp/bridge/NativeBridgeServices.h"

#include "VeskShellCore/commands/SystemCapabilityCommands.h"
#include "VeskShellCore/commands/SystemCapabilityStatusSources.h"
#include "VeskShellCore/operations/VeskFullDiskAccessSupport.h"
#include "VeskShellCore/platform/SystemPrivacyProbes.h"
#include "VeskShellCore/system/AccountHome.h"
#include "VeskShellCore/system/ShellDebugLogger.h"
#include "VeskShellCore/system/VeskSignedEntitlements.h"

#include <QApplication>
#include <QWidget>

namespace vesk {

namespace {

// The window the user works in, or any window of ours, brought to the front.
void activateApplication()
{
    QWidget* window = QApplication::activeWindow();
    for (QWidget* candidate : QApplication::topLevelWidgets()) {
        if (!window && candidate->isVisible())
            window = candidate;
    }
    if (window) {
        window->raise();
        window->activateWindow();
    }
}

} // namespace

NativeBridgeServices::NativeBridgeServices(Windows windows, const QProcessEnvironment& environment,
                                           const Bundle& bundle)
    : m_ledger(std::make_shared<PrivacyConsentLedger>(PrivacyConsentLedger::defaultPath(environment))),
      m_authority(std::make_shared<PrivacyConsentAuthority>(m_ledger, std::move(windows.consentPrompt))),
      m_privacy(std::make_shared<PrivacyPlatform>(m_authority, systemPrivacyProbes(m_authority, environment))),
      m_privacyWindow(windows.makePrivacyWindow(
          m_ledger, [bundle] { return VeskFullDiskAccessSupport().status(bundle, accountHomeFolder()); }))
{
    ShellCapabilityManager::Collaborators collaborators;
    CapabilityStatusSources& sources = collaborators;
    sources = systemCapabilityStatusSources(m_privacy, bundle, environment);
    collaborators.applicationIsActive = [] { return QApplication::applicationState() == Qt::ApplicationActive; };
    collaborators.activateApplication = &activateApplication;
    collaborators.showPrivacyPane
        = [window = m_privacyWindow.get()](const QString& anchor) { window->showPrivacyPane(anchor); };
    collaborators.hasEntitlement
        = [bundle](const QString& key) { return VeskSignedEntitlements::hasBoolean(key, bundle); };
    collaborators.log = &ShellDebugLogger::log;
    m_manager = std::make_shared<ShellCapabilityManager>(bundle, collaborators);

    NativeCapabilityAppBridge::Collaborators bridgeCollaborators;
    bridgeCollaborators.permissions = m_manager;
    bridgeCollaborators.permissionsContext = m_privacyWindow->context();
    // Calendar, Contacts and PDF work runs on the GUI thread, where the consent authority asks
    // and the browser engine lives.
    bridgeCollaborators.operations = std::make_shared<SystemCapabilityCommands>(
        m_privacy, bundle, CapabilityResultHead::ofOperation(bundle), environment,
        SystemCapabilityCommands::onThreadOf(m_privacyWindow->context()));
    m_bridge = new NativeCapabilityAppBridge(environment, accountHomeFolder(), bundle, bridgeCollaborators);
}

void NativeBridgeServices::stopForQuit()
{
    // A Mail or Messages question holds a worker that the quit waits for, and its answer
    // would need the event loop that has just ended.
    m_authority->endQuestionsForQuit();
    m_bridge->stopForQuit();
}

NativeBridgeServices::~NativeBridgeServices()
{
    if (m_bridge->stopForQuit())
        delete m_bridge;
}

} // namespace vesk
