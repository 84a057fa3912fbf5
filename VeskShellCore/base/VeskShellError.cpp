/*
 * Builds the user-facing message for each VeskShellError case and condenses a failed command's
 * standard error to one readable line. The constructor runs the variant through describe, so the
 * text handed to Error is fixed when the error is made. The named factories only wrap their
 * arguments in the matching case.
 */
#include "VeskShellCore/base/VeskShellError.h"

#include "VeskShellCore/base/Overloaded.h"
#include "VeskShellCore/base/Text.h"

namespace vesk {

namespace {

// One sentence per case; path lists are joined with ", " in the order given, so the locator's
// search order is what the user sees.
QString describe(const VeskShellError::Case& failure)
{
    return std::visit(Overloaded{
                          [](const VeskShellError::RuntimeManifestNotFound& f) {
                              return QStringLiteral("Unable to find a packaged Vesk runtime manifest. Checked: ")
                                     + f.paths.join(QStringLiteral(", "));
                          },
                          [](const VeskShellError::CapabilityBrokerNotFound& f) {
                              return QStringLiteral("Unable to find the Vesk capability broker. Checked: ")
                                     + f.paths.join(QStringLiteral(", "));
                          },
                          [](const VeskShellError::InvalidManifest& f) {
                              return QStringLiteral("Invalid packaged runtime manifest: ") + f.reason;
                          },
                          [](const VeskShellError::InvalidResponse& f) {
                              return QStringLiteral("Invalid packaged runtime response: ") + f.reason;
                          },
                          [](const VeskShellError::ProcessFailed& f) {
                              // An empty summary, such as one from standard error of only blank
                              // lines, falls back to a generic sentence.
                              const QString summary = VeskShellError::summarizeProcessFailure(f.stderrText);
                              return summary.isEmpty() ? QStringLiteral("A packaged runtime command failed.") : summary;
                          },
                          [](const VeskShellError::KeychainError& f) {
                              // For example, message "Not allowed" with status -1 gives "Not
                              // allowed (OSStatus -1)".
                              return f.message + QStringLiteral(" (OSStatus ") + QString::number(f.status) + u')';
                          },
                      },
                      failure);
}

QString staleRuntimeMessage()
{
    return QStringLiteral("Your local packaged runtime is stale. Relaunch the shell through `")
           + QString::fromLatin1(VeskShellError::developerRelaunchCommand)
           + QStringLiteral("` so it rebuilds the packaged runtime first.");
}

} // namespace

// The base class is built before m_failure, so describe reads the case before it is moved into the
// member.
VeskShellError::VeskShellError(Case failure) : Error(describe(failure)), m_failure(std::move(failure)) {}

VeskShellError VeskShellError::runtimeManifestNotFound(QStringList paths)
{
    return VeskShellError(RuntimeManifestNotFound{std::move(paths)});
}

VeskShellError VeskShellError::capabilityBrokerNotFound(QStringList paths)
{
    return VeskShellError(CapabilityBrokerNotFound{std::move(paths)});
}

VeskShellError VeskShellError::invalidManifest(QString reason)
{
    return VeskShellError(InvalidManifest{std::move(reason)});
}

VeskShellError VeskShellError::invalidResponse(QString reason)
{
    return VeskShellError(InvalidResponse{std::move(reason)});
}

VeskShellError VeskShellError::processFailed(QString command, qint32 status, QString stderrText)
{
    return VeskShellError(ProcessFailed{std::move(command), status, std::move(stderrText)});
}

VeskShellError VeskShellError::keychainError(QString message, qint32 status)
{
    return VeskShellError(KeychainError{std::move(message), status});
}

QString VeskShellError::summarizeProcessFailure(const QString& stderrText)
{
    QStringList lines;
    // Lines are split on line feeds only; trimmed removes a trailing carriage return, and lines of
    // only white space drop out.
    for (const QString& piece : stderrText.split(u'\n', Qt::SkipEmptyParts)) {
        const QString line = text::trimmed(piece);
        if (!line.isEmpty())
            lines.append(line);
    }

    // The first line mentioning "fatal error" in any case wins, cut to what follows a
    // case-sensitive "Error: ". For example, "fatal error: Error: Unknown command: x" gives the
    // stale-runtime sentence, while "fatal error: boom" has no marker and is returned whole.
    for (const QString& line : lines) {
        if (!line.contains(QStringLiteral("fatal error"), Qt::CaseInsensitive))
            continue;
        const QString marker = QStringLiteral("Error: ");
        const qsizetype at = line.indexOf(marker);
        if (at < 0)
            return line;
        const QString rest = text::trimmed(QStringView(line).mid(at + marker.size()));
        return rest.contains(QStringLiteral("Unknown command:")) ? staleRuntimeMessage() : rest;
    }

    for (const QString& line : lines) {
        if (!line.startsWith(QStringLiteral("at ")))
            return line;
    }
    // Reached only when no line is left or every line starts with "at "; the whole text is then
    // returned trimmed and may span several lines.
    return text::trimmed(stderrText);
}

} // namespace vesk
