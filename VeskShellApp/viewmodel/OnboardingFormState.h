#pragma once

#include "VeskShellCore/runtime/records/PackagedDoctorReport.h"
#include "VeskShellCore/runtime/records/PackagedSettings.h"

#include <QString>

#include <optional>

namespace vesk {

// The setup form: what the user typed and what the runtime's settings filled in, until the
// setup is activated.
struct OnboardingFormState {
    // The text fields, for views that write one at a time.
    enum class TextField {
        accountEmail,
        preferredName,
        profession,
        city,
        postalCode,
        telegramUsername,
        allowedUserID,
        allowedChatIDsText,
        telegramBootstrapText,
        telegramBotToken,
    };

    QString accountEmail;
    QString preferredName;
    QString profession;
    QString city;
    QString postalCode;
    QString telegramUsername;
    QString allowedUserID;
    QString allowedChatIDsText; // one chat identifier a line
    QString telegramBootstrapText;
    QString telegramBotToken;
    bool installCoreTools = true;

    QString& text(TextField field);
    const QString& text(TextField field) const;

    // The settings the setup writes: the profile and e-mail from the form, the time zone
    // given (the system's by default), and the fixed model, provider and admin choices. The
    // Telegram fields, the bootstrap text, the token and installCoreTools stay out.
    PackagedSettings settingsPayload() const;
    PackagedSettings settingsPayload(const QString& timeZoneId) const;

    // Fills each field for which the settings (or, for the Telegram fields, the report)
    // hold a value and leaves the others, taking values as they are. Never touches the
    // bootstrap text, the token or installCoreTools.
    void hydrate(const PackagedSettings& settings, const std::optional<PackagedDoctorReport>& doctor);

    friend bool operator==(const OnboardingFormState&, const OnboardingFormState&) = default;
};

// The label of a stored secret: none when absent, "configured" without a source, else the
// source.
std::optional<QString> secretStatusLabel(bool present, const std::optional<QString>& source);

} // namespace vesk
