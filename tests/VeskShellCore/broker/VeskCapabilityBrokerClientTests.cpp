/*
 * Tests how the capability broker executable is found and how the client runs it. The locator
 * cases swap in a FileAccess that reports only listed paths as executable, then check which
 * candidate resolve returns or the error that lists what it checked. The client tests write a
 * small shell script as the broker. The script saves its arguments to a file and then prints
 * whatever the test supplies, so each test controls standard output, standard error and the exit
 * code.
 */
#include "VeskShellCore/base/VeskShellError.h"
#include "VeskShellCore/broker/VeskCapabilityBrokerClient.h"
#include "VeskShellCore/broker/VeskCapabilityBrokerLocator.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ThrownError.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;
using vesk::testing::awaitResult;

namespace {

// Fake file access for the locator: no real file is touched, and a path counts as executable only
// if the case lists it.
class ChosenExecutables final : public FileAccess {
public:
    explicit ChosenExecutables(QStringList executables) : m_executables(std::move(executables)) {}
    // The match is exact, so a candidate must equal a listed path character for character; an
    // untrimmed or relative form would count as missing.
    bool isExecutableFile(const QString& path) const override { return m_executables.contains(path); }

private:
    QStringList m_executables;
};

// One locator scenario: the app executable path, environment variables to set, an optional
// preference, the paths that exist as executables, and either the path expected or the error text
// expected.
struct LocatorCase {
    const char* name;
    QString bundle;
    QList<std::pair<const char*, const char*>> environment;
    // Left unset, the preference reaches resolve as an empty optional, which differs from an
    // explicit false (see trimmedVariable).
    std::optional<bool> preference;
    QStringList executables;
    QString found; // empty: not found
    QString error;
};

class VeskCapabilityBrokerLocatorCases : public ::testing::TestWithParam<LocatorCase> {};

TEST_P(VeskCapabilityBrokerLocatorCases, TriesTheCandidatesInOrder)
{
    const LocatorCase& c = GetParam();
    QProcessEnvironment environment;
    for (const auto& [key, value] : c.environment)
        environment.insert(key, value);
    // The bundle is derived from the app executable path, and the helper and sibling candidates
    // are built from it.
    const Bundle bundle = Bundle::containingExecutable(c.bundle);
    const ChosenExecutables files(c.executables);
    // A non-empty found means resolve must return that path; otherwise it must throw a
    // VeskShellError whose description equals error.
    if (!c.found.isEmpty()) {
        EXPECT_EQ(VeskCapabilityBrokerLocator::resolve(files, environment, c.preference, bundle), c.found);
        return;
    }
    // thrownError gives an empty result if no VeskShellError escapes, so the ASSERT below stops
    // the test before error is dereferenced.
    const auto error = vesk::testing::thrownError<VeskShellError>(
        [&] { VeskCapabilityBrokerLocator::resolve(files, environment, c.preference, bundle); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), c.error);
}

const QString appExe = "/opt/Vesk.app/Contents/MacOS/VeskShellApp";
// The helper lives in Contents/Helpers; the sibling sits beside the app executable in
// Contents/MacOS.
const QString helper = "/opt/Vesk.app/Contents/Helpers/VeskCapabilityBroker";
const QString sibling = "/opt/Vesk.app/Contents/MacOS/VeskCapabilityBroker";

// Without VESK_SHELL_ALLOW_ENV_OVERRIDE, the bundle helper beats an executable variable path.
// Setting that flag to "1" puts the variable first, but " 1" does not. A true preference keeps the
// bundle first even with the flag, while false puts the trimmed variable path first. Candidates
// that are not executable are skipped, and a blank variable is left out of the checked list. For
// an executable outside a bundle, only the broker beside it is checked. Each case name becomes the
// gtest case name.
INSTANTIATE_TEST_SUITE_P(
    Cases, VeskCapabilityBrokerLocatorCases,
    ::testing::Values(LocatorCase{"bundleFirst",
                                  appExe,
                                  {{"VESK_CAPABILITY_BROKER", "/x/broker"}},
                                  {},
                                  {helper, "/x/broker"},
                                  helper,
                                  {}},
                      LocatorCase{"overrideFirst",
                                  appExe,
                                  {{"VESK_CAPABILITY_BROKER", "/x/broker"}, {"VESK_SHELL_ALLOW_ENV_OVERRIDE", "1"}},
                                  {},
                                  {helper, "/x/broker"},
                                  "/x/broker",
                                  {}},
                      LocatorCase{"overrideWithSpaces",
                                  appExe,
                                  {{"VESK_CAPABILITY_BROKER", "/x/broker"}, {"VESK_SHELL_ALLOW_ENV_OVERRIDE", " 1"}},
                                  {},
                                  {helper, "/x/broker"},
                                  helper,
                                  {}},
                      LocatorCase{"preferenceWins",
                                  appExe,
                                  {{"VESK_CAPABILITY_BROKER", "/x/broker"}, {"VESK_SHELL_ALLOW_ENV_OVERRIDE", "1"}},
                                  true,
                                  {helper, "/x/broker"},
                                  helper,
                                  {}},
                      LocatorCase{"trimmedVariable",
                                  appExe,
                                  {{"VESK_CAPABILITY_BROKER", "  /x/broker \n"}},
                                  false,
                                  {helper, "/x/broker"},
                                  "/x/broker",
                                  {}},
                      LocatorCase{"skipsNotExecutable",
                                  appExe,
                                  {{"VESK_CAPABILITY_BROKER", "/x/broker"}},
                                  {},
                                  {sibling},
                                  sibling,
                                  {}},
                      LocatorCase{"blankVariable",
                                  appExe,
                                  {{"VESK_CAPABILITY_BROKER", "   "}},
                                  {},
                                  {},
                                  {},
                                  "Unable to find the Vesk capability broker. Checked: " + helper + ", " + sibling},
                      LocatorCase{
                          "bareBuild",
                          "/build/bin/VeskShellApp",
                          {},
                          {},
                          {},
                          {},
                          "Unable to find the Vesk capability broker. Checked: /build/bin/VeskCapabilityBroker"}),
    [](const ::testing::TestParamInfo<LocatorCase>& info) { return std::string(info.param.name); });

class VeskCapabilityBrokerClientTest : public ::testing::Test {
protected:
    // A broker that records its arguments and answers as the script says.
    QString broker(const QByteArray& body)
    {
        // The script writes "$@" to an args file in the temporary folder and then runs body. The
        // bodies use quoted 'EOF' heredocs, so the shell prints the JSON without expanding
        // anything in it.
        const QString path = writeTestFile(folder.path() + "/VeskCapabilityBroker",
                                           "#!/bin/sh\necho \"$@\" > \"" + folder.path().toUtf8() + "/args\"\n" + body);
        // Only the owner may read, write and execute; without the execute bit the client could not
        // start the script.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // Returns the arguments of the latest run. Trimming drops echo's trailing newline, so a status
    // run reads back as exactly "status". If no args file exists, the unopened file reads as
    // empty.
    QString recordedArguments() const
    {
        QFile file(folder.path() + "/args");
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).trimmed();
    }

