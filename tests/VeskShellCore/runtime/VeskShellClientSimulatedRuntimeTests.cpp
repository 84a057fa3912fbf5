/*
 * Runs VeskShellClient against the simulated runtime whose manifest path the build supplies,
 * checking that real command round trips change and report state consistently. The fixture
 * resolves the descriptor through VeskRuntimeLocator with only VESK_RUNTIME_MANIFEST set, and
 * points both the simulator's support folder and the debug log at one temporary folder, so each
 * test starts from empty state. TearDown stops the service after every test, so a test that leaves
 * the state file unreadable must repair it first. Some tests run the daemon program directly to
 * check its exit codes, error text, file permissions and file identity.
 */
#include "VeskShellCore/runtime/VeskAssistantLivenessProbe.h"
#include "VeskShellCore/runtime/VeskRuntimeLocator.h"
#include "VeskShellCore/runtime/VeskShellClient.h"
#include "VeskShellCore/system/ChildProcess.h"
#include "VeskShellCore/system/ShellDebugLogger.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScopedVariable.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vesk {
namespace {

using vesk::testing::awaitResult;

// Manifest of the simulated runtime, fixed at build time through the
// VESK_SIMULATED_RUNTIME_MANIFEST string definition.
const QString kManifest = QStringLiteral(VESK_SIMULATED_RUNTIME_MANIFEST);

// The client against the simulated runtime the build puts into the bundle, with the
// runtime's support folder (and our debug log) in a temporary folder.
class SimulatedRuntimeTest : public ::testing::Test {
protected:
    // The locator gets an environment holding only VESK_RUNTIME_MANIFEST, so it is handed no other
    // variables from the machine running the tests.
    void SetUp() override
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("VESK_RUNTIME_MANIFEST"), kManifest);
        m_runtime = VeskRuntimeLocator(std::make_shared<FileAccess>(), environment, m_dir.path()).resolve(false);
    }
    void TearDown() override
    {
        // Leaves no assistant process behind, whatever the test did.
        awaitResult(client().stopService());
        ShellDebugLogger::waitUntilWritten();
    }

    VeskShellClient client() const
    {
        return VeskShellClient(m_runtime, [] { return QVariantMap(); });
    }

    // Shared by the simulator's state and the debug log through the two ScopedVariables below.
    QString support() const { return m_dir.filePath(QStringLiteral("support")); }

    // The runtime program run directly, with the test's support folder unless `environment`
    // says otherwise.
    ChildProcessOutcome runDaemon(const QStringList& arguments,
                                  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) const
    {
        ChildProcessSpec spec;
        spec.program = m_runtime.daemonPath;
        spec.arguments = arguments;
        spec.workingFolder = m_runtime.runtimeRoot;
        spec.environment = std::move(environment);
        spec.standardInput = QByteArray();
        return runChildProcess(spec);
    }

    QTemporaryDir m_dir;
    // Declared after m_dir, which support() reads, so both variables hold a valid path from the
    // start.
    vesk::testing::ScopedVariable m_supportFolder{"VESK_RUNTIME_SIM_SUPPORT_DIR", support().toUtf8()};
    vesk::testing::ScopedVariable m_logFolder{"VESK_APP_SUPPORT_DIR", support().toUtf8()};
    VeskRuntimeDescriptor m_runtime;
};

// Walks the service through each state and checks the liveness probe's reading of the health file
// alongside the client's status: unknown before any start, running after start, stopped after
// stop. The status read right after start must equal the start result, pid included.
TEST_F(SimulatedRuntimeTest, StartsAndStopsTheAssistantThatTheHealthFileDescribes)
{
    const VeskAssistantLivenessProbe probe(support());
    const PackagedServiceStatus fresh = awaitResult(client().serviceStatus());
    EXPECT_FALSE(fresh.installed);
    EXPECT_FALSE(fresh.running);
    EXPECT_EQ(probe.readState(), VeskAssistantLiveness::unknown);

    const PackagedServiceStatus started = awaitResult(client().startService());
    EXPECT_TRUE(started.installed);
    EXPECT_TRUE(started.running);
    ASSERT_TRUE(started.pid.has_value());
    EXPECT_EQ(probe.readState(), VeskAssistantLiveness::running);
    EXPECT_EQ(awaitResult(client().serviceStatus()), started);

    const PackagedServiceStatus stopped = awaitResult(client().stopService());
    EXPECT_TRUE(stopped.installed);
    EXPECT_FALSE(stopped.running);
    EXPECT_FALSE(stopped.pid.has_value());
    EXPECT_EQ(probe.readState(), VeskAssistantLiveness::stopped);

    // Activating with running set and restarting both leave it running; uninstalling clears
    // installed as well as running.
    EXPECT_TRUE(awaitResult(client().activateService(true)).running);
    EXPECT_TRUE(awaitResult(client().restartService()).running);
    const PackagedServiceStatus uninstalled = awaitResult(client().uninstallLaunchAgent());
    EXPECT_FALSE(uninstalled.installed);
    EXPECT_FALSE(uninstalled.running);
}

