/*
 * Tests runChildProcess, which runs a program from a spec of program, arguments, working folder,
 * environment, optional standard input and optional time limit. It returns the exit status, both
 * output streams, the duration and whether the child timed out, and programs that cannot start
 * raise ProcessLaunchError. The fixture writes each child as a small shell script into a temporary
 * folder and builds a spec rooted there with the full system environment.
 */
#include "VeskShellCore/system/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using vesk::ChildProcessOutcome;
using vesk::ChildProcessSpec;
using vesk::runChildProcess;

namespace {

class ChildProcessTest : public ::testing::Test {
protected:
    // A shell script as the program, so each test states the child's behaviour inline.
    QString script(const QString& name, const QByteArray& body)
    {
        // ASSERT cannot be used in a function that returns a value, so failures are recorded with
        // EXPECT and the path is still returned. The file ends up readable, writable and
        // executable by its owner only.
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        EXPECT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        return path;
    }

    // No time limit is set here, and input defaults to none rather than to empty bytes.
    ChildProcessSpec spec(const QString& program, std::optional<QByteArray> input = std::nullopt) const
    {
        ChildProcessSpec run;
        run.program = program;
        run.workingFolder = m_folder.path();
        run.environment = QProcessEnvironment::systemEnvironment();
        run.standardInput = std::move(input);
        return run;
    }

    QTemporaryDir m_folder;
};

TEST_F(ChildProcessTest, PassesArgumentsFolderAndEnvironmentAsGiven)
{
    // printf ends every argument with a bar and pwd -P prints the real folder, so the expected
    // text shows that each argument arrived separately and unexpanded.
    ChildProcessSpec run = spec(script("show", R"(printf '%s|' "$@"; echo; pwd -P; echo "$ONLY_HERE")"));
    // An empty argument, one with a space, and shell-like text such as $HOME and * must reach the
    // child exactly as written.
    run.arguments = {"bootstrap", "two words", "", "--stdin", "$HOME", "*"};
    const QString folder = m_folder.filePath("root");
    ASSERT_TRUE(QDir().mkpath(folder));
    run.workingFolder = folder;
    run.environment.insert("ONLY_HERE", "yes");

    const ChildProcessOutcome outcome = runChildProcess(run);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardOutput,
              "bootstrap|two words||--stdin|$HOME|*|\n" + QDir(folder).canonicalPath().toUtf8() + "\nyes\n");
    EXPECT_TRUE(outcome.standardError.isEmpty());
}

struct StatusCase {
    const char* name;
    QByteArray body;
    int status;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChildProcessStatus : public ChildProcessTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ChildProcessStatus, ReportsHowTheChildEnded)
{
    const ChildProcessOutcome outcome = runChildProcess(spec(script("child", GetParam().body)));
    EXPECT_EQ(outcome.exitStatus, GetParam().status);
    EXPECT_EQ(outcome.standardOutput, GetParam().standardOutput);
    EXPECT_EQ(outcome.standardError, GetParam().standardError);
    EXPECT_GE(outcome.durationMs, 0);
}