    // Each test gets a fresh fixture, so the script and args file never leak between tests, and
    // the folder is removed with the fixture.
    QTemporaryDir folder;
};

// A status report with one calendar capability; the request test nests this same document under
// "report".
const QByteArray reportJson = R"({"brokerPath": "/b/VeskCapabilityBroker", "capabilities": [
    {"kind": "calendar", "state": "granted", "detail": "ok"}]})";

TEST_F(VeskCapabilityBrokerClientTest, RunsStatusAndRequestAndDecodesTheirDocuments)
{
    const VeskCapabilityBrokerClient status(broker("cat <<'EOF'\n" + reportJson + "\nEOF\n"));
    const CapabilityStatusReport report = awaitResult(status.status());
    EXPECT_EQ(recordedArguments(), "status");
    EXPECT_EQ(report.brokerPath, "/b/VeskCapabilityBroker");
    ASSERT_EQ(report.capabilities.size(), 1);

    // This rewrites the same script path and the same args file, so recordedArguments now reflects
    // only the request run.
    const VeskCapabilityBrokerClient request(
        broker("cat <<'EOF'\n{\"requested\": \"screen_recording\", \"report\": " + reportJson + "}\nEOF\n"));
    // The kind goes out on the command line as screen_recording and is decoded back from the
    // "requested" field.
    const CapabilityRequestResponse response = awaitResult(request.request(CapabilityKind::screenRecording));
    EXPECT_EQ(recordedArguments(), "request screen_recording");
    EXPECT_EQ(response.requested, CapabilityKind::screenRecording);
}

TEST_F(VeskCapabilityBrokerClientTest, AFailedExitIsAFailureEvenWithAValidReport)
{
    // The script prints a valid report and then exits with status 1. The error must win over the
    // report, and its description is the stderr line unchanged, because that line has no "Error: "
    // to cut down to.
    const VeskCapabilityBrokerClient client(
        broker("cat <<'EOF'\n" + reportJson + "\nEOF\necho '[capability-broker] fatal error boom' >&2\nexit 1\n"));
    const auto error = vesk::testing::thrownError<VeskShellError>([&] { awaitResult(client.status()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "[capability-broker] fatal error boom");
}

TEST_F(VeskCapabilityBrokerClientTest, AnEmptyAnswerIsAnInvalidResponse)
{
    // Exit code 0 with no output still fails: the decode error is wrapped as an invalid response.
    // Only the prefix is checked, because the decoder's own message follows it, and the full text
    // is printed if the check fails.
    const VeskCapabilityBrokerClient client(broker("exit 0\n"));
    const auto error = vesk::testing::thrownError<VeskShellError>([&] { awaitResult(client.status()); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->description().startsWith("Invalid packaged runtime response: Unable to decode CLI response: "))
        << error->description().toStdString();
}

TEST_F(VeskCapabilityBrokerClientTest, ALargeStandardErrorDoesNotStallTheCall)
{
    // The script writes a megabyte to standard error before its report, more than a pipe buffer
    // usually holds. The call can finish only if the client drains standard error while the
    // process runs; otherwise the script would block on the write and never exit.
    const VeskCapabilityBrokerClient client(
        broker("head -c 1000000 /dev/zero | tr '\\0' x >&2\ncat <<'EOF'\n" + reportJson + "\nEOF\n"));
    EXPECT_EQ(awaitResult(client.status()).capabilities.size(), 1);
}

} // namespace
