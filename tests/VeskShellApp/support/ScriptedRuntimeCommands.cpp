/*
 * Implements the scripted runtime. Each command method builds an argument list and passes it to
 * run, which calls answer, awaits the future and decodes the JSON with the reply type's fromJson.
 * answer records the call and keys it by its command line, the first two arguments. It then either
 * parks the promise in m_held when a hold is pending, or settles it at once. settle chooses, in
 * this order, a queued failure, a set reply, or a "not scripted" error, and delivers the result on
 * a later event-loop turn.
 */
#include "tests/VeskShellApp/support/ScriptedRuntimeCommands.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QJsonObject>

namespace vesk::testing {

namespace {

// Prepends the group word so the first two arguments form the scripted key: {"status"} becomes the
// command line "bootstrap status".
QStringList bootstrap(QStringList arguments)
{
    arguments.prepend(QStringLiteral("bootstrap"));
    return arguments;
}

QStringList settingsGroup(QStringList arguments)
{
    arguments.prepend(QStringLiteral("settings"));
    return arguments;
}

// The standard-input body of the memory commands is {"text": text}.
QJsonObject textPayload(const QString& text)
{
    return QJsonObject{{QStringLiteral("text"), text}};
}

} // namespace

// Replaces any earlier reply for this command. Replies are not used up, so one setting answers
// every later call.
void ScriptedRuntimeCommands::setReply(const QString& command, const QJsonValue& reply)
{
    m_replies.insert(command, reply);
}

// Failures queue per command. Each one is used once, in the order it was added, and takes
// precedence over any reply.
void ScriptedRuntimeCommands::failNext(const QString& command, const VeskShellError& error)
{
    m_failures[command].push_back(error);
}

// Holds are counted, so calling this twice parks the next two calls of the command.
void ScriptedRuntimeCommands::holdNext(const QString& command)
{
    ++m_holds[command];
}

qsizetype ScriptedRuntimeCommands::heldCalls() const
{
    return qsizetype(m_held.size());
}

bool ScriptedRuntimeCommands::release(const QString& command)
{
    // Scans from the oldest held call, so held calls of one command are released first in, first
    // out. The reply is chosen at release time, so a test can change the script while a call
    // waits.
    for (auto held = m_held.begin(); held != m_held.end(); ++held) {
        if (held->command == command) {
            // The entry is copied before erase, because the iterator no longer refers to it
            // afterwards.
            const Held released = *held;
            m_held.erase(held);
            settle(released.command, released.promise);
            return true;
        }
    }
    return false;
}

QStringList ScriptedRuntimeCommands::commandLines() const
{
    QStringList lines;
    for (const Call& call : m_calls)
        lines.append(call.commandLine());
    return lines;
}

QFuture<QJsonValue> ScriptedRuntimeCommands::answer(QStringList arguments, std::optional<QJsonValue> input)
{
    // The call is recorded before any hold or answer, so commandLines also lists calls that are
    // still waiting.
    const Call call{std::move(arguments), std::move(input)};
    m_calls.append(call);
    // Shared ownership keeps the promise alive both in m_held and in the queued lambda after this
    // returns. start() marks the future as running before it is handed out.
    auto promise = std::make_shared<QPromise<QJsonValue>>();
    promise->start();
    QFuture<QJsonValue> future = promise->future();
    const QString command = call.commandLine();
    // value() gives 0 for a command never held, so only commands with a pending hold are parked.
    if (m_holds.value(command) > 0) {
        --m_holds[command];
        m_held.push_back({command, promise});
    } else {
        settle(command, promise);
    }
    return future;
}

void ScriptedRuntimeCommands::settle(const QString& command, Promise promise)
{
    std::exception_ptr failure;
    QJsonValue reply;
    // This order sets precedence: a queued failure beats a set reply, and a command with neither
    // fails with exit code 99 instead of hanging.
    if (auto failures = m_failures.find(command); failures != m_failures.end() && !failures->empty()) {
        failure = std::make_exception_ptr(failures->front());
        failures->pop_front();
    } else if (m_replies.contains(command)) {
        reply = m_replies.value(command);
    } else {
        failure = std::make_exception_ptr(VeskShellError::processFailed(command, 99, QStringLiteral("not scripted")));
    }
    // The result is queued onto the application object, so the future completes on a later turn
    // even when settle runs inside the caller's own call. An application object must exist and its
    // event loop must run for any answer to arrive.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [promise, failure, reply] {
            if (failure)
                promise->setException(failure);
            else
                promise->addResult(reply);
            // finish() runs on both paths, so the awaiting coroutine resumes either with the value
            // or by rethrowing the error.
            promise->finish();
        },
        Qt::QueuedConnection);
}

QCoro::Task<PackagedServiceStatus> ScriptedRuntimeCommands::serviceStatus()
{
    return run<PackagedServiceStatus>(bootstrap({QStringLiteral("status")}));
}

