/*
 * Appends one timestamped, masked line per call to a log file under the account's home. `log`
 * builds the path, creates the folder and tightens its mode, masks the message through
 * `sanitizeLogMessage`, then appends the UTF-8 line through a raw descriptor. `sanitizeLogMessage`
 * runs three regex stages and then hands the result to `ShellDebugLogger::maskLocalPaths`.
 */
#include "VeskShellApp/bridge/NativeBridgeLog.h"

#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

NativeBridgeLog::NativeBridgeLog(QString accountHome, std::shared_ptr<const Clock> clock)
    : m_accountHome(std::move(accountHome)), m_clock(std::move(clock))
{}

QString NativeBridgeLog::path() const
{
    return m_accountHome + QStringLiteral("/Library/Application Support/Vesk/logs/native-app-bridge.log");
}

QString NativeBridgeLog::sanitizeLogMessage(const QString& message, const QString& accountHome)
{
    struct Stage {
        QRegularExpression pattern;
        QString replacement;
    };
    const auto unicode = QRegularExpression::UseUnicodePropertiesOption;
    // Built once and shared by later calls. Stage order matters: a quoted text holding a path is
    // redacted whole, so `text="open /Users/a/x" ok` becomes `text=[REDACTED] ok`.
    static const std::array<Stage, 3> stages{{
        {QRegularExpression(QStringLiteral(R"(text=(("[^"]*")|\S+))"), unicode), QStringLiteral("text=[REDACTED]")},
        {QRegularExpression(QStringLiteral(R"(/Users/[^\s"',)\]]+)"), unicode), QStringLiteral("[LOCAL_PATH]")},
        {QRegularExpression(QStringLiteral(R"(Bearer\s+[A-Za-z0-9._~+/=-]+)"),
                            unicode | QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("Bearer [REDACTED]")},
    }};
    QString result = message;
    for (const Stage& stage : stages)
        result.replace(stage.pattern, stage.replacement);
    return ShellDebugLogger::maskLocalPaths(result, accountHome);
}

void NativeBridgeLog::log(const QString& message) const
{
    const QString file = path();
    const QString folder = QFileInfo(file).path();
    // The result is ignored; if the folder cannot be made, the open below fails and the line is
    // dropped.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // Qt::ISODate on a UTC time gives whole seconds with a trailing Z.
    const QString stamp = m_clock->now().toUTC().toString(Qt::ISODate);
    const QByteArray line = (QLatin1Char('[') + stamp + QStringLiteral("] ")
                             + sanitizeLogMessage(message, m_accountHome) + QLatin1Char('\n'))
                                .toUtf8();
    // Appending to a file made on first use: a whole-file replacement for the first line
    // could drop a line another writer had just appended.
    const QByteArray encoded = QFile::encodeName(file);
    // O_NOFOLLOW makes the open fail on a symbolic link, so nothing is written through one. The
    // mode 0600 applies only on creation, which is why fchmod follows.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        qsizetype written = 0;
        while (written < line.size()) {
            const ssize_t n = ::write(fd, line.constData() + written, size_t(line.size() - written));
            // An error or a zero-byte write ends the loop, and the unwritten rest of the line is
            // lost.
            if (n <= 0)
                break;
            written += n;
        }
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

} // namespace vesk
