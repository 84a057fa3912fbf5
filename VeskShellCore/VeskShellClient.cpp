/*
 * Runs runtime programs as child processes and writes a log line at each step. runProcess builds
 * the child's spec from the runtime root, a copy of the system environment, the manifest path and
 * release variables read afresh from the Info dictionary source. It turns any non-zero exit into a
 * logged processFailed error. runLoggedCommand logs a start line and then calls runProcess.
 * encodeRequest, logDecoded and decodeFailure serve the templated runJSON in the header, which
 * encodes the payload, runs the command on a detached task and logs either the decoded success or
 * the decode failure.
 */
#include "VeskShellClient.h"

#include "Bundle.h"
#include "ChildProcess.h"
#include "ShellDebugLogger.h"
#include "Text.h"

#include <QFileInfo>
#include <QProcessEnvironment>

namespace vesk {
namespace {

// The label has the script's file name without its folder, then the arguments, all separated by
// spaces. For example, /opt/rt/bin/run with arguments status --json gives "run status --json".
QString commandLabel(const QString& script, const QStringList& arguments)
{
    return (QStringList {QFileInfo(script).fileName()} + arguments).join(u' ');
}

// Each field starts with a space, so the suffix can be appended straight onto any log line.
QString outputSizes(const CommandExecutionResult& result)
{
    return QStringLiteral(" durationMs=%1 stdoutBytes=%2 stderrBytes=%3")
        .arg(result.durationMs)
        .arg(result.standardOutput.size())
        .arg(result.standardError.size());
}

// The previews come from ShellDebugLogger::preview, with the same argument for both streams, so
// stdout and stderr are shown alike.
QString outputPreviews(const QByteArray& standardOutput, const QByteArray& standardError)
{
    return QStringLiteral(" stdoutPreview=") + ShellDebugLogger::preview(standardOutput, 0)
        + QStringLiteral(" stderrPreview=") + ShellDebugLogger::preview(standardError, 0);
}

} // namespace

VeskShellClient::VeskShellClient(VeskRuntimeDescriptor runtime, InfoDictionarySource infoDictionary)
    : m_runtime(std::move(runtime)), m_infoDictionary(std::move(infoDictionary))
{
}

QVariantMap VeskShellClient::mainBundleInfoDictionary()
{
    // The main bundle is looked up and its dictionary read on each call; nothing is cached between
    // commands.
    return Bundle(Bundle::main().bundlePath()).infoDictionary();
}

QMap<QString, QString> VeskShellClient::currentAppReleaseEnvironment() const
{
    static const std::pair<const char*, const char*> variables[] = {
        {"VESK_APP_VERSION", "CFBundleShortVersionString"},
        {"VESK_APP_BUILD_VERSION", "CFBundleVersion"},
        {"VESK_RELEASE_CHANNEL", "VeskReleaseChannel"},
    };
    // The source is called once per call, so all three lookups see the same dictionary.
    const QVariantMap info = m_infoDictionary();
    QMap<QString, QString> environment;
    for (const auto& [variable, key] : variables) {
        const QVariant value = info.value(QString::fromLatin1(key));
        // Values of any other type, such as numbers, are skipped rather than converted to text.
        if (value.typeId() != QMetaType::QString)
            continue;
        // A key for which trimmedOrAbsent gives nothing is left out of the map. The child then
        // keeps whatever value of that name it inherits from the system environment.
        if (const std::optional<QString> usable = text::trimmedOrAbsent(value.toString()))
            environment.insert(QString::fromLatin1(variable), *usable);
    }
    return environment;
}

CommandExecutionResult VeskShellClient::runProcess(const QString& script, const QStringList& arguments,
                                                   const std::optional<QByteArray>& stdinData) const
{
    // The child runs in the runtime root with a copy of this process's environment, and stdinData
    // is handed on unchanged.
    ChildProcessSpec spec {script, arguments, m_runtime.runtimeRoot, QProcessEnvironment::systemEnvironment(),
                           stdinData};
    // Inserted after the system copy, so it overrides an inherited variable of the same name; the
    // release values below override in the same way.
    spec.environment.insert(QStringLiteral("VESK_RUNTIME_MANIFEST"), m_runtime.manifestPath);
    const QMap<QString, QString> release = currentAppReleaseEnvironment();
    for (auto it = release.begin(); it != release.end(); ++it)
        spec.environment.insert(it.key(), it.value());

    // Blocks the calling thread until the child ends.
    const ChildProcessOutcome outcome = runChildProcess(spec);
    const CommandExecutionResult result {outcome.standardOutput, outcome.standardError, outcome.durationMs};
    // Only status 0 counts as success, even when standardError is not empty.
    if (outcome.exitStatus == 0)
        return result;

    ShellDebugLogger::log(QStringLiteral("shell-client command=process_failed script=") + script
                          + QStringLiteral(" args=") + arguments.join(u' ')
                          + QStringLiteral(" status=%1").arg(outcome.exitStatus) + outputSizes(result)
                          + outputPreviews(result.standardOutput, result.standardError));
    // The error holds the full script path and arguments, the status, and standard error decoded
    // as UTF-8 and trimmed. Bytes that do not decode give an empty message.
    throw VeskShellError::processFailed((QStringList {script} + arguments).join(u' '), outcome.exitStatus,
                                        text::trimmed(text::decodeUtf8(result.standardError).value_or(QString())));
}

std::optional<QByteArray> VeskShellClient::encodeRequest(const std::optional<AnyEncodable>& payload)
{
    // No payload gives no stdin data, and runProcess hands that on as absent.
    if (!payload)
        return std::nullopt;
    return json::encodePretty(payload->encode());
}

CommandExecutionResult VeskShellClient::runLoggedCommand(const QString& script, const QStringList& arguments,
                                                         const std::optional<QByteArray>& request) const
{
    // This value is only logged, to record which sign-in address the child inherits. "(unset)"
    // tells an absent variable apart from one that is set but empty.
    const QString authBaseURL = qEnvironmentVariableIsSet("VESK_AUTH_BASE_URL")
        ? qEnvironmentVariable("VESK_AUTH_BASE_URL")
        : QStringLiteral("(unset)");
    ShellDebugLogger::log(QStringLiteral("shell-client command=start script=") + script + QStringLiteral(" args=")
                          + arguments.join(u' ') + QStringLiteral(" authBaseURL=") + authBaseURL);
    return runProcess(script, arguments, request);
}

void VeskShellClient::logDecoded(const QString& script, const QStringList& arguments,
                                 const CommandExecutionResult& result)
{
    ShellDebugLogger::log(QStringLiteral("shell-client command=ok label=") + commandLabel(script, arguments)
                          + outputSizes(result));
}

VeskShellError VeskShellClient::decodeFailure(const QString& script, const QStringList& arguments,
                                              const CommandExecutionResult& result, const DecodingError& error)
{
    // The log line includes the output previews, so the unreadable reply can be inspected. The
    // error is returned rather than thrown, so runJSON's catch block throws it itself.
    ShellDebugLogger::log(QStringLiteral("shell-client command=decode_failed label=") + commandLabel(script, arguments)
                          + outputSizes(result) + outputPreviews(result.standardOutput, result.standardError)
                          + QStringLiteral(" error=") + error.description());
    return VeskShellError::invalidResponse(QStringLiteral("Unable to decode CLI response: ") + error.description());
}

} // namespace vesk
