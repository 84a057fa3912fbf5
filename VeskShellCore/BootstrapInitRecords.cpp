/*
 * Converts the bootstrap init request and response, the Telegram token validation result and the
 * Telegram binding status to and from JSON. Each fromJson reads through json::ObjectReader,
 * marking every key as required or optional, and each toJson writes the same keys through
 * json::ObjectWriter, so a record converts back to its own keys. The request uses snake_case keys
 * while the others use camelCase, and botID travels as "botId".
 */
#include "BootstrapInitRecords.h"

namespace vesk {

BootstrapInitPayload BootstrapInitPayload::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    BootstrapInitPayload payload;
    // All three payload fields are read as optional, so a caller may send settings alone or only
    // the install flags.
    payload.settings = reader.optional<PackagedSettings>(u"settings");
    payload.installCoreTools = reader.optional<bool>(u"install_core_tools");
    payload.forceInstallCoreTools = reader.optional<bool>(u"force_install_core_tools");
    return payload;
}

QJsonObject BootstrapInitPayload::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("settings"), settings)
        .set(QStringLiteral("install_core_tools"), installCoreTools)
        .set(QStringLiteral("force_install_core_tools"), forceInstallCoreTools)
        .object();
}

BootstrapInitResponse BootstrapInitResponse::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    BootstrapInitResponse response;
    // Every response field is required, including the nested doctor report.
    response.ok = reader.required<bool>(u"ok");
    response.runtimeMode = reader.required<QString>(u"runtimeMode");
    response.appSupportDir = reader.required<QString>(u"appSupportDir");
    response.settingsPath = reader.required<QString>(u"settingsPath");
    response.doctor = reader.required<PackagedDoctorReport>(u"doctor");
    return response;
}

QJsonObject BootstrapInitResponse::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("ok"), ok)
        .set(QStringLiteral("runtimeMode"), runtimeMode)
        .set(QStringLiteral("appSupportDir"), appSupportDir)
        .set(QStringLiteral("settingsPath"), settingsPath)
        .set(QStringLiteral("doctor"), doctor)
        .object();
}

TelegramBotTokenValidationResult TelegramBotTokenValidationResult::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    TelegramBotTokenValidationResult result;
    // Only ok is required; botUsername and error may be absent, which is why the Telegram flow has
    // a fixed error sentence and telegramBotDisplayName has its "this bot" fallback.
    result.ok = reader.required<bool>(u"ok");
    result.botUsername = reader.optional<QString>(u"botUsername");
    result.botID = reader.optional<qint64>(u"botId");
    result.canReadAllGroupMessages = reader.optional<bool>(u"canReadAllGroupMessages");
    result.error = reader.optional<QString>(u"error");
    return result;
}

QJsonObject TelegramBotTokenValidationResult::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("ok"), ok)
        .set(QStringLiteral("botUsername"), botUsername)
        .set(QStringLiteral("botId"), botID)
        .set(QStringLiteral("canReadAllGroupMessages"), canReadAllGroupMessages)
        .set(QStringLiteral("error"), error)
        .object();
}

PackagedTelegramBindingStatus PackagedTelegramBindingStatus::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedTelegramBindingStatus status;
    // Both fields are required.
    status.runtimeMode = reader.required<QString>(u"runtimeMode");
    status.ownerBound = reader.required<bool>(u"ownerBound");
    return status;
}

QJsonObject PackagedTelegramBindingStatus::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("runtimeMode"), runtimeMode)
        .set(QStringLiteral("ownerBound"), ownerBound)
        .object();
}

} // namespace vesk
