#pragma once

#include "VeskShellCore/base/Clock.h"

#include <QString>

#include <memory>

namespace vesk {

// The bridge's own log, "native-app-bridge.log" in the support folder of the account's home
// (no environment variable moves it): one line per event, "[<UTC time to the second>Z] "
// and the masked message. Folder 0700 and file 0600, set again with every line. Failures are
// silent: a line that cannot be written is lost.
class NativeBridgeLog {
public:
    explicit NativeBridgeLog(QString accountHome, std::shared_ptr<const Clock> clock);

    // "<home>/Library/Application Support/Vesk/logs/native-app-bridge.log".
    QString path() const;

    void log(const QString& message) const;

    // Request texts, paths under /Users/, bearer credentials, then paths under /home/ and
    // the account's home folder, as the debug log masks them.
    static QString sanitizeLogMessage(const QString& message, const QString& accountHome);

private:
    QString m_accountHome;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace vesk
