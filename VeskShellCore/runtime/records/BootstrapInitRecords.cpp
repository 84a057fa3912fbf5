/*
 * Hand-written JSON reading and writing for the bootstrap init payload and the Telegram token
 * validation reply, using the same keys that their jsonMembers tables list, so a key renamed in
 * one place must change in both. Readers pull named members through an ObjectReader; writers chain
 * ObjectWriter sets.
 */
#include "VeskShellCore/runtime/records/BootstrapInitRecords.h"

namespace vesk {

BootstrapInitPayload BootstrapInitPayload::fromJson(const QJsonValue& value)
{
    // All three keys are optional, so an empty object decodes with every field left empty.
    const json::ObjectReader reader(value);
    BootstrapInitPayload payload;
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

TelegramBotTokenValidationResult TelegramBotTokenValidationResult::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    TelegramBotTokenValidationResult result;
    // Only `ok` is required: a reply without it fails, while the other four may be absent.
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

} // namespace vesk