// The second merge carries only onboarding completion and auth. The expected result keeps the
// first merge's other app values, so a merge replaces only the members a section carries, not the
// whole section.
TEST_F(SimulatedRuntimeTest, MergedSettingsPrintBackMergedSectionBySection)
{
    PackagedSettings first;
    first.schemaVersion = 1;
    first.app = AppSettings{false, QStringLiteral("ada@example.com"), std::nullopt, QStringLiteral("Europe/Oslo")};
    awaitResult(client().mergeSettings(first));
    EXPECT_EQ(awaitResult(client().settings()), first);

    PackagedSettings second;
    second.schemaVersion = 1;
    second.app = AppSettings{true, std::nullopt, std::nullopt, std::nullopt};
    second.auth = AuthSettings{QStringLiteral("https://auth.example/v1"), std::nullopt};
    awaitResult(client().mergeSettings(second));

    PackagedSettings both = first;
    both.app->onboardingCompleted = true;
    both.auth = second.auth;
    EXPECT_EQ(awaitResult(client().settings()), both);
    // Once settings exist, the doctor report says so.
    EXPECT_TRUE(awaitResult(client().doctor()).settingsPresent);
}

// Ids differ per memory, an update keeps its id, and the list comes back in creation order with
// the updated text in place. An unknown id fails as ProcessFailed, carrying the runtime's message.
TEST_F(SimulatedRuntimeTest, CreatesUpdatesAndListsMemories)
{
    const auto created = awaitResult(client().createMemory(QStringLiteral("Prefers tea")));
    const auto second = awaitResult(client().createMemory(QStringLiteral("Lives in Oslo")));
    EXPECT_NE(created.memory.id, second.memory.id);
    const auto updated = awaitResult(client().updateMemory(created.memory.id, QStringLiteral("Prefers green tea")));
    EXPECT_EQ(updated.memory.id, created.memory.id);

    const PackagedMemoriesReport report = awaitResult(client().memories());
    ASSERT_EQ(report.memories.size(), 2);
    EXPECT_EQ(report.memories.at(0).text, QStringLiteral("Prefers green tea"));
    EXPECT_EQ(report.memories.at(1).text, QStringLiteral("Lives in Oslo"));
    EXPECT_TRUE(report.createTarget.has_value());

    try {
        awaitResult(client().updateMemory(999, QStringLiteral("x")));
        ADD_FAILURE() << "an unknown memory was updated";
    } catch (const VeskShellError& error) {
        EXPECT_NE(error.as<VeskShellError::ProcessFailed>(), nullptr);
        EXPECT_TRUE(error.description().contains(QStringLiteral("No memory with id 999")))
            << error.description().toStdString();
    }
}

// A value passed through setSecrets and through the API-key connector must appear in no file under
// the support folder, hidden files and subfolders included, and that folder holds the debug log as
// well. The doctor still reports a key until the secret is deleted.
TEST_F(SimulatedRuntimeTest, KeepsSecretNamesButNeverTheirValues)
{
    const QString value = QStringLiteral("sk-do-not-keep-1234");
    awaitResult(client().setSecrets({{QStringLiteral("OPENROUTER_API_KEY"), value}}));
    awaitResult(client().connectAPIKeyConnector(QStringLiteral("notion"), value));
    EXPECT_TRUE(awaitResult(client().doctor()).provider.apiKeyPresent);

    QDirIterator files(support(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(value.toUtf8())) << file.fileName().toStdString();
    }

    awaitResult(client().deleteSecret(QStringLiteral("OPENROUTER_API_KEY")));
    EXPECT_FALSE(awaitResult(client().doctor()).provider.apiKeyPresent);
}

