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

struct AppSettings {
    std::optional<bool> onboardingCompleted;
    std::optional<QString> accountEmail;
    std::optional<QString> accountUserID;
    std::optional<QString> defaultTimezone;

    static AppSettings fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const { return std::tie(onboardingCompleted, accountEmail, accountUserID, defaultTimezone); }
    friend bool operator==(const AppSettings& a, const AppSettings& b) { return equivalent(a.fields(), b.fields()); }
};

struct ProfileSettings {
    std::optional<QString> preferredName;
    std::optional<QString> profession;
    std::optional<QString> city;
    std::optional<QString> postalCode;

    static ProfileSettings fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const { return std::tie(preferredName, profession, city, postalCode); }
    friend bool operator==(const ProfileSettings& a, const ProfileSettings& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

// Telegram identifiers travel as texts; a number in their place is refused, not converted.
struct TelegramSettings {
    std::optional<QString> allowedUserID;
    std::optional<QString> allowedChatID;
    std::optional<QList<QString>> allowedChatIDs;
    std::optional<QString> allowedUsername;

    static TelegramSettings fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const { return std::tie(allowedUserID, allowedChatID, allowedChatIDs, allowedUsername); }
    friend bool operator==(const TelegramSettings& a, const TelegramSettings& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

struct AdminWebSettings {
    std::optional<bool> enabled;
    std::optional<QString> host;
    std::optional<qint64> port;

    VESK_JSON_RECORD(AdminWebSettings, enabled, host, port)
};

struct ModelSettings {
    std::optional<QString> assistantModel;
    std::optional<QString> thinModel;
    std::optional<QString> imageSketchModel;

    static ModelSettings fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const { return std::tie(assistantModel, thinModel, imageSketchModel); }
    friend bool operator==(const ModelSettings& a, const ModelSettings& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

struct ProviderSettings {
    std::optional<QString> activeProvider;

    static ProviderSettings fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const { return std::tie(activeProvider); }
    friend bool operator==(const ProviderSettings& a, const ProviderSettings& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

struct AuthSettings {
    std::optional<QString> baseURL;
    std::optional<QString> appVersion;

    static AuthSettings fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const { return std::tie(baseURL, appVersion); }
    friend bool operator==(const AuthSettings& a, const AuthSettings& b) { return equivalent(a.fields(), b.fields()); }
};

// Any schema version is carried; the application itself writes 1.
struct PackagedSettings {
    qint64 schemaVersion = 0;
    std::optional<AppSettings> app;
    std::optional<ProfileSettings> profile;
    std::optional<TelegramSettings> telegram;
    std::optional<AdminWebSettings> adminWeb;
    std::optional<ModelSettings> models;
    std::optional<ProviderSettings> providers;
    std::optional<AuthSettings> auth;

    static PackagedSettings fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const { return std::tie(schemaVersion, app, profile, telegram, adminWeb, models, providers, auth); }
    friend bool operator==(const PackagedSettings& a, const PackagedSettings& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

} // namespace vesk
