/*
 * Tests how OnboardingFormState turns the typed onboarding fields into a settings record and reads
 * them back. The first test compares the payload built from a filled form against a whole expected
 * JSON object. The second runs a table of settings and doctor-report combinations through hydrate,
 * then checks which fields changed. The last test checks secretStatusLabel.
 */
#include "VeskShellApp/viewmodel/OnboardingFormState.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace vesk;

namespace {

TEST(OnboardingFormState, SettingsPayloadIsTheFixedRecordWithTheTrimmedProfile)
{
    OnboardingFormState form;
    form.accountEmail = QStringLiteral("  kai@example.com\n");
    form.preferredName = QStringLiteral(" Kai ");
    // A city made only of spaces is left out of the payload entirely, so the expected profile
    // holds nothing but preferred_name.
    form.city = QStringLiteral("   ");
    // The bot token and username typed here never reach the payload, because the expected telegram
    // object is empty.
    form.telegramBotToken = QStringLiteral("123:secret");
    form.telegramUsername = QStringLiteral("kai");
    // The admin-web, model and provider entries are fixed values that the form never sets. Only
    // the timezone comes from the argument, and the account email and name come from the form
    // after trimming.
    const QJsonObject expected = QJsonDocument::fromJson(R"({
        "schema_version": 1,
        "app": {"account_email": "kai@example.com", "default_timezone": "Europe/Berlin"},
        "profile": {"preferred_name": "Kai"},
        "telegram": {},
        "admin_web": {"enabled": true, "host": "127.0.0.1", "port": 4317},
        "models": {"assistant_model": "openrouter/openai/gpt-5.6-luna",
                   "thin_model": "openrouter/openai/gpt-5.4-nano",
                   "image_sketch_model": "openrouter/google/gemini-2.5-flash-image"},
        "providers": {"active_provider": "openrouter"}
    })")
                                     .object();
    EXPECT_EQ(form.settingsPayload(QStringLiteral("Europe/Berlin")).toJson(), expected);
    // A default form with no email gives no account_email at all, rather than an empty string.
    EXPECT_EQ(OnboardingFormState().settingsPayload(QStringLiteral("UTC")).app->accountEmail, std::nullopt);
}

TEST(OnboardingFormState, HydrateFillsOnlyWhatIsThere)
{
    struct Case {
        const char* name;
        const char* settings;
        QList<QString> reportChats;
        const char* chatsText;
        const char* username;
    };
    // In the "empty list keeps the text" case, an empty allowed_chat_ids array does not fall back
    // to allowed_chat_id "5", so the typed text stays. With no settings list, a single
    // allowed_chat_id is used. Failing that, the report's chats are joined with newlines, as in
    // "7\n8". A username in the settings replaces the report's username.
    const Case cases[] = {
        {"chat list from settings",
         R"({"schema_version":1,"telegram":{"allowed_chat_ids":["1","2"]}})",
         {"9"},
         "1\n2",
         "from-report"},
        {"empty list keeps the text",
         R"({"schema_version":1,"telegram":{"allowed_chat_ids":[],"allowed_chat_id":"5"}})",
         {"9"},
         "kept",
         "from-report"},
        {"one chat",
         R"({"schema_version":1,"telegram":{"allowed_chat_id":"5","allowed_username":"kai"}})",
         {"9"},
         "5",
         "kai"},
        {"report's chats", R"({"schema_version":1})", {"7", "8"}, "7\n8", "from-report"},
        {"nothing anywhere", R"({"schema_version":1})", {}, "kept", "from-report"},
    };
    for (const Case& c : cases) {
        OnboardingFormState form;
        // Each field is prefilled so the test shows which fields hydrate overwrites. The preferred
        // name and bot token stay as typed in every case, because none of these settings carry
        // them.
        form.allowedChatIDsText = QStringLiteral("kept");
        form.preferredName = QStringLiteral("kept");
        form.telegramBotToken = QStringLiteral("typed");
        PackagedDoctorReport doctor;
        doctor.telegram.allowedChatIDs = c.reportChats;
        doctor.telegram.allowedUsername = QStringLiteral("from-report");
        form.hydrate(PackagedSettings::fromJson(QJsonDocument::fromJson(c.settings).object()), doctor);
        EXPECT_EQ(form.allowedChatIDsText, QString::fromUtf8(c.chatsText)) << c.name;
        EXPECT_EQ(form.telegramUsername, QString::fromUtf8(c.username)) << c.name;
        EXPECT_EQ(form.preferredName, u"kept") << c.name;
        EXPECT_EQ(form.telegramBotToken, u"typed") << c.name;
    }
    OnboardingFormState form;
    // With no doctor report, the settings alone fill the form. The email is copied untrimmed here,
    // unlike the trimmed value settingsPayload writes out.
    form.hydrate(PackagedSettings::fromJson(QJsonDocument::fromJson(
                                                R"({"schema_version":1,"app":{"account_email":" a@b.c "},
                                                    "profile":{"city":"Köln","postal_code":"50667"}})")
                                                .object()),
                 std::nullopt);
    EXPECT_EQ(form.accountEmail, u" a@b.c ") << "taken as it is";
    EXPECT_EQ(form.city, u"Köln");
    EXPECT_EQ(form.postalCode, u"50667");
}

TEST(OnboardingFormState, SecretStatusLabel)
{
    // A label appears only when the secret is configured. A missing or empty source falls back to
    // the word "configured".
    EXPECT_EQ(secretStatusLabel(false, QStringLiteral("env")), std::nullopt);
    EXPECT_EQ(secretStatusLabel(true, std::nullopt), u"configured");
    EXPECT_EQ(secretStatusLabel(true, QString()), u"configured");
    EXPECT_EQ(secretStatusLabel(true, QStringLiteral("keychain")), u"keychain");
}

} // namespace
