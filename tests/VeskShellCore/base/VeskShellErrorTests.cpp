/*
 * Checks the text VeskShellError gives for each kind of failure. The parameterised suite feeds
 * varied standard-error output to processFailed and expects one summary for each, and the last
 * test pins the fixed wording of the other factory methods.
 */
#include "VeskShellCore/base/VeskShellError.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// One case holds the standard error a failed command printed and the description expected from it;
// PrintTo makes gtest show the raw input when a case fails.
struct SummaryCase {
    const char* stderrText;
    const char* expected;
    friend void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.stderrText; }
};

class ProcessFailureSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(ProcessFailureSummary, DescribesFailedCommandInOneLine)
{
    const auto& c = GetParam();
    const auto error = VeskShellError::processFailed(QStringLiteral("/rt/bin/vesk-daemon bootstrap status"), 1,
                                                     QString::fromUtf8(c.stderrText));
    EXPECT_EQ(error.description(), QString::fromUtf8(c.expected));
    // The command arguments given to processFailed must not show up in the description, whatever
    // the standard error says.
    EXPECT_FALSE(error.description().contains(QStringLiteral("bootstrap status")));
}

// Blank output falls back to the generic sentence. A "Fatal error: Error: " line gives only its
// message, even after a warning line. An unknown command on a fatal line becomes relaunch advice,
// but not when it sits on a later line or stands alone. A stack-frame line gives way to the error
// line after it, and output made only of frames is kept whole after trimming.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessFailureSummary,
    ::testing::Values(SummaryCase{"", "A packaged runtime command failed."},
                      SummaryCase{"  \n\n ", "A packaged runtime command failed."},
                      SummaryCase{"Warning: slow disk\nFatal error: Error: disk full", "disk full"},
                      SummaryCase{"fatal error: no such file", "fatal error: no such file"},
                      SummaryCase{
                          "FATAL ERROR Error: Unknown command: memories",
                          "Your local packaged runtime is stale. Relaunch the shell through `./vesk-dev run` so it "
                          "rebuilds the packaged runtime first."},
                      SummaryCase{"fatal error\nError: Unknown command: x", "fatal error"},
                      SummaryCase{"Unknown command: memories", "Unknown command: memories"},
                      SummaryCase{"\n   at run (worker:10:5)\nTypeError: bad value\n", "TypeError: bad value"},
                      SummaryCase{"  at one\n  at two\n", "at one\n  at two"}));

// The OSStatus code is appended in parentheses and checked paths are joined with ", ". An empty
// list still leaves "Checked: " with its trailing space.
TEST(VeskShellError, DescriptionsPerCase)
{
    EXPECT_EQ(VeskShellError::keychainError(QStringLiteral("Unable to save"), -50).description(),
              QStringLiteral("Unable to save (OSStatus -50)"));
    EXPECT_EQ(VeskShellError::runtimeManifestNotFound(
                  {QStringLiteral("/a/manifest.json"), QStringLiteral("/b/manifest.json")})
                  .description(),
              QStringLiteral("Unable to find a packaged Vesk runtime manifest. Checked: /a/manifest.json, "
                             "/b/manifest.json"));
    EXPECT_EQ(VeskShellError::capabilityBrokerNotFound({}).description(),
              QStringLiteral("Unable to find the Vesk capability broker. Checked: "));
    EXPECT_EQ(VeskShellError::invalidManifest(QStringLiteral("r")).description(),
              QStringLiteral("Invalid packaged runtime manifest: r"));
    EXPECT_EQ(VeskShellError::invalidResponse(QStringLiteral("r")).description(),
              QStringLiteral("Invalid packaged runtime response: r"));
}

} // namespace
