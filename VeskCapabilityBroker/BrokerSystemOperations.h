#pragma once

#include "VeskCapabilityBroker/BrokerOperations.h"
#include "VeskCapabilityBroker/BrokerPermissions.h"
#include "VeskShellCore/operations/VeskContactsOperations.h"
#include "VeskShellCore/operations/VeskMailOperations.h"
#include "VeskShellCore/operations/VeskMessagesOperations.h"
#include "VeskShellCore/platform/PrivacyConsentAuthority.h"
#include "VeskShellCore/system/Bundle.h"

#include <QProcessEnvironment>

#include <memory>

namespace vesk {

// The broker's commands on this machine: the shared operations with this program's bundle,
// under a consent authority that never shows a question (the helper has no window), on the
// thread that creates it (the main thread, after the application object). The desktop
// commands and probes come from the bundle's plug-in, mapped on first use.
class BrokerSystemOperations final : public BrokerOperations {
public:
    // `arguments` are the program's, its path first.
    explicit BrokerSystemOperations(QStringList arguments, Bundle bundle = Bundle::main(),
                                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    QCoro::Task<CapabilityStatusReport> capabilityReport() override;
    QCoro::Task<CapabilityStatusReport> requestCapability(CapabilityKind kind) override;
    QCoro::Task<void> ensureCapabilityGranted(CapabilityKind kind) override;
    void openSystemSettings(CapabilityKind kind) override;
    BrokerDesktopCommands& desktop() override;

    QCoro::Task<QJsonObject> searchContacts(QString query) override;
    QCoro::Task<QJsonObject> saveContact(CapabilityContactSaveRequest request) override;

    QCoro::Task<QJsonObject> listRecentChats(qint64 limit) override;
    QCoro::Task<QJsonObject> sendMessage(QString phone, QString message) override;
    QCoro::Task<QJsonObject> listMessages(CapabilityMailView view, qint64 limit) override;
    QCoro::Task<QJsonObject> checkFollowup(std::optional<QString> sourceId, std::optional<QString> messageId,
                                           std::optional<QString> sender, std::optional<QString> subject,
                                           std::optional<QString> sinceAt, qint64 limit) override;

private:
    Bundle m_bundle;
    QProcessEnvironment m_environment;
    std::shared_ptr<PrivacyConsentAuthority> m_authority;
    std::shared_ptr<PrivacyPlatform> m_privacy;
    BrokerPermissions m_permissions;
    VeskContactsOperations m_contacts;
    VeskMessagesOperations m_messages;
    VeskMailOperations m_mail;
    std::unique_ptr<BrokerDesktopCommands> m_desktop;
};

} // namespace vesk
