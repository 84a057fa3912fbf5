#pragma once

// The request bodies the runtime client writes to a command's standard input and the reply
// bodies that wrap, or stand in for, a runtime record. Request keys are snake case, reply
// keys camel case, both exactly as the runtime's command line spells them.
//
// The client only writes the requests and only reads the replies; the other direction
// exists for the simulated runtime, which must read what the client sends and answer with
// replies that are sure to decode.

#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/runtime/records/AppUpdateActivationRecord.h"
#include "VeskShellCore/runtime/records/PackagedConnectorRecords.h"
#include "VeskShellCore/runtime/records/PackagedDoctorReport.h"
#include "VeskShellCore/runtime/records/PackagedServiceStatus.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// Standard input of `bootstrap record-update-activation --stdin`.
struct UpdateActivationOutcomePayload {
    QString updateID; // lower-case hyphenated UUID
    QString sourceVersion;
    QString sourceBuild;
    QString targetVersion;
    QString targetBuild;
    QString channel;
    bool assistantWasRunning = false;
    qint64 recoveryAttempts = 0;

    // The eight fields the runtime is told about; the rest of the record stays with us.
    static UpdateActivationOutcomePayload fromRecord(const AppUpdateActivationRecord& record);

    static constexpr auto jsonMembers()
    {
        using T = UpdateActivationOutcomePayload;
        return std::tuple{json::member(u"update_id", &T::updateID),
                          json::member(u"source_version", &T::sourceVersion),
                          json::member(u"source_build", &T::sourceBuild),
                          json::member(u"target_version", &T::targetVersion),
                          json::member(u"target_build", &T::targetBuild),
                          json::member(u"channel", &T::channel),
                          json::member(u"assistant_was_running", &T::assistantWasRunning),
                          json::member(u"recovery_attempts", &T::recoveryAttempts)};
    }
    VESK_JSON_KEYED_RECORD(UpdateActivationOutcomePayload)
};

// Standard input of `bootstrap connector-connect <id> --stdin`.
struct ConnectorConnectPayload {
    std::optional<QString> email;
    std::optional<QString> apiKey;
    std::optional<QString> clientState;
    std::optional<QString> grant;

    static constexpr auto jsonMembers()
    {
        using T = ConnectorConnectPayload;
        return std::tuple{json::member(u"email", &T::email), json::member(u"api_key", &T::apiKey),
                          json::member(u"client_state", &T::clientState), json::member(u"grant", &T::grant)};
    }
    VESK_JSON_KEYED_RECORD(ConnectorConnectPayload)
};

// Standard input of `bootstrap memory-create --stdin` and `bootstrap memory-update <id> --stdin`.
struct PackagedMemoryMutationPayload {
    QString text;
    std::optional<QString> conversationId;

    static constexpr auto jsonMembers()
    {
        using T = PackagedMemoryMutationPayload;
        return std::tuple{json::member(u"text", &T::text), json::member(u"conversation_id", &T::conversationId)};
    }
    VESK_JSON_KEYED_RECORD(PackagedMemoryMutationPayload)
};

// Standard input of `bootstrap telegram-token-validate --stdin`.
struct TelegramBotTokenValidationPayload {
    QString botToken;

    static constexpr auto jsonMembers()
    {
        return std::tuple{json::member(u"bot_token", &TelegramBotTokenValidationPayload::botToken)};
    }
    VESK_JSON_KEYED_RECORD(TelegramBotTokenValidationPayload)
};

// Every reply carries `ok`, which is decoded and never consulted: a command fails through
// its exit status, so a reply with `ok` false from a command that exited 0 is a success.

// Reply of `bootstrap record-update-activation`, `install-core-tools` and `prepare-runtime`.
struct GenericOKResponse {
    bool ok = false;
    VESK_JSON_RECORD(GenericOKResponse, ok)
};

// Reply of `settings merge --stdin`.
struct SettingsMutationResponse {
    bool ok = false;
    QString settingsPath;
    VESK_JSON_RECORD(SettingsMutationResponse, ok, settingsPath)
};

// Reply of `settings set-secrets --stdin`.
struct SecretsMutationResponse {
    bool ok = false;
    QList<QString> wroteAccounts;
    VESK_JSON_RECORD(SecretsMutationResponse, ok, wroteAccounts)
};

// Reply of `settings delete-secret <name>`.
struct SecretDeletionResponse {
    bool ok = false;
    QString account;
    VESK_JSON_RECORD(SecretDeletionResponse, ok, account)
};

// Reply of `bootstrap complete-onboarding`.
struct CompleteOnboardingResponse {
    bool ok = false;
    PackagedDoctorReport doctor;
    VESK_JSON_RECORD(CompleteOnboardingResponse, ok, doctor)
};

// Reply of every command that changes the assistant's launch agent; `status` is the
// service after the change.
struct LaunchAgentOperationEnvelope {
    bool ok = false;
    QString runtimeMode;
    QString action;
    QString label;
    QString plistPath;
    PackagedServiceStatus status;
    VESK_JSON_RECORD(LaunchAgentOperationEnvelope, ok, runtimeMode, action, label, plistPath, status)
};

// Reply of `bootstrap connector-install`, `connector-connect` and `connector-disconnect`;
// `detail` is the connector after the change.
struct ConnectorOperationEnvelope {
    bool ok = false;
    QString runtimeMode;
    QString action;
    QString connectorId;
    PackagedConnectorDetailReport detail;
    std::optional<QString> authorizationUrl;
    VESK_JSON_RECORD(ConnectorOperationEnvelope, ok, runtimeMode, action, connectorId, detail, authorizationUrl)
};

} // namespace vesk
