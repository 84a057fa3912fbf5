/*
 * Checks the small readiness records that make up bootstrap and doctor replies: issues, next
 * actions, directory states, onboarding steps and platform-tool states. The tests feed literal
 * JSON through the decoding helpers, then probe required keys, optional fields, identity strings,
 * equality and written keys. Equality compares every field, while id() picks a narrower identity
 * for each record.
 */
#include "VeskShellCore/runtime/records/BootstrapReadinessItems.h"
#include "tests/support/RecordFixtures.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

// A tool object carrying exactly the five required keys and none of the three optionals. Several
// tests below reuse it.
constexpr const char* toolWithRequiredKeysOnly
    = R"({"name": "node", "version": "22", "required": true, "installed": true, "browserRequired": false})";

TEST(BootstrapReadinessItems, RefuseMissingNullOrMistypedRequiredKeys)
{
    // Required keys must be present, non-null and of the right JSON type. A null counts as
    // missing, and a number in a text field is a type error.
    expectDecodeOutcomes<BootstrapIssue>({
        {"complete issue", R"({"code": "c", "message": "m"})", true},
        {"issue without message", R"({"code": "c"})", false},
        {"issue with null code", R"({"code": null, "message": "m"})", false},
        {"issue with numeric code", R"({"code": 7, "message": "m"})", false},
    });
    expectDecodeOutcomes<BootstrapNextAction>({
        {"complete action", R"({"code": "c", "title": "t", "detail": "d", "command": "x", "blocking": false})", true},
        {"action without blocking", R"({"code": "c", "title": "t", "detail": "d", "command": "x"})", false},
        {"action with blocking as text", R"({"code": "c", "title": "t", "detail": "d", "command": "x",
                                            "blocking": "false"})",
         false},
    });
    // A value that is not an object at the top level is refused too.
    expectDecodeOutcomes<BootstrapDirectoryState>({
        {"complete directory", R"({"path": "/tmp", "exists": true})", true},
        {"directory with null exists", R"({"path": "/tmp", "exists": null})", false},
        {"directory as array", R"([])", false},
    });
    // An empty issueCodes array is valid, but the key itself is required and every element must be
    // a string.
    expectDecodeOutcomes<BootstrapOnboardingStep>({
        {"step with empty issue codes", R"({"id": "a", "title": "t", "ready": true, "issueCodes": []})", true},
        {"step without issue codes", R"({"id": "a", "title": "t", "ready": true})", false},
        {"step with numeric issue code", R"({"id": "a", "title": "t", "ready": true, "issueCodes": [1]})", false},
    });
    // browserRequired is required even though browserReady is optional. browserReady may be null
    // but not text, and binaryPath must be text when present.
    expectDecodeOutcomes<BootstrapRequiredPlatformToolState>({
        {"tool with required keys only", toolWithRequiredKeysOnly, true},
        {"tool with null browser readiness",
         R"({"name": "n", "version": "v", "required": true, "installed": true, "browserRequired": true,
             "browserReady": null})",
         true},
        {"tool with browser readiness as text",
         R"({"name": "n", "version": "v", "required": true, "installed": true, "browserRequired": true,
             "browserReady": "true"})",
         false},
        {"tool with numeric binary path",
         R"({"name": "n", "version": "v", "required": true, "installed": true, "browserRequired": false,
             "binaryPath": 1})",
         false},
        {"tool without browser requirement", R"({"name": "n", "version": "v", "required": true, "installed": true})",
         false},
    });
}

TEST(BootstrapReadinessItems, ToolWritesOnlyThePresentOptionals)
{
    // Absent optionals decode to empty optionals and are left out on write rather than written as
    // null.
    const auto tool = decode<BootstrapRequiredPlatformToolState>(toolWithRequiredKeysOnly);
    EXPECT_FALSE(tool.browserReady.has_value());
    EXPECT_FALSE(tool.binaryPath.has_value());
    EXPECT_FALSE(tool.browserExecutablePath.has_value());
    EXPECT_EQ(tool.toJson().keys(), sortedKeys({"name", "version", "required", "installed", "browserRequired"}));

    // Setting browserReady to false makes the record differ from one where it is unknown, and
    // false is written out, so unknown and false stay distinct.
    BootstrapRequiredPlatformToolState notReady = tool;
    notReady.browserReady = false;
    EXPECT_NE(tool, notReady);
    EXPECT_EQ(notReady.toJson()[u"browserReady"], QJsonValue(false));
}