QCoro::Task<PackagedSettings> ScriptedRuntimeCommands::settings()
{
    return run<PackagedSettings>(settingsGroup({QStringLiteral("print")}));
}

QCoro::Task<PackagedConnectorCatalogReport> ScriptedRuntimeCommands::connectors()
{
    return run<PackagedConnectorCatalogReport>(bootstrap({QStringLiteral("connectors")}));
}

QCoro::Task<PackagedConnectorDetailReport> ScriptedRuntimeCommands::connectorDetail(QString connectorId)
{
    return run<PackagedConnectorDetailReport>(bootstrap({QStringLiteral("connector-detail"), connectorId}));
}

QCoro::Task<PackagedMemoriesReport> ScriptedRuntimeCommands::memories()
{
    return run<PackagedMemoriesReport>(bootstrap({QStringLiteral("memories")}));
}

QCoro::Task<PackagedMemoryMutationEnvelope> ScriptedRuntimeCommands::createMemory(QString text)
{
    return run<PackagedMemoryMutationEnvelope>(bootstrap({QStringLiteral("memory-create"), QStringLiteral("--stdin")}),
                                               textPayload(text));
}

QCoro::Task<PackagedMemoryMutationEnvelope> ScriptedRuntimeCommands::updateMemory(qint64 memoryId, QString text)
{
    // Only the first two arguments form the key, so "bootstrap memory-update 42 --stdin" and the
    // same call for id 7 share the script entry "bootstrap memory-update".
    return run<PackagedMemoryMutationEnvelope>(
        bootstrap({QStringLiteral("memory-update"), QString::number(memoryId), QStringLiteral("--stdin")}),
        textPayload(text));
}

QCoro::Task<PackagedDoctorReport> ScriptedRuntimeCommands::doctor()
{
    return run<PackagedDoctorReport>(bootstrap({QStringLiteral("doctor")}));
}

QCoro::Task<BootstrapInitResponse> ScriptedRuntimeCommands::initialize(BootstrapInitPayload payload)
{
    return run<BootstrapInitResponse>(bootstrap({QStringLiteral("init"), QStringLiteral("--stdin")}), payload.toJson());
}

QCoro::Task<PackagedDoctorReport> ScriptedRuntimeCommands::completeOnboarding()
{
    return run<PackagedDoctorReport>(bootstrap({QStringLiteral("complete-onboarding")}));
}

QCoro::Task<PackagedServiceStatus> ScriptedRuntimeCommands::installLaunchAgent()
{
    return run<PackagedServiceStatus>(bootstrap({QStringLiteral("install-launch-agent")}));
}

QCoro::Task<PackagedServiceStatus> ScriptedRuntimeCommands::startService()
{
    return run<PackagedServiceStatus>(bootstrap({QStringLiteral("start")}));
}

QCoro::Task<PackagedServiceStatus> ScriptedRuntimeCommands::stopService()
{
    return run<PackagedServiceStatus>(bootstrap({QStringLiteral("stop")}));
}

QCoro::Task<PackagedServiceStatus> ScriptedRuntimeCommands::restartService()
{
    return run<PackagedServiceStatus>(bootstrap({QStringLiteral("restart")}));
}

QCoro::Task<void> ScriptedRuntimeCommands::prepareRuntimeForLaunch()
{
    // Void commands still wait for a scripted reply of any JSON value; without one the call fails
    // as not scripted.
    return run<void>(bootstrap({QStringLiteral("prepare-runtime")}));
}

QCoro::Task<PackagedTelegramBindingStatus> ScriptedRuntimeCommands::telegramBindingStatus()
{
    return run<PackagedTelegramBindingStatus>(bootstrap({QStringLiteral("telegram-binding-status")}));
}

QCoro::Task<TelegramBotTokenValidationResult> ScriptedRuntimeCommands::validateTelegramBotToken(QString token)
{
    return run<TelegramBotTokenValidationResult>(
        bootstrap({QStringLiteral("telegram-token-validate"), QStringLiteral("--stdin")}),
        QJsonObject{{QStringLiteral("bot_token"), token}});
}

QCoro::Task<void> ScriptedRuntimeCommands::setSecrets(QMap<QString, QString> secrets)
{
    QJsonObject values;
    for (auto secret = secrets.cbegin(); secret != secrets.cend(); ++secret)
        values.insert(secret.key(), secret.value());
    // The secrets travel as standard-input JSON rather than as arguments, so the recorded command
    // line is "settings set-secrets".
    return run<void>(settingsGroup({QStringLiteral("set-secrets"), QStringLiteral("--stdin")}), values);
}

QCoro::Task<void> ScriptedRuntimeCommands::deleteSecret(QString name)
{
    return run<void>(settingsGroup({QStringLiteral("delete-secret"), name}));
}

QCoro::Task<void> ScriptedRuntimeCommands::mergeSettings(PackagedSettings settings)
{
    return run<void>(settingsGroup({QStringLiteral("merge"), QStringLiteral("--stdin")}), settings.toJson());
}

} // namespace vesk::testing
