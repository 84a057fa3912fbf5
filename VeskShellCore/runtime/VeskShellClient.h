#pragma once

#include "VeskShellCore/base/AnyEncodable.h"
#include "VeskShellCore/base/DetachedTask.h"
#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/base/VeskShellError.h"
#include "VeskShellCore/runtime/VeskRuntimeDescriptor.h"
#include "VeskShellCore/runtime/records/AppUpdateActivationRecord.h"
#include "VeskShellCore/runtime/records/BootstrapInitRecords.h"
#include "VeskShellCore/runtime/records/PackagedConnectorRecords.h"
#include "VeskShellCore/runtime/records/PackagedDoctorReport.h"
#include "VeskShellCore/runtime/records/PackagedMemoryRecords.h"
#include "VeskShellCore/runtime/records/PackagedServiceStatus.h"
#include "VeskShellCore/runtime/records/PackagedSettings.h"

#include <QByteArray>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vesk {

// One successful run of a runtime program.
struct CommandExecutionResult {
    QByteArray standardOutput;
    QByteArray standardError; // may hold warnings even on success
    qint64 durationMs = 0;
};

// The application's link to the packaged assistant runtime: every runtime command is one
// run of a runtime program as a child process, with JSON in and out. A plain value; copies
// are independent, and every command works on a copy of its own.
class VeskShellClient {
public:
    // The bundle's Info dictionary, read afresh for every command so a replaced bundle
    // hands its new release identity to the runtime.
    using InfoDictionarySource = std::function<QVariantMap()>;

