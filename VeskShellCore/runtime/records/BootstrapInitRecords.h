#pragma once

// What `bootstrap init --stdin` reads and prints, and the two Telegram replies. The payload
// uses the snapshot's snake-case keys; the replies use the runtime's camel-case keys.

#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/runtime/records/PackagedDoctorReport.h"
#include "VeskShellCore/runtime/records/PackagedSettings.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vesk {

struct BootstrapInitPayload {
    std::optional<PackagedSettings> settings;
    std::optional<bool> installCoreTools;
    std::optional<bool> forceInstallCoreTools;

    static BootstrapInitPayload fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const { return std::tie(settings, installCoreTools, forceInstallCoreTools); }
    friend bool operator==(const BootstrapInitPayload& a, const BootstrapInitPayload& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

// The application reads none of it, but a reply that does not decode still fails the command.
struct BootstrapInitResponse {
    bool ok = false;
    QString runtimeMode;
    QString appSupportDir;
    QString settingsPath;
    PackagedDoctorReport doctor;

    VESK_JSON_RECORD(BootstrapInitResponse, ok, runtimeMode, appSupportDir, settingsPath, doctor)
};

struct TelegramBotTokenValidationResult {
    bool ok = false;
    std::optional<QString> botUsername;
    std::optional<qint64> botID;
    std::optional<bool> canReadAllGroupMessages;
    std::optional<QString> error;

    static TelegramBotTokenValidationResult fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const { return std::tie(ok, botUsername, botID, canReadAllGroupMessages, error); }
    friend bool operator==(const TelegramBotTokenValidationResult& a, const TelegramBotTokenValidationResult& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

struct PackagedTelegramBindingStatus {
    QString runtimeMode;
    bool ownerBound = false;

    VESK_JSON_RECORD(PackagedTelegramBindingStatus, runtimeMode, ownerBound)
};

} // namespace vesk
