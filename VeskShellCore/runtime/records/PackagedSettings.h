/*
 * Declares the settings snapshot as one record per section, each pairing its members with JSON
 * keys for the shared JSON helpers to read and write. PackagedSettings nests every section under
 * its own key, so a snapshot is an object of objects. Every section and every section member is
 * optional, so any of them may be missing from a snapshot.
 */
#pragma once

// The runtime's settings snapshot: what `settings print` prints and `settings merge --stdin`
// reads. Unlike the runtime's replies, every key here is lower snake case.

#include "VeskShellCore/base/Json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The app section: the key table spells each member in snake case, so accountUserID travels as
// account_user_id, not under its member name.
struct AppSettings {
    std::optional<bool> onboardingCompleted;
    std::optional<QString> accountEmail;
    std::optional<QString> accountUserID;
    std::optional<QString> defaultTimezone;

    // Key and member-pointer pairs built at compile time; the keyed-record macro, given only the
    // type, works from this table.
    static constexpr auto jsonMembers()
    {
        using T = AppSettings;
        return std::tuple{json::member(u"onboarding_completed", &T::onboardingCompleted),
                          json::member(u"account_email", &T::accountEmail),
                          json::member(u"account_user_id", &T::accountUserID),
                          json::member(u"default_timezone", &T::defaultTimezone)};
    }
    VESK_JSON_KEYED_RECORD(AppSettings)
};

struct ProfileSettings {
    std::optional<QString> preferredName;
    std::optional<QString> profession;
    std::optional<QString> city;
    // A postal code is kept as text, so leading zeros and letters survive.
    std::optional<QString> postalCode;

    static constexpr auto jsonMembers()
    {
        using T = ProfileSettings;
        return std::tuple{json::member(u"preferred_name", &T::preferredName),
                          json::member(u"profession", &T::profession), json::member(u"city", &T::city),
                          json::member(u"postal_code", &T::postalCode)};
    }
    VESK_JSON_KEYED_RECORD(ProfileSettings)
};

// Telegram identifiers travel as texts; a number in their place is refused, not converted.
struct TelegramSettings {
    std::optional<QString> allowedUserID;
    std::optional<QString> allowedChatID;
    // A list beside the single allowed_chat_id; both may be present, and nothing here relates one
    // to the other.
    std::optional<QList<QString>> allowedChatIDs;
    std::optional<QString> allowedUsername;

    static constexpr auto jsonMembers()
    {
        using T = TelegramSettings;
        return std::tuple{json::member(u"allowed_user_id", &T::allowedUserID),
                          json::member(u"allowed_chat_id", &T::allowedChatID),
                          json::member(u"allowed_chat_ids", &T::allowedChatIDs),
                          json::member(u"allowed_username", &T::allowedUsername)};
    }
    VESK_JSON_KEYED_RECORD(TelegramSettings)
};

// The only section listed by member name rather than a key table: enabled, host and port are
// single words, so snake case and the member names agree.
struct AdminWebSettings {
    std::optional<bool> enabled;
    std::optional<QString> host;
    // Nothing here bounds it to the range of a port number.
    std::optional<qint64> port;

    VESK_JSON_RECORD(AdminWebSettings, enabled, host, port)
};

struct ModelSettings {
    std::optional<QString> assistantModel;
    std::optional<QString> thinModel;
    std::optional<QString> imageSketchModel;

    static constexpr auto jsonMembers()
    {
        using T = ModelSettings;
        return std::tuple{json::member(u"assistant_model", &T::assistantModel),
                          json::member(u"thin_model", &T::thinModel),
                          json::member(u"image_sketch_model", &T::imageSketchModel)};
    }
    VESK_JSON_KEYED_RECORD(ModelSettings)
};

struct ProviderSettings {
    std::optional<QString> activeProvider;

    static constexpr auto jsonMembers()
    {
        using T = ProviderSettings;
        return std::tuple{json::member(u"active_provider", &T::activeProvider)};
    }
    VESK_JSON_KEYED_RECORD(ProviderSettings)
};

struct AuthSettings {
    std::optional<QString> baseURL;
    std::optional<QString> appVersion;

    static constexpr auto jsonMembers()
    {
        using T = AuthSettings;
        return std::tuple{json::member(u"base_url", &T::baseURL), json::member(u"app_version", &T::appVersion)};
    }
    VESK_JSON_KEYED_RECORD(AuthSettings)
};

// Any schema version is carried; the application itself writes 1.
struct PackagedSettings {
    // A plain integer, unlike the sections: a PackagedSettings built in code holds 0 until one is
    // set.
    qint64 schemaVersion = 0;
    std::optional<AppSettings> app;
    std::optional<ProfileSettings> profile;
    std::optional<TelegramSettings> telegram;
    std::optional<AdminWebSettings> adminWeb;
    std::optional<ModelSettings> models;
    std::optional<ProviderSettings> providers;
    std::optional<AuthSettings> auth;

    // The adminWeb member travels as admin_web, which is why this record needs a key table.
    static constexpr auto jsonMembers()
    {
        using T = PackagedSettings;
        return std::tuple{json::member(u"schema_version", &T::schemaVersion),
                          json::member(u"app", &T::app),
                          json::member(u"profile", &T::profile),
                          json::member(u"telegram", &T::telegram),
                          json::member(u"admin_web", &T::adminWeb),
                          json::member(u"models", &T::models),
                          json::member(u"providers", &T::providers),
                          json::member(u"auth", &T::auth)};
    }
    VESK_JSON_KEYED_RECORD(PackagedSettings)
};

} // namespace vesk