// An issue code and message, with the identity string id() must return for them.
struct IssueIdentityCase {
    const char* code;
    const char* message;
    const char* id;
};

TEST(BootstrapReadinessItems, IssueIdentityJoinsCodeAndMessageWithOneBar)
{
    // disk with Full gives disk|Full, and an empty side still keeps the bar. A bar inside the code
    // is not escaped, so a|b with c gives a|b|c, the same id that code a with message b|c would
    // give.
    for (const IssueIdentityCase& c :
         {IssueIdentityCase{"disk", "Full", "disk|Full"}, IssueIdentityCase{"disk", "", "disk|"},
          IssueIdentityCase{"", "Full", "|Full"}, IssueIdentityCase{"a|b", "c", "a|b|c"}}) {
        const BootstrapIssue issue{QString::fromUtf8(c.code), QString::fromUtf8(c.message)};
        EXPECT_EQ(issue.id(), QString::fromUtf8(c.id));
    }
    // The message is part of the identity, so two issues with one code but different messages are
    // different items.
    EXPECT_NE((BootstrapIssue{QStringLiteral("disk"), QStringLiteral("Full")}).id(),
              (BootstrapIssue{QStringLiteral("disk"), QStringLiteral("Almost full")}).id());
}

TEST(BootstrapReadinessItems, OtherIdentitiesAreCodeNameAndId)
{
    // Next actions are identified by code alone. These two share the code bind but differ in
    // title, so their ids are equal while the records compare unequal.
    const auto first = decode<BootstrapNextAction>(
        R"({"code": "bind", "title": "Bind", "detail": "d", "command": "x", "blocking": true})");
    const auto second = decode<BootstrapNextAction>(
        R"({"code": "bind", "title": "Bind the owner", "detail": "d", "command": "x", "blocking": true})");
    EXPECT_EQ(first.id(), second.id());
    EXPECT_NE(first, second);
    // A tool's identity is its name.
    EXPECT_EQ(decode<BootstrapRequiredPlatformToolState>(toolWithRequiredKeysOnly).id(), QStringLiteral("node"));
}

TEST(BootstrapReadinessItems, UnknownKeysAreIgnoredAndRecordsRoundTrip)
{
    // Extra keys such as hint and order are ignored on read and not written back, so both objects
    // decode to equal steps.
    const auto plain = decode<BootstrapOnboardingStep>(R"({"id": "a", "title": "T", "ready": false,
        "issueCodes": ["x", "y"]})");
    const auto withExtras = decode<BootstrapOnboardingStep>(R"({"id": "a", "title": "T", "ready": false,
        "issueCodes": ["x", "y"], "hint": "later", "order": 3})");
    EXPECT_EQ(plain, withExtras);
    EXPECT_EQ(withExtras.toJson().keys(), sortedKeys({"id", "title", "ready", "issueCodes"}));

    // issueCodes compares in order, so the same codes in another order give an unequal step.
    const auto reordered = decode<BootstrapOnboardingStep>(R"({"id": "a", "title": "T", "ready": false,
        "issueCodes": ["y", "x"]})");
    EXPECT_NE(plain, reordered);

    // Each record type is round-tripped, including a tool with all three optionals set.
    expectRoundTrip(plain);
    expectRoundTrip(decode<BootstrapIssue>(R"({"code": "c", "message": "m"})"));
    expectRoundTrip(
        decode<BootstrapNextAction>(R"({"code": "c", "title": "t", "detail": "d", "command": "x", "blocking": true})"));
    expectRoundTrip(decode<BootstrapDirectoryState>(R"({"path": "/tmp", "exists": false})"));
    expectRoundTrip(decode<BootstrapRequiredPlatformToolState>(
        R"({"name": "n", "version": "v", "required": false, "installed": true, "browserRequired": true,
            "browserReady": false, "binaryPath": "/b", "browserExecutablePath": "/c"})"));
}

TEST(BootstrapReadinessItems, TextsCompareByCanonicalEquivalence)
{
    // Text fields compare by Unicode canonical equivalence: a precomposed e-acute and an e
    // followed by a combining acute give equal issues.
    const auto composed = decode<BootstrapIssue>(R"({"code": "caf\u00e9", "message": "m"})");
    const auto decomposed = decode<BootstrapIssue>(R"({"code": "cafe\u0301", "message": "m"})");
    EXPECT_EQ(composed, decomposed);
}

} // namespace