// One call per remaining command, each checking a single decoded field; the whitespace-only e-mail
// given to disconnectConnector takes the path where --email is left out.
TEST_F(SimulatedRuntimeTest, AnswersEveryOtherCommandWithARecordThatDecodes)
{
    const VeskShellClient c = client();
    EXPECT_EQ(awaitResult(c.installLaunchAgent()).installed, true);
    EXPECT_FALSE(awaitResult(c.connectors()).connectors.isEmpty());
    EXPECT_EQ(awaitResult(c.connectorDetail(QStringLiteral("google"))).connectionState, QStringLiteral("disconnected"));
    EXPECT_TRUE(awaitResult(c.installConnector(QStringLiteral("google"), true)).connector.installed);
    EXPECT_EQ(awaitResult(c.connectConnector(QStringLiteral("google"), QStringLiteral("ada@example.com")))
                  .authStatus->primaryEmail,
              QStringLiteral("ada@example.com"));
    EXPECT_EQ(awaitResult(c.disconnectConnector(QStringLiteral("google"), QStringLiteral(" "))).connectionState,
              QStringLiteral("disconnected"));
    EXPECT_FALSE(awaitResult(c.validateTelegramBotToken(QStringLiteral("not a token"))).ok);
    EXPECT_TRUE(awaitResult(c.validateTelegramBotToken(QStringLiteral("123456:ABCDEFGHIJKLMNOPQRSTUVWXYZ"))).ok);
    EXPECT_FALSE(awaitResult(c.telegramBindingStatus()).ownerBound);
    BootstrapInitPayload init;
    init.installCoreTools = true;
    EXPECT_TRUE(awaitResult(c.initialize(init)).ok);
    awaitResult(c.installCoreTools());
    awaitResult(c.prepareRuntimeForLaunch());
    EXPECT_TRUE(awaitResult(c.completeOnboarding()).onboardingCompleted);
    // Built with std::nullopt where the commands test passes 7 and a string, and zero for the last
    // count, so the runtime must accept the sparser record too.
    const AppUpdateActivationRecord record(
        1, QUuid::createUuid(),
        AppUpdateReleaseIdentity(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("stable")),
        AppUpdateReleaseIdentity(QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("stable")), true, false,
        std::nullopt, AppUpdateActivationPhase::recoveringAfterRelaunch, QDateTime::currentDateTimeUtc(),
        QDateTime::currentDateTimeUtc(), 0, std::nullopt);
    awaitResult(c.recordUpdateActivationOutcome(record));
    EXPECT_FALSE(awaitResult(c.activateService(false)).running);
}

// An unknown command under either group must exit non-zero, print nothing on standard output and
// give exactly this one error line.
TEST_F(SimulatedRuntimeTest, RefusesCommandsItDoesNotKnowAsAStaleRuntimeWould)
{
    for (const QStringList& arguments : {QStringList{QStringLiteral("bootstrap"), QStringLiteral("frobnicate")},
                                         QStringList{QStringLiteral("settings"), QStringLiteral("frobnicate")}}) {
        ChildProcessSpec spec;
        spec.program = m_runtime.daemonPath;
        spec.arguments = arguments;
        spec.workingFolder = m_runtime.runtimeRoot;
        spec.environment = QProcessEnvironment::systemEnvironment();
        const ChildProcessOutcome outcome = runChildProcess(spec);
        EXPECT_NE(outcome.exitStatus, 0);
        EXPECT_TRUE(outcome.standardOutput.isEmpty());
        EXPECT_EQ(outcome.standardError, QByteArray("Error: Unknown command: frobnicate\n"));
    }
}

