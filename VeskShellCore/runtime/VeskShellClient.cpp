/*
 * Drives the packaged runtime through its command-line programs. Each public request picks a
 * subcommand, an optional payload and the response record it expects, then hands them to
 * bootstrapCommand or settingsCommand. runProcess starts a program in the runtime root with the
 * client's environment, the descriptor's manifest path and the app's release values, and turns a
 * nonzero exit into a logged processFailed error. encodeRequest, runLoggedCommand, logDecoded and
 * decodeFailure supply the pretty-printed JSON for standard input and the start, success and
 * decode-failure log lines.
 */
#include "VeskShellCore/runtime/VeskShellClient.h"

#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/runtime/records/RuntimeCommandRecords.h"
#include "VeskShellCore/system/Bundle.h"
#include "VeskShellCore/system/ChildProcess.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QFileInfo>
#include <QProcessEnvironment>

namespace vesk {
namespace {

// Uses only the script's file name: "/rt/bin/vesk-daemon" with {"status"} gives "vesk-daemon
// status".
QString commandLabel(const QString& script, const QStringList& arguments)
{
    return (QStringList{QFileInfo(script).fileName()} + arguments).join(u' ');
}

// Starts with a space so it can be appended to a log line; the sizes count raw bytes.
QString outputSizes(const CommandExecutionResult& result)
{
    return QStringLiteral(" durationMs=%1 stdoutBytes=%2 stderrBytes=%3")
        .arg(result.durationMs)
        .arg(result.standardOutput.size())
        .arg(result.standardError.size());
}

QString outputPreviews(const QByteArray& standardOutput, const QByteArray& standardError)
{
    return QStringLiteral(" stdoutPreview=") + ShellDebugLogger::preview(standardOutput, 0)
           + QStringLiteral(" stderrPreview=") + ShellDebugLogger::preview(standardError, 0);
}

} // namespace

// The info dictionary is a callable that is asked again on each process run rather than read once.
VeskShellClient::VeskShellClient(VeskRuntimeDescriptor runtime, InfoDictionarySource infoDictionary,
                                 QProcessEnvironment environment)
    : m_runtime(std::move(runtime)), m_infoDictionary(std::move(infoDictionary)), m_environment(std::move(environment))
{}

QVariantMap VeskShellClient::mainBundleInfoDictionary()
{
    return Bundle(Bundle::main().bundlePath()).infoDictionary();
}

QMap<QString, QString> VeskShellClient::currentAppReleaseEnvironment() const
{
    // Pairs each exported environment variable with the info-dictionary key it comes from.
    static const std::pair<const char*, const char*> variables[] = {
        {"VESK_APP_VERSION", "CFBundleShortVersionString"},
        {"VESK_APP_BUILD_VERSION", "CFBundleVersion"},
        {"VESK_RELEASE_CHANNEL", "VeskReleaseChannel"},
    };
    const QVariantMap info = m_infoDictionary();
    QMap<QString, QString> environment;
    for (const auto& [variable, key] : variables) {
        const QVariant value = info.value(QString::fromLatin1(key));
        // Only string values are exported, so a version stored as a number, for instance, sets no
        // variable.
        if (value.typeId() != QMetaType::QString)
            continue;
        // Values that trimmedOrAbsent reports as absent are skipped; the others are exported
        // trimmed.
        if (const std::optional<QString> usable = text::trimmedOrAbsent(value.toString()))
            environment.insert(QString::fromLatin1(variable), *usable);
    }
    return environment;
}

CommandExecutionResult VeskShellClient::runProcess(const QString& script, const QStringList& arguments,
                                                   const std::optional<QByteArray>& stdinData) const
{
    ChildProcessSpec spec;
    spec.program = script;
    spec.arguments = arguments;
    // The runtime root is the working folder, so relative paths in the child resolve there.
    spec.workingFolder = m_runtime.runtimeRoot;
    spec.environment = m_environment;
    spec.standardInput = stdinData;
    // Set after the copied environment, so the descriptor's manifest path replaces any inherited
    // VESK_RUNTIME_MANIFEST; the release values, inserted next, likewise override inherited ones.
    spec.environment.insert(QStringLiteral("VESK_RUNTIME_MANIFEST"), m_runtime.manifestPath);
    const QMap<QString, QString> release = currentAppReleaseEnvironment();
    for (auto it = release.begin(); it != release.end(); ++it)
        spec.environment.insert(it.key(), it.value());

    const ChildProcessOutcome outcome = runChildProcess(spec);
    // Built before the status check so the failure log can report sizes and previews.
    const CommandExecutionResult result{outcome.standardOutput, outcome.standardError, outcome.durationMs};
    // Only exit status 0 counts as success, and the output is returned undecoded.
    if (outcome.exitStatus == 0)
        return result;

    ShellDebugLogger::log(QStringLiteral("shell-client command=process_failed script=") + script
                          + QStringLiteral(" args=") + arguments.join(u' ')
                          + QStringLiteral(" status=%1").arg(outcome.exitStatus) + outputSizes(result)
                          + outputPreviews(result.standardOutput, result.standardError));
    // The error names the full script path and arguments, with standard error decoded as UTF-8 and
    // trimmed; standard error that cannot be decoded becomes an empty message.
    throw VeskShellError::processFailed((QStringList{script} + arguments).join(u' '), outcome.exitStatus,
                                        text::trimmed(text::decodeUtf8(result.standardError).value_or(QString())));
}

// No payload means no standard input; otherwise the encoded value is sent as pretty-printed JSON.
std::optional<QByteArray> VeskShellClient::encodeRequest(const std::optional<AnyEncodable>& payload)
{
    if (!payload)
        return std::nullopt;
    return json::encodePretty(payload->encode());
}

CommandExecutionResult VeskShellClient::runLoggedCommand(const QString& script, const QStringList& arguments,
                                                         const std::optional<QByteArray>& request) const
{
    const QString authBaseURLVariable = QStringLiteral("VESK_AUTH_BASE_URL");
    // Logs "(unset)" when the variable is missing, so an unset variable can be told apart from one
    // set to an empty string.
    const QString authBaseURL = m_environment.contains(authBaseURLVariable) ? m_environment.value(authBaseURLVariable)
                                                                            : QStringLiteral("(unset)");
    ShellDebugLogger::log(QStringLiteral("shell-client command=start script=") + script + QStringLiteral(" args=")
                          + arguments.join(u' ') + QStringLiteral(" authBaseURL=") + authBaseURL);
    // The request bytes become the child's standard input.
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
    // Logs the label, sizes, previews and decoder message, then returns the error for the caller
    // to throw; the message shown carries only the decoder's description.
    ShellDebugLogger::log(QStringLiteral("shell-client command=decode_failed label=") + commandLabel(script, arguments)
                          + outputSizes(result) + outputPreviews(result.standardOutput, result.standardError)
                          + QStringLiteral(" error=") + error.description());
    return VeskShellError::invalidResponse(QStringLiteral("Unable to decode CLI response: ") + error.description());
}

namespace {

// `settings set-secrets` reads one flat object of secret names and values.
struct SecretsPayload {
    QMap<QString, QString> secrets;
    // Encodes the map as one object of name-to-value pairs, for example {"A": "1"}.
    QJsonObject toJson() const { return json::encode(secrets).toObject(); }
};

} // namespace

// Decodes the operation envelope and keeps only its service status. Stop, activate, start, restart
// and the launch-agent install and uninstall all go through here.
QCoro::Task<PackagedServiceStatus> VeskShellClient::launchAgentCommand(QStringList arguments) const
{
    // Named locals throughout: gcc 12 mishandles temporaries inside co_await.
    auto command = bootstrapCommand<LaunchAgentOperationEnvelope>(std::move(arguments));
    const auto envelope = co_await command;
    co_return envelope.status;
}

// Works like launchAgentCommand but returns the envelope's connector detail; connector install,
// connect and disconnect use it.
QCoro::Task<PackagedConnectorDetailReport> VeskShellClient::connectorCommand(QStringList arguments,
                                                                             std::optional<AnyEncodable> payload) const
{
    auto command = bootstrapCommand<ConnectorOperationEnvelope>(std::move(arguments), std::move(payload));
    const auto envelope = co_await command;
    co_return envelope.detail;
}

QCoro::Task<PackagedServiceStatus> VeskShellClient::serviceStatus() const
{
    // The status command's reply decodes directly as the service status, without an envelope.
    return bootstrapCommand<PackagedServiceStatus>({QStringLiteral("status")});
}

QCoro::Task<PackagedServiceStatus> VeskShellClient::stopService() const
{
    return launchAgentCommand({QStringLiteral("stop")});
}

QCoro::Task<PackagedServiceStatus> VeskShellClient::activateService(bool shouldRun) const
{
    // The flag picks the state to activate into: --running or --stopped.
    return launchAgentCommand(
        {QStringLiteral("activate"), shouldRun ? QStringLiteral("--running") : QStringLiteral("--stopped")});
}

QCoro::Task<void> VeskShellClient::recordUpdateActivationOutcome(AppUpdateActivationRecord record) const
{
    QStringList arguments{QStringLiteral("record-update-activation"), QStringLiteral("--stdin")};
    // The record is turned into its payload form and sent on standard input. The generic OK reply
    // is awaited and dropped, so only a failure reaches the caller.
    std::optional<AnyEncodable> payload = UpdateActivationOutcomePayload::fromRecord(record);
    auto command = bootstrapCommand<GenericOKResponse>(std::move(arguments), std::move(payload));
    co_await command;
}

QCoro::Task<PackagedDoctorReport> VeskShellClient::doctor() const
{
    return bootstrapCommand<PackagedDoctorReport>({QStringLiteral("doctor")});
}

QCoro::Task<PackagedConnectorCatalogReport> VeskShellClient::connectors() const
{
    return bootstrapCommand<PackagedConnectorCatalogReport>({QStringLiteral("connectors")});
}

QCoro::Task<PackagedConnectorDetailReport> VeskShellClient::connectorDetail(QString connectorId) const
{
    return bootstrapCommand<PackagedConnectorDetailReport>({QStringLiteral("connector-detail"), connectorId});
}

QCoro::Task<TelegramBotTokenValidationResult> VeskShellClient::validateTelegramBotToken(QString token) const
{
    // The token travels in the stdin payload, which keeps it out of the argument list that
    // runProcess writes into its failure log and error message.
    return bootstrapCommand<TelegramBotTokenValidationResult>(
        {QStringLiteral("telegram-token-validate"), QStringLiteral("--stdin")},
        TelegramBotTokenValidationPayload{std::move(token)});
}

QCoro::Task<PackagedTelegramBindingStatus> VeskShellClient::telegramBindingStatus() const
{
    return bootstrapCommand<PackagedTelegramBindingStatus>({QStringLiteral("telegram-binding-status")});
}

QCoro::Task<PackagedMemoriesReport> VeskShellClient::memories() const
{
    return bootstrapCommand<PackagedMemoriesReport>({QStringLiteral("memories")});
}

QCoro::Task<PackagedMemoryMutationEnvelope> VeskShellClient::createMemory(QString text) const
{
    return bootstrapCommand<PackagedMemoryMutationEnvelope>(
        {QStringLiteral("memory-create"), QStringLiteral("--stdin")},
        PackagedMemoryMutationPayload{std::move(text), std::nullopt});
}

QCoro::Task<PackagedMemoryMutationEnvelope> VeskShellClient::updateMemory(qint64 memoryId, QString text) const
{
    // The id goes on the command line in decimal, before --stdin, and the new text comes through
    // the payload.
    return bootstrapCommand<PackagedMemoryMutationEnvelope>(
        {QStringLiteral("memory-update"), QString::number(memoryId), QStringLiteral("--stdin")},
        PackagedMemoryMutationPayload{std::move(text), std::nullopt});
}

QCoro::Task<PackagedConnectorDetailReport> VeskShellClient::installConnector(QString connectorId, bool force) const
{
    QStringList arguments{QStringLiteral("connector-install"), std::move(connectorId)};
    // --force is appended after the connector id, and only when asked for.
    if (force)
        arguments.append(QStringLiteral("--force"));
    return connectorCommand(std::move(arguments), std::nullopt);
}

QCoro::Task<PackagedConnectorDetailReport> VeskShellClient::connectConnector(QString connectorId, QString email) const
{
    return connectorCommand(
        {QStringLiteral("connector-connect"), std::move(connectorId), QStringLiteral("--email"), std::move(email)},
        std::nullopt);
}

QCoro::Task<PackagedConnectorDetailReport> VeskShellClient::connectAPIKeyConnector(QString connectorId,
                                                                                   QString apiKey) const
{
    ConnectorConnectPayload payload;
    // The API key goes in the payload rather than the arguments, as the Telegram token does.
    payload.apiKey = std::move(apiKey);
    return connectorCommand({QStringLiteral("connector-connect"), std::move(connectorId), QStringLiteral("--stdin")},
                            std::move(payload));
}

QCoro::Task<PackagedConnectorDetailReport> VeskShellClient::disconnectConnector(QString connectorId,
                                                                                std::optional<QString> email) const
{
    QStringList arguments{QStringLiteral("connector-disconnect"), std::move(connectorId)};
    // A missing or whitespace-only email disconnects without --email.
    if (email && !text::trimmed(*email).isEmpty())
        arguments << QStringLiteral("--email") << *email;
    return connectorCommand(std::move(arguments), std::nullopt);
}

QCoro::Task<PackagedSettings> VeskShellClient::settings() const
{
    // Only print, merge, set-secrets and delete-secret run through settingsCommand; every other
    // request in this client uses bootstrapCommand.
    return settingsCommand<PackagedSettings>({QStringLiteral("print")});
}

QCoro::Task<BootstrapInitResponse> VeskShellClient::initialize(BootstrapInitPayload payload) const
{
    return bootstrapCommand<BootstrapInitResponse>({QStringLiteral("init"), QStringLiteral("--stdin")},
                                                   std::move(payload));
}

QCoro::Task<void> VeskShellClient::mergeSettings(PackagedSettings settings) const
{
    QStringList arguments{QStringLiteral("merge"), QStringLiteral("--stdin")};
    std::optional<AnyEncodable> payload = std::move(settings);
    auto command = settingsCommand<SettingsMutationResponse>(std::move(arguments), std::move(payload));
    co_await command;
}

QCoro::Task<void> VeskShellClient::setSecrets(QMap<QString, QString> secrets) const
{
    QStringList arguments{QStringLiteral("set-secrets"), QStringLiteral("--stdin")};
    // Secret values travel on standard input; only the name of a secret to delete appears as an
    // argument.
    std::optional<AnyEncodable> payload = SecretsPayload{std::move(secrets)};
    auto command = settingsCommand<SecretsMutationResponse>(std::move(arguments), std::move(payload));
    co_await command;
}

QCoro::Task<void> VeskShellClient::deleteSecret(QString name) const
{
    QStringList arguments{QStringLiteral("delete-secret"), std::move(name)};
    auto command = settingsCommand<SecretDeletionResponse>(std::move(arguments));
    co_await command;
}

QCoro::Task<void> VeskShellClient::installCoreTools() const
{
    QStringList arguments{QStringLiteral("install-core-tools")};
    auto command = bootstrapCommand<GenericOKResponse>(std::move(arguments));
    co_await command;
}

QCoro::Task<void> VeskShellClient::prepareRuntimeForLaunch() const
{
    QStringList arguments{QStringLiteral("prepare-runtime")};
    auto command = bootstrapCommand<GenericOKResponse>(std::move(arguments));
    co_await command;
}

QCoro::Task<PackagedDoctorReport> VeskShellClient::completeOnboarding() const
{
    QStringList arguments{QStringLiteral("complete-onboarding")};
    auto command = bootstrapCommand<CompleteOnboardingResponse>(std::move(arguments));
    // Only the doctor report inside the reply is returned.
    const auto reply = co_await command;
    co_return reply.doctor;
}

QCoro::Task<PackagedServiceStatus> VeskShellClient::installLaunchAgent() const
{
    return launchAgentCommand({QStringLiteral("install-launch-agent")});
}

QCoro::Task<PackagedServiceStatus> VeskShellClient::startService() const
{
    return launchAgentCommand({QStringLiteral("start")});
}

QCoro::Task<PackagedServiceStatus> VeskShellClient::restartService() const
{
    return launchAgentCommand({QStringLiteral("restart")});
}

QCoro::Task<PackagedServiceStatus> VeskShellClient::uninstallLaunchAgent() const
{
    return launchAgentCommand({QStringLiteral("uninstall-launch-agent")});
}

} // namespace vesk
