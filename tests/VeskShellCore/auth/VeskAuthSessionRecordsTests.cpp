/*
 * Tests the JSON records of the sign-in flow: the assistant resume intent, the pending sign-in
 * session and the sign-out transaction. It checks round trips through toJson and fromJson, how a
 * session's creation time is stored as seconds since the start of 2001 UTC, that sign-out phases
 * use snake_case raw values, and that a set of malformed objects throws DecodingError.
 */
#include "VeskShellCore/auth/VeskAuthSessionRecords.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <functional>

using namespace vesk;

namespace {

// Text that is not a JSON object yields an empty object.
QJsonObject object(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(VeskAuthAssistantResumeIntent, RunningCountsAsInstalledExceptWhenDecoded)
{
    // The constructor sets wasInstalled whenever wasRunning is true, even when false is passed;
    // with wasRunning false the given flag is kept.
    const VeskAuthAssistantResumeIntent made(false, true);
    EXPECT_TRUE(made.wasInstalled);
    EXPECT_TRUE(made.wasRunning);
    EXPECT_EQ(VeskAuthAssistantResumeIntent(true, false).wasInstalled, true);
    EXPECT_EQ(VeskAuthAssistantResumeIntent(false, false).wasInstalled, false);

    // fromJson keeps both flags as stored, so a decoded record may be running without being
    // installed, and it round-trips that way.
    const auto decoded = VeskAuthAssistantResumeIntent::fromJson(object(R"({"wasInstalled":false,"wasRunning":true})"));
    EXPECT_FALSE(decoded.wasInstalled);
    EXPECT_TRUE(decoded.wasRunning);
    EXPECT_EQ(VeskAuthAssistantResumeIntent::fromJson(decoded.toJson()), decoded);
}

TEST(VeskPendingAuthSession, CreatedAtIsSecondsSinceTwoThousandOne)
{
    const VeskPendingAuthSession session{
        QStringLiteral("ada@example.org"), QStringLiteral("V"), QStringLiteral("S"),
        QDateTime::fromString(QStringLiteral("2026-12-12T18:30:15.250Z"), Qt::ISODateWithMs), std::nullopt};
    const QJsonObject json = session.toJson();
    // 2026-12-12T18:30:15.250Z lies 818793015.25 seconds after 2001-01-01T00:00:00Z; the fraction
    // keeps the milliseconds, and an absent intent leaves its key out.
    EXPECT_DOUBLE_EQ(json.value(u"createdAt").toDouble(), 818793015.25);
    EXPECT_FALSE(json.contains(u"assistantResumeIntent"));
    EXPECT_EQ(VeskPendingAuthSession::fromJson(json), session);

    const auto early = VeskPendingAuthSession::fromJson(
        object(R"({"email":"e","codeVerifier":"v","clientState":"s","createdAt":-0.5,"assistantResumeIntent":null})"));
    // A negative createdAt is before 2001: -0.5 gives half a second before midnight, and an
    // explicit null intent decodes as none.
    EXPECT_EQ(early.createdAt, QDateTime::fromString(QStringLiteral("2000-12-31T23:59:59.500Z"), Qt::ISODateWithMs));
    EXPECT_EQ(early.assistantResumeIntent, std::nullopt);
}

TEST(VeskPendingAuthSession, RoundTripsWithResumeIntent)
{
    const VeskPendingAuthSession session{
        QStringLiteral("ada@example.org"), QStringLiteral("VERIFIER"), QStringLiteral("STATE"),
        QDateTime::fromMSecsSinceEpoch(1765560000123, Qt::UTC), VeskAuthAssistantResumeIntent(true, false)};
    EXPECT_EQ(VeskPendingAuthSession::fromJson(session.toJson()), session);
    auto withoutIntent = session;
    withoutIntent.assistantResumeIntent = std::nullopt;
    // Equality includes the resume intent, so dropping it makes the records differ.
    EXPECT_FALSE(withoutIntent == session);
}

TEST(VeskAuthSignOutTransaction, RoundTripsEveryPhase)
{
    // Every phase must encode as its raw value and decode back to the same transaction.
    for (const auto phase : allCases<VeskAuthSignOutPhase>()) {
        const VeskAuthSignOutTransaction transaction{VeskAuthAssistantResumeIntent(true, true), phase};
        const QJsonObject json = transaction.toJson();
        EXPECT_EQ(json.value(u"phase").toString(), rawValue(phase));
        EXPECT_EQ(VeskAuthSignOutTransaction::fromJson(json), transaction);
    }
    EXPECT_EQ(enumFromRawValue<VeskAuthSignOutPhase>(u"assistant_stopped"), VeskAuthSignOutPhase::assistantStopped);
    // Only the snake_case raw value is accepted; the camelCase spelling gives no phase.
    EXPECT_EQ(enumFromRawValue<VeskAuthSignOutPhase>(u"assistantStopped"), std::nullopt);
}

struct UndecodableCase {
    const char* name;
    const char* json;
    std::function<void(const QJsonObject&)> decode;
    friend void PrintTo(const UndecodableCase& c, std::ostream* os) { *os << c.name; }
};

class UndecodableRecord : public ::testing::TestWithParam<UndecodableCase> {};

TEST_P(UndecodableRecord, Throws)
{
    const auto& c = GetParam();
    // Each case must throw DecodingError rather than return a record with defaults.
    EXPECT_THROW(c.decode(object(c.json)), DecodingError);
}

void decodeTransaction(const QJsonObject& json)
{
    VeskAuthSignOutTransaction::fromJson(json);
}

void decodeSession(const QJsonObject& json)
{
    VeskPendingAuthSession::fromJson(json);
}

// Rejected inputs: an unknown phase, a missing resumeIntent or one of its flags, a session without
// clientState, a creation time given as text or too large to be a date, and an
// assistantResumeIntent whose flag is a string.
INSTANTIATE_TEST_SUITE_P(
    Cases, UndecodableRecord,
    ::testing::Values(
        UndecodableCase{"unknown-phase",
                        R"({"resumeIntent":{"wasInstalled":true,"wasRunning":false},"phase":"signing_out"})",
                        decodeTransaction},
        UndecodableCase{"missing-resume-intent", R"({"phase":"stopping"})", decodeTransaction},
        UndecodableCase{"resume-intent-missing-flag", R"({"resumeIntent":{"wasInstalled":true},"phase":"stopping"})",
                        decodeTransaction},
        UndecodableCase{"session-without-client-state", R"({"email":"e","codeVerifier":"v","createdAt":1})",
                        decodeSession},
        UndecodableCase{"session-date-as-text",
                        R"({"email":"e","codeVerifier":"v","clientState":"s","createdAt":"2026-01-01"})",
                        decodeSession},
        UndecodableCase{"session-date-out-of-range",
                        R"({"email":"e","codeVerifier":"v","clientState":"s","createdAt":1e300})", decodeSession},
        UndecodableCase{"session-with-broken-resume-intent",
                        R"({"email":"e","codeVerifier":"v","clientState":"s","createdAt":1,)"
                        R"("assistantResumeIntent":{"wasRunning":"yes","wasInstalled":true}})",
                        decodeSession}));

} // namespace
