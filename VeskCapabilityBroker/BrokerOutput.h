#pragma once

#include "VeskShellCore/base/Error.h"

#include <QByteArray>
#include <QJsonObject>

namespace vesk {

// What one broker run leaves on its standard streams: on success one JSON document and a line
// feed on standard output, on failure one line on standard error.
class BrokerOutput {
public:
    BrokerOutput() = delete;

    // Pretty printed with sorted keys and every "/" written as "\/", without a final line feed.
    static QByteArray jsonText(const QJsonObject& record);
    // The document, then the line feed in a write of its own. Short writes are continued and
    // interrupted ones retried; any other write failure throws a POSIX PlatformError, so a
    // closed pipe or a full disk never passes for success.
    static void writeJSON(const QJsonObject& record, int descriptor = 1);

    // "[capability-broker] fatal error Error Domain=<domain> Code=<code> "<message>"" and a
    // line feed.
    static QByteArray failureLine(const Error& error);
    // The failure line in one write; a failure to write it is ignored (nothing else is left to
    // tell).
    static void writeFailure(const Error& error, int descriptor = 2);
};

} // namespace vesk
