#pragma once

#include "VeskCapabilityBroker/BrokerDesktopCommands.h"
#include "VeskShellCore/capability/CapabilityContactsRecords.h"
#include "VeskShellCore/capability/CapabilityMessagingRecords.h"
#include "VeskShellCore/capability/CapabilityVocabulary.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk {

// Everything a broker command runs: the permission calls of the broker itself and the shared
// operations, each returning its result record (an operation's as its JSON object). The
// dispatch has parsed and checked the arguments and applied the defaults; they arrive as the
// operations take them.
class BrokerOperations {
public:
    virtual ~BrokerOperations() = default;

    // Never fails and never asks the user.
    virtual QCoro::Task<CapabilityStatusReport> capabilityReport() = 0;
    virtual QCoro::Task<CapabilityStatusReport> requestCapability(CapabilityKind kind) = 0;
    // Throws (codes 74 and 75) unless the kind is granted after a request.
    virtual QCoro::Task<void> ensureCapabilityGranted(CapabilityKind kind) = 0;
    // Starts the pane's opener and returns without waiting for it.
    virtual void openSystemSettings(CapabilityKind kind) = 0;

    // The commands on the desktop's libraries (X11, AT-SPI, QtGui, libical), which a run maps
    // only when one of them is called for.
    virtual BrokerDesktopCommands& desktop() = 0;

    virtual QCoro::Task<QJsonObject> searchContacts(QString query) = 0;
    virtual QCoro::Task<QJsonObject> saveContact(CapabilityContactSaveRequest request) = 0;

    virtual QCoro::Task<QJsonObject> listRecentChats(qint64 limit) = 0;
    virtual QCoro::Task<QJsonObject> sendMessage(QString phone, QString message) = 0;
    virtual QCoro::Task<QJsonObject> listMessages(CapabilityMailView view, qint64 limit) = 0;
    virtual QCoro::Task<QJsonObject> checkFollowup(std::optional<QString> sourceId, std::optional<QString> messageId,
                                                   std::optional<QString> sender, std::optional<QString> subject,
                                                   std::optional<QString> sinceAt, qint64 limit)
        = 0;
};

} // namespace vesk