    // `environment` is what every runtime program inherits, before the client adds its own.
    explicit VeskShellClient(VeskRuntimeDescriptor runtime,
                             InfoDictionarySource infoDictionary = mainBundleInfoDictionary,
                             QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    const VeskRuntimeDescriptor& runtime() const noexcept { return m_runtime; }

    // The runtime's commands, one child process each. Every operation decodes the whole
    // reply, so a reply missing any required member fails even where only part of it is
    // handed back; a reply's `ok` is never consulted. Failures are those of runJSON.
    QCoro::Task<PackagedServiceStatus> serviceStatus() const;
    QCoro::Task<PackagedServiceStatus> stopService() const;
    QCoro::Task<PackagedServiceStatus> activateService(bool shouldRun) const;
    // Tells the runtime how an update's activation ended: eight fields of the record.
    QCoro::Task<void> recordUpdateActivationOutcome(AppUpdateActivationRecord record) const;
    QCoro::Task<PackagedDoctorReport> doctor() const;
    QCoro::Task<PackagedConnectorCatalogReport> connectors() const;
    QCoro::Task<PackagedConnectorDetailReport> connectorDetail(QString connectorId) const;
    QCoro::Task<TelegramBotTokenValidationResult> validateTelegramBotToken(QString token) const;
    QCoro::Task<PackagedTelegramBindingStatus> telegramBindingStatus() const;
    QCoro::Task<PackagedMemoriesReport> memories() const;
    QCoro::Task<PackagedMemoryMutationEnvelope> createMemory(QString text) const;
    QCoro::Task<PackagedMemoryMutationEnvelope> updateMemory(qint64 memoryId, QString text) const;
    QCoro::Task<PackagedConnectorDetailReport> installConnector(QString connectorId, bool force) const;
    QCoro::Task<PackagedConnectorDetailReport> connectConnector(QString connectorId, QString email) const;
    // The key travels on standard input, never on the command line.
    QCoro::Task<PackagedConnectorDetailReport> connectAPIKeyConnector(QString connectorId, QString apiKey) const;
    // An e-mail that is blank once trimmed is not passed; any other is passed untrimmed.
    QCoro::Task<PackagedConnectorDetailReport> disconnectConnector(QString connectorId,
                                                                   std::optional<QString> email) const;
    QCoro::Task<PackagedSettings> settings() const;
    QCoro::Task<BootstrapInitResponse> initialize(BootstrapInitPayload payload) const;
    QCoro::Task<void> mergeSettings(PackagedSettings settings) const;
    // Secret name to value; values travel on standard input only.
    QCoro::Task<void> setSecrets(QMap<QString, QString> secrets) const;
    QCoro::Task<void> deleteSecret(QString name) const;
    QCoro::Task<void> installCoreTools() const;
    QCoro::Task<void> prepareRuntimeForLaunch() const;
    QCoro::Task<PackagedDoctorReport> completeOnboarding() const;
    QCoro::Task<PackagedServiceStatus> installLaunchAgent() const;
    QCoro::Task<PackagedServiceStatus> startService() const;
    QCoro::Task<PackagedServiceStatus> restartService() const;
    QCoro::Task<PackagedServiceStatus> uninstallLaunchAgent() const;

    // Runs `script` with `arguments` on a thread of its own and decodes its standard output
    // as a Reply. The caller suspends without blocking, calls may overlap freely, and a
    // caller that stops waiting stops neither the thread nor the child. An absent payload
    // gives the child no input pipe at all; a present one is sent as pretty, key-sorted
    // JSON. Fails with the payload's own encoding error before anything starts, with
    // ProcessLaunchError, with VeskShellError::processFailed on a non-zero exit, and with
    // VeskShellError::invalidResponse when the output does not decode. Nothing of this
    // client is used once the call first suspends, so the client may go away meanwhile.
    template <json::Record Reply>
    QCoro::Task<Reply> runJSON(QString script, QStringList arguments, std::optional<AnyEncodable> stdinPayload) const;

    // Runs one program to its end on the calling thread, in the runtime's root folder with
    // our environment plus the manifest path and the release identity. Returns the outputs
    // on exit status 0; otherwise logs the failure (sizes only) and throws processFailed
    // (a signal's number stands in for the status). Throws ProcessLaunchError when the
    // program cannot start.
    CommandExecutionResult runProcess(const QString& script, const QStringList& arguments,
                                      const std::optional<QByteArray>& stdinData) const;

    // VESK_APP_VERSION, VESK_APP_BUILD_VERSION and VESK_RELEASE_CHANNEL from the Info
    // dictionary, each only when it is a text that is not blank, trimmed.
    QMap<QString, QString> currentAppReleaseEnvironment() const;

    static QVariantMap mainBundleInfoDictionary();

private:
    // One `bootstrap` or `settings` command line, the group word put in front.
    template <json::Record Reply>
    QCoro::Task<Reply> bootstrapCommand(QStringList arguments, std::optional<AnyEncodable> payload = std::nullopt) const
    {
        arguments.prepend(QStringLiteral("bootstrap"));
        return runJSON<Reply>(m_runtime.bootstrapCLIPath, std::move(arguments), std::move(payload));
    }
    template <json::Record Reply>
    QCoro::Task<Reply> settingsCommand(QStringList arguments, std::optional<AnyEncodable> payload = std::nullopt) const
    {
        arguments.prepend(QStringLiteral("settings"));
        return runJSON<Reply>(m_runtime.settingsCLIPath, std::move(arguments), std::move(payload));
    }
    // The service's state after a launch-agent command.
    QCoro::Task<PackagedServiceStatus> launchAgentCommand(QStringList arguments) const;
    // The connector's state after a connector command.
    QCoro::Task<PackagedConnectorDetailReport> connectorCommand(QStringList arguments,
                                                                std::optional<AnyEncodable> payload) const;
    static std::optional<QByteArray> encodeRequest(const std::optional<AnyEncodable>& payload);
    // Logs the start line, then runs the program.
    CommandExecutionResult runLoggedCommand(const QString& script, const QStringList& arguments,
                                            const std::optional<QByteArray>& request) const;
    static void logDecoded(const QString& script, const QStringList& arguments, const CommandExecutionResult& result);
    // Logs the decode-failure line and gives the error the caller receives.
    static VeskShellError decodeFailure(const QString& script, const QStringList& arguments,
                                        const CommandExecutionResult& result, const DecodingError& error);

    VeskRuntimeDescriptor m_runtime;
    InfoDictionarySource m_infoDictionary;
    QProcessEnvironment m_environment;
};

template <json::Record Reply>
QCoro::Task<Reply> VeskShellClient::runJSON(QString script, QStringList arguments,
                                            std::optional<AnyEncodable> stdinPayload) const
{
    const std::optional<QByteArray> request = encodeRequest(stdinPayload);
    // A named local: gcc 12 mishandles temporaries with captures inside co_await.
    QFuture<Reply> command = runDetached([client = *this, script, arguments, request] {
        const CommandExecutionResult result = client.runLoggedCommand(script, arguments, request);
        std::optional<Reply> reply;
        try {
            reply = json::decodeDocument<Reply>(result.standardOutput);
        } catch (const DecodingError& error) {
            throw decodeFailure(script, arguments, result, error);
        }
        logDecoded(script, arguments, result);
        return std::move(*reply);
    });
    co_return co_await command;
}

} // namespace vesk
