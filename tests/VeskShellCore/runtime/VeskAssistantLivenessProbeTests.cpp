/*
 * Verifies how VeskAssistantLivenessProbe classifies the assistant's health file as running,
 * stopped or unknown. A fake clock stopped at a fixed instant makes the expiry checks exact to the
 * millisecond, and a fake process test treats only two process IDs as alive. The parameterised
 * cases write data/vesk-health.json under a temporary support folder, then compare readState with
 * the expected state. Further tests cover the real process check with an oversized ID and the
 * asynchronous currentState on a copy of the probe. A last test confirms that the default
 * state-file path does not follow HOME.
 */
#include "VeskShellCore/runtime/VeskAssistantLivenessProbe.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <unistd.h>

using vesk::VeskAssistantLiveness;
using vesk::VeskAssistantLivenessProbe;

namespace {

// The instant every fresh file below expires at; equality counts as fresh.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'765'500'000'123, QTimeZone::utc());

// Every probe sees the same fixed instant, so "expires at now" and "one millisecond earlier" fall
// on opposite sides.
std::shared_ptr<const vesk::Clock> stoppedClock()
{
    return std::make_shared<vesk::testing::FakeClock>(now);
}
// The fake process test reports this ID and 1 as alive, and every other ID as gone.
constexpr qint64 livePid = 4242;

struct HealthCase {
    const char* name;
    std::optional<QByteArray> file; // absent: no file at all
    VeskAssistantLiveness expected;
};

void PrintTo(const HealthCase& c, std::ostream* os)
{
    *os << c.name;
}

// A schema-1 running record that expires exactly at now. Any extra members must start with a
// comma.
QByteArray fresh(const QByteArray& members)
{
    return R"({"schemaVersion": 1, "running": true, "expiresAtMs": 1765500000123)" + members + "}";
}

class LivenessProbe : public ::testing::TestWithParam<HealthCase> {
protected:
    // The probe reads the temporary support folder with the fake process test and the stopped
    // clock.
    VeskAssistantLivenessProbe probe() const
    {
        return VeskAssistantLivenessProbe(
            m_support.path(), [](qint64 pid) { return pid == livePid || pid == 1; }, stoppedClock());
    }

    // Creates data/ first, because the probe reads data/vesk-health.json under the support folder.
    void writeHealth(const QByteArray& content) const
    {
        ASSERT_TRUE(QDir().mkpath(m_support.filePath("data")));
        QFile file(m_support.filePath("data/vesk-health.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir m_support;
};

TEST_P(LivenessProbe, ClassifiesTheHealthFile)
{
    if (GetParam().file)
        writeHealth(*GetParam().file);
    EXPECT_EQ(probe().readState(), GetParam().expected);
}

// A missing file, non-JSON or a non-object give unknown. The schema version must be the number 1.
// running false is enough for stopped. running true also needs an expiry at or after now and a
// positive whole pid; a live pid gives running, another gives stopped. Unknown extra keys are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    HealthFiles, LivenessProbe,
    ::testing::Values(
        HealthCase{"no_file", std::nullopt, VeskAssistantLiveness::unknown},
        HealthCase{"not_json", "running", VeskAssistantLiveness::unknown},
        HealthCase{"not_an_object", "[1]", VeskAssistantLiveness::unknown},
        HealthCase{"live_process", fresh(R"(, "pid": 4242)"), VeskAssistantLiveness::running},
        HealthCase{"gone_process", fresh(R"(, "pid": 4243)"), VeskAssistantLiveness::stopped},
        HealthCase{"pid_one", fresh(R"(, "pid": 1)"), VeskAssistantLiveness::running},
        HealthCase{"other_schema",
                   R"({"schemaVersion": 2, "running": true, "pid": 4242, "expiresAtMs": 1765500000123})",
                   VeskAssistantLiveness::unknown},
        HealthCase{"not_running_needs_nothing_else", R"({"schemaVersion": 1, "running": false})",
                   VeskAssistantLiveness::stopped},
        HealthCase{"not_running_even_if_stale", R"({"schemaVersion": 1, "running": false, "expiresAtMs": 1})",
                   VeskAssistantLiveness::stopped},
        HealthCase{"running_without_expiry", R"({"schemaVersion": 1, "running": true, "pid": 4242})",
                   VeskAssistantLiveness::unknown},
        HealthCase{"expired_one_ms_ago",
                   R"({"schemaVersion": 1, "running": true, "pid": 4242, "expiresAtMs": 1765500000122})",
                   VeskAssistantLiveness::unknown},
        HealthCase{"expires_this_ms", fresh(R"(, "pid": 4242)"), VeskAssistantLiveness::running},
        HealthCase{"no_pid", fresh(""), VeskAssistantLiveness::unknown},
        HealthCase{"null_pid", fresh(R"(, "pid": null)"), VeskAssistantLiveness::unknown},
        HealthCase{"zero_pid", fresh(R"(, "pid": 0)"), VeskAssistantLiveness::unknown},
        HealthCase{"negative_pid", fresh(R"(, "pid": -5)"), VeskAssistantLiveness::unknown},
        HealthCase{"fractional_pid", fresh(R"(, "pid": 12.5)"), VeskAssistantLiveness::unknown},
        HealthCase{"schema_as_text", R"({"schemaVersion": "1", "running": false})", VeskAssistantLiveness::unknown},
        HealthCase{"running_as_text", R"({"schemaVersion": 1, "running": "false"})", VeskAssistantLiveness::unknown},
        HealthCase{"missing_running", R"({"schemaVersion": 1})", VeskAssistantLiveness::unknown},
        HealthCase{"extra_key", fresh(R"(, "pid": 4242, "port": "x")"), VeskAssistantLiveness::running}),
    [](const auto& info) { return std::string(info.param.name); });

// With the real process test, an ID past the 32-bit range is reported as stopped, not unknown.
TEST_F(LivenessProbe, DefaultProcessTestRefusesIdsBeyondThirtyTwoBits)
{
    writeHealth(fresh(R"(, "pid": 3000000000)"));
    const VeskAssistantLivenessProbe real(m_support.path(), vesk::processIsAlive, stoppedClock());
    EXPECT_EQ(real.readState(), VeskAssistantLiveness::stopped);
}

TEST_F(LivenessProbe, AnswersFromAWorkerThreadWithACopyOfTheProbe)
{
    writeHealth(fresh(R"(, "pid": 4242)"));
    // The heap probe dies at the end of this statement, before the task is awaited, so the task
    // must not depend on the original object.
    auto task = std::make_unique<VeskAssistantLivenessProbe>(probe())->currentState();
    EXPECT_EQ(vesk::testing::awaitResult(task), VeskAssistantLiveness::running);
}

// HOME is pointed at a folder that does not exist and restored afterwards. The state path must
// still be built from accountHomeFolder, so changing HOME does not move it.
TEST(LivenessProbeDefaults, ReadsTheFixedSupportFolderWhateverTheEnvironmentSays)
{
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", "/nonexistent-home");
    EXPECT_EQ(VeskAssistantLivenessProbe().stateFileURL(),
              QDir::cleanPath(vesk::accountHomeFolder() + "/Library/Application Support/Vesk/data/vesk-health.json"));
    qputenv("HOME", previousHome);
}

} // namespace