// An exit code is reported as is, while death by a signal is reported as the signal number, 15 for
// TERM and 6 for ABRT. Output written before the signal is kept, and error text is kept byte for
// byte, leading spaces included.
INSTANTIATE_TEST_SUITE_P(
    Endings, ChildProcessStatus,
    ::testing::Values(StatusCase{"success", "echo out; echo err >&2", 0, "out\n", "err\n"},
                      StatusCase{"warnings_only", "printf 'careful' >&2", 0, "", "careful"},
                      StatusCase{"exit_status", "printf '  boom\\n' >&2; exit 3", 3, "", "  boom\n"},
                      StatusCase{"signal_number", "echo partial; kill -TERM $$", 15, "partial\n", ""},
                      StatusCase{"abort", "kill -ABRT $$", 6, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChildProcessTest, AttachesAnInputPipeOnlyWhenThereIsInput)
{
    // Absent input leaves the child our own standard input; empty input is a pipe that
    // is already at its end.
    const QString program = script("stdin", "readlink /proc/self/fd/0; wc -c");
    // The target of this test's own standard input, which a child without input should share.
    const QByteArray ours = QFile::symLinkTarget("/proc/self/fd/0").toUtf8();

    const ChildProcessOutcome inherited = runChildProcess(spec(program));
    EXPECT_TRUE(inherited.standardOutput.startsWith(ours + "\n")) << inherited.standardOutput.toStdString();

    const ChildProcessOutcome empty = runChildProcess(spec(program, QByteArray()));
    EXPECT_TRUE(empty.standardOutput.startsWith("pipe:[")) << empty.standardOutput.toStdString();
    EXPECT_NE(empty.standardOutput.split('\n').first(), ours);
    // wc -c counts 0 bytes from the empty pipe; below, the four bytes of "{\n}\n" count 4.
    EXPECT_EQ(empty.standardOutput.split('\n').at(1).trimmed(), "0");

    const ChildProcessOutcome some = runChildProcess(spec(program, "{\n}\n"));
    EXPECT_EQ(some.standardOutput.split('\n').at(1).trimmed(), "4");
}

TEST_F(ChildProcessTest, MovesMorePipeContentThanThePipesHoldBothWays)
{
    // The child fills standard output and error before it reads any input.
    const QString program = script("big", "head -c 700000 /dev/zero | tr '\\0' o\n"
                                          "head -c 300000 /dev/zero | tr '\\0' e >&2\n"
                                          "cat > received\n");
    // 1,500,000 bytes of input with one byte changed, so a dropped, repeated or reordered chunk is
    // caught by the comparison.
    QByteArray input(1'500'000, 'i');
    input[777] = 'x';
    // The child writes 700,000 and 300,000 bytes before it reads, far more than pipes buffer. The
    // runner must therefore drain both outputs while it is still feeding input, or the two sides
    // would block each other.
    const ChildProcessOutcome outcome = runChildProcess(spec(program, input));
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardOutput, QByteArray(700'000, 'o'));
    EXPECT_EQ(outcome.standardError, QByteArray(300'000, 'e'));
    QFile received(m_folder.filePath("received"));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), input);
}

TEST_F(ChildProcessTest, ChildThatIgnoresItsInputStillDecidesTheOutcome)
{
    const ChildProcessOutcome outcome
        = runChildProcess(spec(script("early", "exec 0<&-; echo gone; exit 4"), QByteArray(4'000'000, 'i')));
    EXPECT_EQ(outcome.exitStatus, 4);
    EXPECT_EQ(outcome.standardOutput, "gone\n");
}

TEST_F(ChildProcessTest, KillsAChildThatOutlivesItsTimeLimitAndKeepsWhatItWrote)
{
    // exec replaces the shell with sleep, so ending the child ends the sleeper; output written
    // before the limit is still returned.
    ChildProcessSpec hung = spec(script("hung", "echo started; exec sleep 600"));
    hung.timeLimit = std::chrono::milliseconds(200);
    const ChildProcessOutcome killed = runChildProcess(hung);
    EXPECT_TRUE(killed.timedOut);
    EXPECT_EQ(killed.standardOutput, "started\n");

    ChildProcessSpec quick = spec(script("quick", "exit 3"));
    // A limit far beyond the child's run leaves timedOut false and the real status in place.
    quick.timeLimit = std::chrono::milliseconds(60'000);
    const ChildProcessOutcome finished = runChildProcess(quick);
    EXPECT_FALSE(finished.timedOut);
    EXPECT_EQ(finished.exitStatus, 3);
}

TEST_F(ChildProcessTest, ReportsProgramsThatCannotStart)
{
    QFile plain(m_folder.filePath("not-executable"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\nexit 0\n");
    plain.close();

    struct Case {
        const char* name;
        ChildProcessSpec run;
    };
    ChildProcessSpec badFolder = spec(script("fine", "exit 0"));
    badFolder.workingFolder = m_folder.filePath("no-such-folder");
    // A missing program, a file without execute permission, a folder as the program and a working
    // folder that does not exist must each throw rather than return an outcome.
    const Case cases[] = {
        {"missing", spec(m_folder.filePath("bin/vesk-daemon"))},
        {"not_executable", spec(plain.fileName())},
        {"folder_as_program", spec(m_folder.path())},
        {"missing_working_folder", badFolder},
    };
    for (const Case& c : cases) {
        try {
            runChildProcess(c.run);
            ADD_FAILURE() << c.name << " started";
        } catch (const vesk::ProcessLaunchError& error) {
            EXPECT_FALSE(error.description().isEmpty()) << c.name;
        }
    }
}

} // namespace
