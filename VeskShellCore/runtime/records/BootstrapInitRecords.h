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

    static constexpr auto jsonMembers()
    {
        using T = BootstrapInitPayload;
        return std::tuple{json::member(u"settings", &T::settings),
                          json::member(u"install_core_tools", &T::installCoreTools),
                          json::member(u"force_install_core_tools", &T::forceInstallCoreTools)};
    }
    VESK_JSON_KEYED_RECORD(BootstrapInitPayload)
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

    static constexpr auto jsonMembers()
    {
        using T = TelegramBotTokenValidationResult;
        return std::tuple{json::member(u"ok", &T::ok), json::member(u"botUsername", &T::botUsername),
                          json::member(u"botId", &T::botID),
                          json::member(u"canReadAllGroupMessages", &T::canReadAllGroupMessages),
                          json::member(u"error", &T::error)};
    }
    VESK_JSON_KEYED_RECORD(TelegramBotTokenValidationResult)
};

struct PackagedTelegramBindingStatus {
    QString runtimeMode;
    bool ownerBound = false;

    VESK_JSON_RECORD(PackagedTelegramBindingStatus, runtimeMode, ownerBound)
};

} // namespace vesk
