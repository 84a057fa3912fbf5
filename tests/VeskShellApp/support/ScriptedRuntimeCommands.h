#pragma once

#include "VeskShellApp/viewmodel/ShellRuntimeCommands.h"
#include "VeskShellCore/base/VeskShellError.h"

#include <QFuture>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QPromise>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>

namespace vesk::testing {

// A runtime that answers from a script: each command line ("bootstrap status", "settings
// print", ...) answers with the reply set for it, or fails once with a chosen error, or
// waits until the test releases it. Every answer arrives on a later turn of the event loop,
// as a real command's does. Records each call's arguments and standard-input JSON.
class ScriptedRuntimeCommands final : public ShellRuntimeCommands {
public:
    struct Call {
        QStringList arguments; // the group word first: "bootstrap", "status"
        std::optional<QJsonValue> input;
        QString commandLine() const { return arguments.mid(0, 2).join(u' '); }
    };

    // Every later call of `command` answers `reply` (an unscripted command fails).
    void setReply(const QString& command, const QJsonValue& reply);
    template <class Record>
    void setRecord(const QString& command, const Record& record)
    {
        setReply(command, record.toJson());
    }
    // The next call of `command` fails with `error`.
    void failNext(const QString& command, const VeskShellError& error);
    // The next call of `command` waits for release(); then it answers as scripted at that time.
    void holdNext(const QString& command);
    // Answers the oldest held call of `command`; false when none waits.
    bool release(const QString& command);
    qsizetype heldCalls() const;

    const QList<Call>& calls() const noexcept { return m_calls; }
    // Each call's command line, in the order the calls were made.
    QStringList commandLines() const;
    void clearCalls() { m_calls.clear(); }

    QCoro::Task<PackagedServiceStatus> serviceStatus() override;
    QCoro::Task<PackagedSettings> settings() override;
    QCoro::Task<PackagedConnectorCatalogReport> connectors() override;
    QCoro::Task<PackagedConnectorDetailReport> connectorDetail(QString connectorId) override;
    QCoro::Task<PackagedMemoriesReport> memories() override;
    QCoro::Task<PackagedMemoryMutationEnvelope> createMemory(QString text) override;
    QCoro::Task<PackagedMemoryMutationEnvelope> updateMemory(qint64 memoryId, QString text) override;
    QCoro::Task<PackagedDoctorReport> doctor() override;
    QCoro::Task<BootstrapInitResponse> initialize(BootstrapInitPayload payload) override;
    QCoro::Task<PackagedDoctorReport> completeOnboarding() override;
    QCoro::Task<PackagedServiceStatus> installLaunchAgent() override;
    QCoro::Task<PackagedServiceStatus> startService() override;
    QCoro::Task<PackagedServiceStatus> stopService() override;
    QCoro::Task<PackagedServiceStatus> restartService() override;
    QCoro::Task<void> prepareRuntimeForLaunch() override;
    QCoro::Task<PackagedTelegramBindingStatus> telegramBindingStatus() override;
    QCoro::Task<TelegramBotTokenValidationResult> validateTelegramBotToken(QString token) override;
    QCoro::Task<void> setSecrets(QMap<QString, QString> secrets) override;
    QCoro::Task<void> deleteSecret(QString name) override;
    QCoro::Task<void> mergeSettings(PackagedSettings settings) override;

private:
    using Promise = std::shared_ptr<QPromise<QJsonValue>>;
    struct Held {
        QString command;
        Promise promise;
    };

    QFuture<QJsonValue> answer(QStringList arguments, std::optional<QJsonValue> input);
    void settle(const QString& command, Promise promise);

    template <class Reply>
    QCoro::Task<Reply> run(QStringList arguments, std::optional<QJsonValue> input = std::nullopt)
    {
        QFuture<QJsonValue> reply = answer(std::move(arguments), std::move(input));
        const QJsonValue json = co_await reply;
        if constexpr (!std::is_void_v<Reply>)
            co_return Reply::fromJson(json);
    }

    QList<Call> m_calls;
    QHash<QString, QJsonValue> m_replies;
    QHash<QString, std::deque<VeskShellError>> m_failures;
    QHash<QString, int> m_holds;
    std::deque<Held> m_held;
};

} // namespace vesk::testing
