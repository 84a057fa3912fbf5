/*
 * Decodes and encodes the settings snapshot and its sections, all under snake-case keys. Each
 * section decoder reads every key as optional, so a missing key leaves its field empty, and each
 * writer puts the fields back under the keys they were read from. The snapshot requires only
 * `schema_version`; each section is itself optional, so a missing section stays absent rather than
 * taking an empty default, and writing goes back through the same section writers.
 */
#include "VeskShellCore/runtime/records/PackagedSettings.h"

namespace vesk {

AppSettings AppSettings::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    AppSettings settings;
    // Kept optional, so a missing key stays apart from false.
    settings.onboardingCompleted = reader.optional<bool>(u"onboarding_completed");
    settings.accountEmail = reader.optional<QString>(u"account_email");
    // The key is "account_user_id"; only the field's name spells "ID".
    settings.accountUserID = reader.optional<QString>(u"account_user_id");
    settings.defaultTimezone = reader.optional<QString>(u"default_timezone");
    return settings;
}

QJsonObject AppSettings::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("onboarding_completed"), onboardingCompleted)
        .set(QStringLiteral("account_email"), accountEmail)
        .set(QStringLiteral("account_user_id"), accountUserID)
        .set(QStringLiteral("default_timezone"), defaultTimezone)
        .object();
}

ProfileSettings ProfileSettings::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    ProfileSettings settings;
    settings.preferredName = reader.optional<QString>(u"preferred_name");
    settings.profession = reader.optional<QString>(u"profession");
    settings.city = reader.optional<QString>(u"city");
    settings.postalCode = reader.optional<QString>(u"postal_code");
    return settings;
}

QJsonObject ProfileSettings::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("preferred_name"), preferredName)
        .set(QStringLiteral("profession"), profession)
        .set(QStringLiteral("city"), city)
        .set(QStringLiteral("postal_code"), postalCode)
        .object();
}

TelegramSettings TelegramSettings::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    TelegramSettings settings;
    settings.allowedUserID = reader.optional<QString>(u"allowed_user_id");
    // The single chat key and the list key are read independently; neither fills the other, so
    // {"allowed_chat_id":"1"} leaves `allowedChatIDs` absent.
    settings.allowedChatID = reader.optional<QString>(u"allowed_chat_id");
    // A missing list stays absent here, where the readiness report's Telegram section reads a
    // missing list as empty.
    settings.allowedChatIDs = reader.optional<QList<QString>>(u"allowed_chat_ids");
    settings.allowedUsername = reader.optional<QString>(u"allowed_username");
    return settings;
}

QJsonObject TelegramSettings::toJson() const
{
    // Both chat keys are written back as read, so a snapshot carrying both keeps both, even when
    // they disagree.
    return json::ObjectWriter()
        .set(QStringLiteral("allowed_user_id"), allowedUserID)
        .set(QStringLiteral("allowed_chat_id"), allowedChatID)
        .set(QStringLiteral("allowed_chat_ids"), allowedChatIDs)
        .set(QStringLiteral("allowed_username"), allowedUsername)
        .object();
}

ModelSettings ModelSettings::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    ModelSettings settings;
    settings.assistantModel = reader.optional<QString>(u"assistant_model");
    settings.thinModel = reader.optional<QString>(u"thin_model");
    settings.imageSketchModel = reader.optional<QString>(u"image_sketch_model");
    return settings;
}

QJsonObject ModelSettings::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("assistant_model"), assistantModel)
        .set(QStringLiteral("thin_model"), thinModel)
        .set(QStringLiteral("image_sketch_model"), imageSketchModel)
        .object();
}

ProviderSettings ProviderSettings::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    ProviderSettings settings;
    // `active_provider` is the section's only key; any other key in it is not read.
    settings.activeProvider = reader.optional<QString>(u"active_provider");
    return settings;
}

QJsonObject ProviderSettings::toJson() const
{
    return json::ObjectWriter().set(QStringLiteral("active_provider"), activeProvider).object();
}

AuthSettings AuthSettings::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    AuthSettings settings;
    settings.baseURL = reader.optional<QString>(u"base_url");
    // `app_version` is read here as text under the sign-in section.
    settings.appVersion = reader.optional<QString>(u"app_version");
    return settings;
}

QJsonObject AuthSettings::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("base_url"), baseURL)
        .set(QStringLiteral("app_version"), appVersion)
        .object();
}

PackagedSettings PackagedSettings::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedSettings snapshot;
    // `schema_version` is the one required key; a snapshot without it fails to decode whatever
    // sections it holds, and its number is not compared with any value here.
    snapshot.schemaVersion = reader.required<qint64>(u"schema_version");
    // Sections are read as optionals: {"schema_version":1} decodes with all seven sections absent
    // rather than empty.
    snapshot.app = reader.optional<AppSettings>(u"app");
    snapshot.profile = reader.optional<ProfileSettings>(u"profile");
    snapshot.telegram = reader.optional<TelegramSettings>(u"telegram");
    snapshot.adminWeb = reader.optional<AdminWebSettings>(u"admin_web");
    snapshot.models = reader.optional<ModelSettings>(u"models");
    snapshot.providers = reader.optional<ProviderSettings>(u"providers");
    snapshot.auth = reader.optional<AuthSettings>(u"auth");
    return snapshot;
}

QJsonObject PackagedSettings::toJson() const
{
    // Each section is written under the key it was read from, so a decoded snapshot writes back
    // with the same section names.
    return json::ObjectWriter()
        .set(QStringLiteral("schema_version"), schemaVersion)
        .set(QStringLiteral("app"), app)
        .set(QStringLiteral("profile"), profile)
        .set(QStringLiteral("telegram"), telegram)
        .set(QStringLiteral("admin_web"), adminWeb)
        .set(QStringLiteral("models"), models)
        .set(QStringLiteral("providers"), providers)
        .set(QStringLiteral("auth"), auth)
        .object();
}

} // namespace vesk
