#pragma once

#include <QByteArray>
#include <QString>

namespace vesk {

// The process-wide diagnostic log, "shell-debug.log" under the support folder's "logs".
//
// Always on. Each call becomes one line "[<UTC time with milliseconds>Z] <message>\n". The
// message is redacted on the caller's thread before it goes anywhere: values of sensitive
// keys, e-mail addresses, bearer credentials and local home paths become fixed markers.
// The file work happens on one writer thread per process, in submission order, so callers
// never wait on the disk and never learn of a failed write. Each line is one appending
// write, so the application and the helper can share the file without overwriting each
// other's lines.
class ShellDebugLogger {
public:
    ShellDebugLogger() = delete;

    // Safe from any thread; returns at once.
    static void log(const QString& message);

    // The size of a child's output, never its bytes: "(empty)" or "[REDACTED bytes=N]".
    // `limit` is accepted for callers that used to show a prefix; no byte is ever shown.
    static QString preview(const QByteArray& data, qsizetype limit);

    // Where the next line goes, worked out afresh on every call: $VESK_APP_SUPPORT_DIR
    // (trimmed, used as written) or the account's default support folder, then
    // "logs/shell-debug.log".
    static QString logFileURL();

    // The redaction every message goes through; `accountHome` is the home folder whose
    // paths are masked besides those under /Users/ and /home/.
    static QString sanitize(const QString& message, const QString& accountHome);

    // Only the local-path stage of `sanitize`, for logs of their own that mask the same paths.
    static QString maskLocalPaths(const QString& message, const QString& accountHome);

    // Blocks until every line submitted before the call has been written or dropped.
    // For tests and orderly shutdown; nothing in the product needs to wait for the log.
    static void waitUntilWritten();
};

} // namespace vesk
