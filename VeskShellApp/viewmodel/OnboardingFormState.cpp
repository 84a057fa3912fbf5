/*
 * Holds the onboarding form's text fields, builds the settings payload sent at setup from them,
 * and fills them back from stored settings or a doctor report. Text fields are reached by enum
 * through one switch shared by the const and mutable accessors.
 */
#include "VeskShellApp/viewmodel/OnboardingFormState.h"

#include "VeskShellCore/base/Text.h"

#include <QTimeZone>

namespace vesk {

QString& OnboardingFormState::text(TextField field)
{
    // The mutable accessor reuses the const switch and casts the constness away, which is sound
    // because the object itself is not const.
    return const_cast<QString&>(std::as_const(*this).text(field));
}

const QString& OnboardingFormState::text(TextField field) const
{
    switch (field) {
    case TextField::accountEmail: return accountEmail;
    case TextField::preferredName: return preferredName;
    case TextField::profession: return profession;
    case TextField::city: return city;
    case TextField::postalCode: return postalCode;
    case TextField::telegramUsername: return telegramUsername;
    case TextField::allowedUserID: return allowedUserID;
    case TextField::allowedChatIDsText: return allowedChatIDsText;
    case TextField::telegramBootstrapText: return telegramBootstrapText;
    case TextField::telegramBotToken: return telegramBotToken;
    }
    // Every enum value returns above, so this point is reached only with a value outside the enum.
    // The return after it just satisfies compilers that want one.
    Q_UNREACHABLE();
    return accountEmail;
}

PackagedSettings OnboardingFormState::settingsPayload() const
{
    // The system time zone is used unless a caller supplies one, which keeps the payload testable.
    return settingsPayload(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
}

PackagedSettings OnboardingFormState::settingsPayload(const QString& timeZoneId) const
{
    PackagedSettings settings;
    // The schema version, the admin web values, the models and the provider are fixed, not taken
    // from the form.
    settings.schemaVersion = 1;
    settings.app = AppSettings{};
    settings.app->accountEmail = text::trimmedOrAbsent(accountEmail);
    settings.app->defaultTimezone = timeZoneId;
    settings.profile = ProfileSettings{text::trimmedOrAbsent(preferredName), text::trimmedOrAbsent(profession),
                                       text::trimmedOrAbsent(city), text::trimmedOrAbsent(postalCode)};
    settings.telegram = TelegramSettings{};
    settings.adminWeb = AdminWebSettings{true, QStringLiteral("127.0.0.1"), 4317};
    settings.models = ModelSettings{QStringLiteral("openrouter/openai/gpt-5.6-luna"),
                                    QStringLiteral("openrouter/openai/gpt-5.4-nano"),
                                    QStringLiteral("openrouter/google/gemini-2.5-flash-image")};
    settings.providers = ProviderSettings{QStringLiteral("openrouter")};
    return settings;
}

void OnboardingFormState::hydrate(const PackagedSettings& settings, const std::optional<PackagedDoctorReport>& doctor)
{
    // A field is overwritten only when the source has a value, so text already typed is kept when
    // the settings leave it out.
    const auto fill = [](QString& field, const std::optional<QString>& value) {
        if (value)
            field = *value;
    };
    if (settings.app)
        fill(accountEmail, settings.app->accountEmail);
    if (settings.profile) {
        fill(preferredName, settings.profile->preferredName);
        fill(profession, settings.profile->profession);
        fill(city, settings.profile->city);
        fill(postalCode, settings.profile->postalCode);
    }
    const std::optional<TelegramSettings>& telegram = settings.telegram;
    // A value in the settings wins. Otherwise the doctor report's value is returned as it is,
    // which may itself be absent and then leaves the field unchanged.
    const auto fromSettingsOrReport = [&](auto settingsField, auto reportField) -> std::optional<QString> {
        if (telegram && (*telegram).*settingsField)
            return (*telegram).*settingsField;
        if (doctor)
            return doctor->telegram.*reportField;
        return std::nullopt;
    };
    fill(telegramUsername, fromSettingsOrReport(&TelegramSettings::allowedUsername,
                                                &PackagedDoctorReport::TelegramStatus::allowedUsername));
    fill(allowedUserID,
         fromSettingsOrReport(&TelegramSettings::allowedUserID, &PackagedDoctorReport::TelegramStatus::allowedUserID));

    // The chat ids come from the settings' list, else their single id, else a non-empty list from
    // the report.
    std::optional<QList<QString>> chatIDs;
    if (telegram && telegram->allowedChatIDs)
        chatIDs = telegram->allowedChatIDs;
    else if (telegram && telegram->allowedChatID)
        chatIDs = QList<QString>{*telegram->allowedChatID};
    else if (doctor && !doctor->telegram.allowedChatIDs.isEmpty())
        chatIDs = doctor->telegram.allowedChatIDs;
    // An empty list leaves the text unchanged. Otherwise the ids are joined one per line, so the
    // list "1" and "2" becomes "1\n2".
    if (chatIDs && !chatIDs->isEmpty())
        allowedChatIDsText = chatIDs->join(u'\n');
}

// No label when the secret is absent. The label is "configured" when the secret is present but its
// source is missing or empty, and the source itself otherwise.
std::optional<QString> secretStatusLabel(bool present, const std::optional<QString>& source)
{
    if (!present)
        return std::nullopt;
    if (!source || source->isEmpty())
        return QStringLiteral("configured");
    return source;
}

} // namespace vesk
