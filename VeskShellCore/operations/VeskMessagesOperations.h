#pragma once

#include "VeskShellCore/capability/CapabilityMessagingRecords.h"
#include "VeskShellCore/platform/ScriptRunnerConfiguration.h"
#include "VeskShellCore/system/Bundle.h"

#include <QString>
#include <QStringList>

namespace vesk {

// Lists the recent chats of Messages and sends texts through it, by small scripts run by the
// script runner. Values travel as the runner's arguments, never inside the script text.
// Synchronous. Failures are PlatformErrors of the domain "VeskMessagesOperations" (400 for
// input, the runner's exit status for a failed script), or the ProcessLaunchError of a
// runner that cannot start.
class VeskMessagesOperations {
public:
    explicit VeskMessagesOperations(ScriptRunnerConfiguration runner = ScriptRunnerConfiguration::fromEnvironment());

    static constexpr const char* errorDomain = "VeskMessagesOperations";

    // Up to `limit` (clamped to 1...50) chat ids, in Messages' order.
    CapabilityMessagesListResponse listRecentChats(qint64 limit, const Bundle& bundle) const;
    CapabilityMessagesSendResponse sendMessage(const QString& phone, const QString& message,
                                               const Bundle& bundle) const;

    static QString recentChatsScript();
    static QString sendScript();

private:
    QString runAppleScript(const QString& script, const QStringList& arguments) const;

    ScriptRunnerConfiguration m_runner;
};

} // namespace vesk
