/*
 * Pins down how TelegramBootstrapExtraction::parse pulls the allowed username, user ID and chat
 * IDs out of free setup text. A table of named cases feeds one parameterised test, which compares
 * each field or expects no result when nothing usable is found. A separate test checks that the
 * constructor normalises its inputs itself and that isEmpty counts present values, even empty
 * ones. Expected fields use std::optional, so a field that is absent and one that is an empty
 * string are told apart.
 */
#include "VeskShellCore/runtime/TelegramBootstrapExtraction.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// A chat ID list is never absent, only empty, so it needs no optional.
struct Expected {
    std::optional<QString> username;
    std::optional<QString> userID;
    QStringList chatIDs;
};

struct ParseCase {
    const char* name;
    const char* text;
    std::optional<Expected> expected; // absent when nothing usable is found
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class TelegramSetupText : public ::testing::TestWithParam<ParseCase> {};

// A missing result must match a missing expectation; otherwise each field is compared.
TEST_P(TelegramSetupText, ExtractsTheAllowedAccountUserAndChats)
{
    const ParseCase& c = GetParam();
    const auto parsed = TelegramBootstrapExtraction::parse(QString::fromUtf8(c.text));
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (!parsed)
        return;
    EXPECT_EQ(parsed->allowedUsername, c.expected->username);
    EXPECT_EQ(parsed->allowedUserID, c.expected->userID);
    EXPECT_EQ(parsed->allowedChatIDs, c.expected->chatIDs);
}

// Shorthands that keep the case table compact.
const auto none = std::nullopt;
QString qs(const char* text)
{
    return QString::fromUtf8(text);
}

// A "Packaged setup JSON:" line wins when its telegram object gives anything; chat IDs there are
// deduplicated, with blanks and "unknown" dropped. Invalid JSON, a second object on the line, or
// an empty telegram object fall back to the labelled lines. Labels match case-sensitively, only at
// the start of a line (the first line may be indented), and only once each. A value may sit on the
// next line. One leading @ goes per normalisation. Names with hyphens or trailing words are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelegramSetupText,
    ::testing::Values(
        ParseCase{"empty", "", none}, ParseCase{"blank", " \n\t ", none},
        ParseCase{"no labels", "Hello there\nNothing to see", none},
        ParseCase{"json line normalised once",
                  "Setup done.\nPackaged setup JSON: {\"telegram\": {\"allowed_username\": \"@owner_bot\", "
                  "\"allowed_user_id\": \"42\", \"allowed_chat_ids\": [\"-1\", \"-1\", \" \", \"unknown\", \"-2\"]}}  ",
                  Expected{qs("owner_bot"), qs("42"), {qs("-1"), qs("-2")}}},
        ParseCase{"empty telegram object falls back to labels",
                  "Packaged setup JSON: {\"telegram\": {}}\nTelegram account: @owner_bot\nUser ID: 7\nChat ID: -100",
                  Expected{qs("owner_bot"), qs("7"), {qs("-100")}}},
        ParseCase{"json chat ids win without merging labels",
                  "Packaged setup JSON: {\"telegram\": {\"allowed_chat_ids\": [\"-5\"]}}\nTelegram account: owner_bot",
                  Expected{none, none, {qs("-5")}}},
        ParseCase{"wrongly typed json members",
                  "Packaged setup JSON: {\"telegram\": {\"allowed_user_id\": 42, \"allowed_chat_ids\": [\"-1\", 2], "
                  "\"allowed_username\": \"bot\"}}",
                  Expected{qs("bot"), none, {}}},
        ParseCase{"invalid json falls back", "Packaged setup JSON: {\"telegram\": \nUser ID: 9",
                  Expected{none, qs("9"), {}}},
        ParseCase{"two objects on the line fall back",
                  "Packaged setup JSON: {\"telegram\": {\"allowed_user_id\": \"1\"}} {\"x\": 1}\nUser ID: 9",
                  Expected{none, qs("9"), {}}},
        ParseCase{"json without telegram object", "Packaged setup JSON: {\"telegram\": []}", none},
        ParseCase{"json unknown username once normalised",
                  "Packaged setup JSON: {\"telegram\": {\"allowed_username\": \"@unknown\"}}",
                  Expected{qs("unknown"), none, {}}},
        ParseCase{"json lone at sign is an empty name",
                  "Packaged setup JSON: {\"telegram\": {\"allowed_username\": \"@\"}}", Expected{qs(""), none, {}}},
        ParseCase{"account with at sign", "Telegram account: @owner_bot", Expected{qs("owner_bot"), none, {}}},
        ParseCase{"account with hyphen", "Telegram account: owner-bot", none},
        ParseCase{"account with trailing words", "Telegram account: @owner_bot (me)", none},
        ParseCase{"label letter case", "telegram account: owner_bot", none},
        ParseCase{"account unknown", "Telegram account: unknown", none},
        ParseCase{"user id loses one at sign per normalisation", "User ID: @@42", Expected{none, qs("42"), {}}},
        ParseCase{"user id unknown", "User ID: unknown\nChat ID: unknown", none},
        ParseCase{"user id at unknown", "User ID: @unknown", none},
        ParseCase{"chat id at sign and first line only", "Chat ID: @-100\nChat ID: -200",
                  Expected{none, none, {qs("-100")}}},
        ParseCase{"indented label after the first line", "Intro\n  User ID: 42", none},
        ParseCase{"indented label on the first line", "   User ID: 42\nIntro", Expected{none, qs("42"), {}}},
        ParseCase{"value on the next line", "User ID:\n42", Expected{none, qs("42"), {}}},
        ParseCase{"carriage-return line endings", "Intro\rUser ID: 42\r\nChat ID: -3\r",
                  Expected{none, qs("42"), {qs("-3")}}}));

// The constructor trims, drops one leading @ from the username and user ID, and turns "unknown"
// into absent. Chat IDs are trimmed and deduplicated, but "@2" keeps its @. isEmpty is true only
// when every value is absent: " " trims away, while "@" leaves an empty but present username.
TEST(TelegramBootstrapExtraction, InitialiserNormalisesAndEmptinessCountsPresentTexts)
{
    const TelegramBootstrapExtraction record(QStringLiteral(" @name "), QStringLiteral("unknown"),
                                             {QStringLiteral(" 1"), QStringLiteral("1 "), QStringLiteral("@2")});
    EXPECT_EQ(record.allowedUsername, QStringLiteral("name"));
    EXPECT_EQ(record.allowedUserID, std::nullopt);
    EXPECT_EQ(record.allowedChatIDs, (QStringList{QStringLiteral("1"), QStringLiteral("@2")}));

    EXPECT_TRUE(TelegramBootstrapExtraction(std::nullopt, QStringLiteral(" "), {}).isEmpty());
    EXPECT_FALSE(TelegramBootstrapExtraction(QStringLiteral("@"), std::nullopt, {}).isEmpty());
    EXPECT_EQ(record, TelegramBootstrapExtraction(QStringLiteral("name"), std::nullopt,
                                                  {QStringLiteral("1"), QStringLiteral("@2")}));
}

} // namespace