// Permission bits and file identity of one path.
struct stat statusOf(const QString& path)
{
    // Zero-initialised, so a failed stat, already reported through EXPECT_EQ, returns zeroed
    // fields rather than indeterminate ones.
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

// After a write and a start, the simulator's folders must be owner-only (0700) and its state and
// health files owner read-write (0600); masking with 0777 drops the file type bits from st_mode.
TEST_F(SimulatedRuntimeTest, KeepsItsFilesToTheUserAlone)
{
    awaitResult(client().createMemory(QStringLiteral("a private note")));
    awaitResult(client().startService());
    for (const QString& folder : {QStringLiteral("runtime-sim"), QStringLiteral("data")})
        EXPECT_EQ(statusOf(support() + u'/' + folder).st_mode & 0777, 0700u) << folder.toStdString();
    for (const QString& file : {QStringLiteral("runtime-sim/state.json"), QStringLiteral("data/vesk-health.json")})
        EXPECT_EQ(statusOf(support() + u'/' + file).st_mode & 0777, 0600u) << file.toStdString();
}

// The state file's inode must survive status and memories and change after createMemory, so a
// read-only command that rewrote the file would fail here.
TEST_F(SimulatedRuntimeTest, CommandsThatOnlyReadLeaveTheStateFileAlone)
{
    awaitResult(client().createMemory(QStringLiteral("a note")));
    const QString stateFile = support() + QStringLiteral("/runtime-sim/state.json");
    const ino_t written = statusOf(stateFile).st_ino;
    awaitResult(client().serviceStatus());
    awaitResult(client().memories());
    // Every write replaces the file through a rename, so an untouched file keeps its inode.
    EXPECT_EQ(statusOf(stateFile).st_ino, written);
    awaitResult(client().createMemory(QStringLiteral("another note")));
    EXPECT_NE(statusOf(stateFile).st_ino, written);
}

// Writes truncated JSON to state.json; the daemon must exit non-zero and name that exact path in
// its error, followed by ": " and further detail.
TEST_F(SimulatedRuntimeTest, NamesTheDamagedStateFile)
{
    const QString stateFile = support() + QStringLiteral("/runtime-sim/state.json");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(stateFile).path()));
    QFile file(stateFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"memories\": 3");
    file.close();
    const ChildProcessOutcome outcome = runDaemon({QStringLiteral("bootstrap"), QStringLiteral("status")});
    EXPECT_NE(outcome.exitStatus, 0);
    EXPECT_TRUE(outcome.standardError.startsWith("Error: Damaged file " + stateFile.toUtf8() + ": "))
        << outcome.standardError.toStdString();
    // Repaired the way its message suggests, so that the fixture can stop the service.
    ASSERT_TRUE(QFile::remove(stateFile));
}

// A support folder of only a space is refused with exit status 2 and this exact message, rather
// than being used as a folder name.
TEST_F(SimulatedRuntimeTest, RefusesABlankSupportFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VESK_RUNTIME_SIM_SUPPORT_DIR"), QStringLiteral(" "));
    const ChildProcessOutcome outcome = runDaemon({QStringLiteral("bootstrap"), QStringLiteral("status")}, environment);
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_TRUE(outcome.standardOutput.isEmpty());
    EXPECT_EQ(outcome.standardError,
              QByteArray("Error: VESK_RUNTIME_SIM_SUPPORT_DIR is blank; name a folder or unset it\n"));
}

// --help prints the usage on standard output and exits 0; no arguments prints the identical text
// on standard error and exits 2.
TEST_F(SimulatedRuntimeTest, ListsItsCommandsWhenAskedOrGivenNone)
{
    const ChildProcessOutcome help = runDaemon({QStringLiteral("--help")});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.standardOutput.startsWith("usage: vesk-daemon bootstrap <command>"));
    for (const char* command : {"bootstrap: status", "memory-update <id> --stdin", "settings: print"})
        EXPECT_TRUE(help.standardOutput.contains(command)) << command;
    const ChildProcessOutcome none = runDaemon({});
    EXPECT_EQ(none.exitStatus, 2);
    EXPECT_TRUE(none.standardOutput.isEmpty());
    EXPECT_EQ(none.standardError, help.standardOutput);
}

TEST_F(SimulatedRuntimeTest, TheAgentProgramIsALinkToTheDaemon)
{
    // The descriptor holds the resolved path the locator checked, so look at the runtime's folder itself.
    const QFileInfo agent(QFileInfo(kManifest).dir().filePath(QStringLiteral("bin/vesk-agent")));
    EXPECT_TRUE(agent.isSymLink());
    // canonicalFilePath follows the link, so both sides name the real daemon file.
    EXPECT_EQ(agent.canonicalFilePath(), QFileInfo(m_runtime.daemonPath).canonicalFilePath());
}

} // namespace
} // namespace vesk
