#pragma once

#include "AnyEncodable.h"
#include "DetachedTask.h"
#include "Json.h"
#include "VeskRuntimeDescriptor.h"
#include "VeskShellError.h"

#include <QByteArray>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QMap>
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

    explicit VeskShellClient(VeskRuntimeDescriptor runtime,
                             InfoDictionarySource infoDictionary = mainBundleInfoDictionary);

    const VeskRuntimeDescriptor& runtime() const noexcept { return m_runtime; }

    // Runs `script` with `arguments` on a thread of its own and decodes its standard output
    // as a Reply. The caller suspends without blocking, calls may overlap freely, and a
    // caller that stops waiting stops neither the thread nor the child. An absent payload
    // gives the child no input pipe at all; a present one is sent as pretty, key-sorted
    // JSON. Fails with the payload's own encoding error before anything starts, with
    // ProcessLaunchError, with VeskShellError::processFailed on a non-zero exit, and with
    // VeskShellError::invalidResponse when the output does not decode. Nothing of this
    // client is used once the call first suspends, so the client may go away meanwhile.
    template <json::Record Reply>
    QCoro::Task<Reply> runJSON(QString script, QStringList arguments,
                               std::optional<AnyEncodable> stdinPayload) const;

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
    static std::optional<QByteArray> encodeRequest(const std::optional<AnyEncodable>& payload);
    // Logs the start line, then runs the program.
    CommandExecutionResult runLoggedCommand(const QString& script, const QStringList& arguments,
                                            const std::optional<QByteArray>& request) const;
    static void logDecoded(const QString& script, const QStringList& arguments,
                           const CommandExecutionResult& result);
    // Logs the decode-failure line and gives the error the caller receives.
    static VeskShellError decodeFailure(const QString& script, const QStringList& arguments,
                                        const CommandExecutionResult& result, const DecodingError& error);

    VeskRuntimeDescriptor m_runtime;
    InfoDictionarySource m_infoDictionary;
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
