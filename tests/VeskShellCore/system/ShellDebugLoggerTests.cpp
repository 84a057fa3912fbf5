/*
 * Tests the shell debug log. sanitize masks values of listed keys, bearer tokens, email addresses
 * and home-folder paths, and preview reduces any payload to its byte count. log appends
 * timestamped, sanitized lines to logs/shell-debug.log under the folder that VESK_APP_SUPPORT_DIR
 * names. Lines are written in the background, so each file test calls waitUntilWritten before
 * reading the file or changing the environment. The file tests cover owner-only modes, concurrent
 * callers, blocked or linked locations, foreign ownership, resolving the location on each write,
 * and logging while the process exits.
 */
#include "VeskShellCore/system/AccountHome.h"
#include "VeskShellCore/system/ShellDebugLogger.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using vesk::ShellDebugLogger;

namespace {

struct RedactionCase {
    const char* name;
    QString message;
    QString expected;
};

// Makes gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const RedactionCase& c, std::ostream* os)
{
    *os << c.name;
}

// Passed to sanitize as the account home: paths at or below it are masked, while a sibling such as
// /srv/anatomy is not.
const QString home = QStringLiteral("/srv/ana");

class Redaction : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(Redaction, MasksWhatMustNotReachTheLog)
{
    EXPECT_EQ(ShellDebugLogger::sanitize(GetParam().message, home), GetParam().expected);
}

// Reading the cases: a value ends at white space unless it is quoted, and an empty value stays. A
// key matches only in its exact case and only when no letter or underscore precedes it. A run of
// Bearer schemes, in any case and spacing, collapses into one Bearer [REDACTED]. /Users and /home
// paths end at white space, commas, or the quote or bracket around them. The last lambda names
// each generated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Messages, Redaction,
    ::testing::Values(
        RedactionCase{"previews_cut_at_white_space", "stdoutPreview=[REDACTED bytes=12] stderrPreview=(empty)",
                      "stdoutPreview=[REDACTED] bytes=12] stderrPreview=[REDACTED]"},
        RedactionCase{"quoted_value", "prompt=\"two words\" next=1", "prompt=[REDACTED] next=1"},
        RedactionCase{"unclosed_quote", "prompt=\"two words next=1", "prompt=[REDACTED] words next=1"},
        RedactionCase{"text_after_closing_quote_stays", "input=\"a b\"tail x", "input=[REDACTED]tail x"},
        RedactionCase{"repeated_key", "text=a text=b", "text=[REDACTED] text=[REDACTED]"},
        RedactionCase{"empty_value", "url= x", "url= x"}, RedactionCase{"key_at_end", "x url=", "x url="},
        RedactionCase{"no_boundary_letter", "imageurl=x", "imageurl=x"},
        RedactionCase{"no_boundary_underscore", "_url=z", "_url=z"}, RedactionCase{"case_differs", "Text=q", "Text=q"},
        RedactionCase{"longer_key", "authBaseURL=x", "authBaseURL=x"},
        RedactionCase{"dotted_key", "x.url=y", "x.url=[REDACTED]"},
        RedactionCase{"parenthesis_is_value", "(url=x)", "(url=[REDACTED]"},
        RedactionCase{"hint_before_email_stage", "emailHint=ana@example.com", "emailHint=[REDACTED]"},
        RedactionCase{"email_any_case", "to Ana.B@Mail.Example.CO.uk now", "to [EMAIL] now"},
        RedactionCase{"at_sign_without_domain", "user@localhost", "user@localhost"},
        RedactionCase{"bearer", "auth bEaReR   abc.DEF~1+/= rest", "auth Bearer [REDACTED] rest"},
        RedactionCase{"bearer_repeated", "auth Bearer Bearer tok-1 rest", "auth Bearer [REDACTED] rest"},
        RedactionCase{"bearer_repeated_any_case_and_space", "bearer\tBEARER  Bearer tok-1", "Bearer [REDACTED]"},
        RedactionCase{"bearer_without_token", "Bearer Bearer", "Bearer [REDACTED]"},
        RedactionCase{"bearer_as_key_value", "response=Bearer sk-live-123 done", "response=[REDACTED] [REDACTED] done"},
        RedactionCase{"bearer_token_ending_in_the_scheme", "Bearer x=Bearer SECRET2", "Bearer [REDACTED]"},
        RedactionCase{"bearer_token_ending_in_the_scheme_twice", "a Bearer xBearer yBEARER\tSECRET2 b",
                      "a Bearer [REDACTED] b"},
        RedactionCase{"bearer_after_punctuation", "Bearer a,Bearer SECRET2;", "Bearer [REDACTED]"},
        RedactionCase{"bearer_token_with_any_character", "Bearer SEC%3DRET:2\" next", "Bearer [REDACTED] next"},
        RedactionCase{"bearer_on_the_next_line", "Bearer\nSECRET2", "Bearer [REDACTED]"},
        RedactionCase{"bearer_as_key_value_nested", "response=Bearer x=Bearer SECRET2 done",
                      "response=[REDACTED] [REDACTED] done"},
        RedactionCase{"users_path", "open /Users/someone/Documents/report.pdf, then", "open [LOCAL_PATH], then"},
        RedactionCase{"quoted_path", "'/Users/a/b' (/Users/c) [/Users/d]",
                      "'[LOCAL_PATH]' ([LOCAL_PATH]) [[LOCAL_PATH]]"},
        RedactionCase{"path_with_space", "/Users/someone/My Files/a.txt", "[LOCAL_PATH] Files/a.txt"},
        RedactionCase{"path_ending_in_email", "/Users/x/ana@example.com", "[LOCAL_PATH]]"},
        RedactionCase{"lower_case_users", "/users/someone", "/users/someone"},
        RedactionCase{"linux_home", "cwd=/home/ana/work/file.txt;", "cwd=[LOCAL_PATH]"},
        RedactionCase{"linux_home_quoted", "\"/home/ana/x y\"", "\"[LOCAL_PATH] y\""},
        RedactionCase{"account_home_below", "at /srv/ana/.config/vesk, ok", "at [LOCAL_PATH], ok"},
        RedactionCase{"account_home_itself", "home=/srv/ana)", "home=[LOCAL_PATH])"},
        RedactionCase{"account_home_sibling", "/srv/anatomy/x", "/srv/anatomy/x"},
        RedactionCase{"plain_words", "screen-capture permission=granted", "screen-capture permission=granted"}),
    [](const auto& info) { return std::string(info.param.name); });

// Content never shows: an empty payload reads "(empty)", and any other payload becomes its byte
// count whatever the limit, 0 included.
TEST(ShellDebugLoggerPreview, DescribesSizeOnly)
{
    EXPECT_EQ(ShellDebugLogger::preview({}, 10), "(empty)");
    for (qsizetype limit : {0, 1, 4096})
        EXPECT_EQ(ShellDebugLogger::preview("x", limit), "[REDACTED bytes=1]");
    EXPECT_EQ(ShellDebugLogger::preview(QByteArray(512, 's'), 8), "[REDACTED bytes=512]");
}

// Points the log at a fresh folder; restores the run's own folder afterwards.
class ShellDebugLoggerFile : public ::testing::Test {
protected:
    // Waiting first lets lines queued by an earlier test land in that test's folder, not in this
    // fresh one.
    void SetUp() override
    {
        ShellDebugLogger::waitUntilWritten();
        m_previous = qgetenv("VESK_APP_SUPPORT_DIR");
        qputenv("VESK_APP_SUPPORT_DIR", m_root.path().toUtf8());
    }
    // Waits again so this test's lines are written before the variable points back to the previous
    // folder.
    void TearDown() override
    {
        ShellDebugLogger::waitUntilWritten();
        qputenv("VESK_APP_SUPPORT_DIR", m_previous);
    }

    QString logFolder() const { return m_root.filePath("logs"); }
    QString logFile() const { return m_root.filePath("logs/shell-debug.log"); }

    // Waits for queued lines, then reads the file; a missing or unreadable file gives an empty
    // array.
    QByteArray written() const
    {
        ShellDebugLogger::waitUntilWritten();
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static mode_t modeOf(const QString& path)
    {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        // Masking with 07777 drops the file-type bits and leaves only the permission and special
        // bits, which compare with 0700 and 0600.
        return info.st_mode & 07777;
    }

    QTemporaryDir m_root;
    QByteArray m_previous;
};

TEST_F(ShellDebugLoggerFile, WritesStampedRedactedLines)
{
    ShellDebugLogger::log("screen-capture permission=granted");
    ShellDebugLogger::log("first\nsecond prompt=secret");
    const QString text = QString::fromUtf8(written());
    // Each record starts with a bracketed UTC time to the millisecond. A message with an embedded
    // newline is kept as it is, and its second part is still redacted. Each record ends with
    // exactly one newline.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] screen-capture permission=granted\n)"
                       R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] first\nsecond prompt=\[REDACTED\]\n$)"));
    EXPECT_TRUE(shape.match(text).hasMatch()) << text.toStdString();
}

TEST_F(ShellDebugLoggerFile, KeepsEveryLineWholeUnderConcurrentCallers)
{
    constexpr int threads = 8;
    constexpr int linesEach = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < linesEach; ++i)
                ShellDebugLogger::log(QStringLiteral("writer=%1 line=%2 %3").arg(t).arg(i).arg(QString(100, u'x')));
        });
    }
    for (auto& writer : writers)
        writer.join();

    const QList<QByteArray> lines = written().split('\n');
    // Splitting on '\n' leaves one empty element after the last newline: 8 * 200 lines give 1601
    // parts.
    ASSERT_EQ(lines.size(), threads * linesEach + 1);
    std::vector<int> next(threads, 0);
    static const QRegularExpression shape(QStringLiteral(R"(^\[[^\]]+\] writer=(\d+) line=(\d+) x{100}$)"));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const auto match = shape.match(QString::fromUtf8(lines[i]));
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        const int writer = match.captured(1).toInt();
        // next keeps one expected line number per writer. Lines of different writers may
        // interleave, but each writer's lines must appear in order, none torn or lost.
        EXPECT_EQ(match.captured(2).toInt(), next[writer]++) << "lines of one caller keep their order";
    }
}

TEST_F(ShellDebugLoggerFile, SetsOwnerOnlyModesOnEveryWrite)
{
    ShellDebugLogger::log("one");
    written();
    // Both the folder and the file get owner-only modes from the first line on.
    EXPECT_EQ(modeOf(logFolder()), 0700u);
    EXPECT_EQ(modeOf(logFile()), 0600u);

    // A file and folder left readable by someone else are closed again by the next line.
    ASSERT_TRUE(
        QFile::setPermissions(logFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(QFile::setPermissions(logFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                       | QFile::ExeOther));
    ShellDebugLogger::log("two");
    EXPECT_TRUE(written().endsWith("] two\n"));
    EXPECT_EQ(modeOf(logFolder()), 0700u);
    EXPECT_EQ(modeOf(logFile()), 0600u);
}

TEST_F(ShellDebugLoggerFile, DropsLinesWhileTheLocationIsBlockedAndRecovers)
{
    // A regular file named logs stands where the folder should be. The line is dropped and the
    // file is left as it was.
    QFile blocker(logFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ShellDebugLogger::log("lost");
    ShellDebugLogger::waitUntilWritten();
    EXPECT_TRUE(QFileInfo(logFolder()).isFile());

    ASSERT_TRUE(QFile::remove(logFolder()));
    // mkpath on the log file's path makes a folder where the file should be, which blocks the
    // write once more.
    ASSERT_TRUE(QDir().mkpath(logFile()));
    ShellDebugLogger::log("lost too");
    ShellDebugLogger::waitUntilWritten();
    EXPECT_TRUE(QFileInfo(logFile()).isDir());

    // With the way clear, the next line is written. The dropped lines are not written later
    // either.
    ASSERT_TRUE(QDir(logFile()).removeRecursively());
    ShellDebugLogger::log("kept");
    const QByteArray text = written();
    EXPECT_TRUE(text.endsWith("] kept\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("lost"));
}

TEST_F(ShellDebugLoggerFile, StartsOnAFreshLineAfterATornOne)
{
    QDir().mkpath(logFolder());
    // The previous run left a record without its closing newline. The new line must start on a
    // line of its own, which gives three parts: the torn record, the new one, and the empty tail.
    writeTestFile(logFile(), "[2026-01-01T00:00:00.000Z] cut off in the mid");
    ShellDebugLogger::log("next");
    const QList<QByteArray> lines = written().split('\n');
    ASSERT_EQ(lines.size(), 3) << written().toStdString();
    EXPECT_EQ(lines[0], "[2026-01-01T00:00:00.000Z] cut off in the mid");
    EXPECT_TRUE(lines[1].endsWith("] next")) << lines[1].toStdString();
}

TEST_F(ShellDebugLoggerFile, NeverFollowsALinkInPlaceOfTheFileOrFolder)
{
    const QString victim = writeTestFile(m_root.filePath("victim"), "keep\n");
    QDir().mkpath(logFolder());
    // The log file is replaced by a link to another file, whose content must stay "keep\n".
    ASSERT_TRUE(QFile::link(victim, logFile()));
    ShellDebugLogger::log("steered");
    ShellDebugLogger::waitUntilWritten();

    ASSERT_TRUE(QFile::remove(logFile()));
    ASSERT_TRUE(QDir(logFolder()).removeRecursively());
    QDir().mkpath(m_root.filePath("elsewhere"));
    // The logs folder is a link to another folder; nothing may be created through it.
    ASSERT_TRUE(QFile::link(m_root.filePath("elsewhere"), logFolder()));
    ShellDebugLogger::log("steered");
    ShellDebugLogger::waitUntilWritten();

    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep\n");
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath("elsewhere/shell-debug.log")));
}

// Only root can hand a file to another user, so this runs where the suite runs as root (CI).
TEST_F(ShellDebugLoggerFile, RefusesAFolderOrFileOfAnotherUser)
{
    // chown to another owner needs root, so elsewhere the test is skipped, not failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to another user";
    constexpr uid_t otherUser = 4242;
    QDir().mkpath(logFolder());
    writeTestFile(logFile(), "theirs\n");
    // The file now belongs to another uid; its content must stay exactly as it was.
    ASSERT_EQ(::chown(QFile::encodeName(logFile()).constData(), otherUser, otherUser), 0);
    ShellDebugLogger::log("into their file");
    EXPECT_EQ(written(), "theirs\n");

    ASSERT_TRUE(QFile::remove(logFile()));
    // The folder belongs to another uid; no log file may be created inside it.
    ASSERT_EQ(::chown(QFile::encodeName(logFolder()).constData(), otherUser, otherUser), 0);
    ShellDebugLogger::log("into their folder");
    ShellDebugLogger::waitUntilWritten();
    EXPECT_FALSE(QFileInfo::exists(logFile()));
}

TEST_F(ShellDebugLoggerFile, ResolvesTheLocationOnEveryWrite)
{
    struct Case {
        QByteArray variable;
        QString expected;
    };
    // The expected default is built on accountHomeFolder(), the same source the logger is expected
    // to use.
    const QString defaultFile = vesk::accountHomeFolder() + "/Library/Application Support/Vesk/logs/shell-debug.log";
    // The variable is trimmed of surrounding white space, and an empty or blank value falls back
    // to the default. A leading tilde is not expanded, and a relative path stays relative.
    const QList<Case> cases = {
        {m_root.path().toUtf8(), logFile()},
        {" \t" + m_root.path().toUtf8() + "\n", logFile()},
        {" \n\t", defaultFile},
        {"", defaultFile},
        {"~/x", "~/x/logs/shell-debug.log"},
        {"rel", "rel/logs/shell-debug.log"},
    };
    // The default comes from the account database; HOME must not move it.
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", m_root.path().toUtf8());
    for (const Case& c : cases) {
        qputenv("VESK_APP_SUPPORT_DIR", c.variable);
        // logFileURL is asked again for each case, so the variable is read at every call, not
        // once.
        EXPECT_EQ(ShellDebugLogger::logFileURL(), c.expected) << c.variable.toStdString();
    }
    qputenv("HOME", previousHome);

    // A leading tilde is a folder name relative to the current folder, not the home folder.
    const QString previousCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_root.path()));
    qputenv("VESK_APP_SUPPORT_DIR", "~/x");
    ShellDebugLogger::log("relative");
    ShellDebugLogger::waitUntilWritten();
    ASSERT_TRUE(QDir::setCurrent(previousCurrent));
    // With the current folder moved to m_root, the relative location ~/x resolves inside it.
    EXPECT_TRUE(QFileInfo(m_root.filePath("~/x/logs/shell-debug.log")).isFile());
}

// Threads the program does not own (a runtime command's, a probe's) may still log while the
// process ends and its static objects are destroyed: the log must outlive them all. A handler
// registered before the log's first line runs after everything that line made was destroyed.
TEST(ShellDebugLoggerAtExit, LinesLoggedWhileTheProcessEndsDoNotBreakIt)
{
    // The threadsafe style re-runs the test program for the child instead of forking a process
    // that already runs threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must exit with code 0; a crash or abort while it ends fails the test. Any output
    // is accepted.
    EXPECT_EXIT(
        {
            std::atexit([] { ShellDebugLogger::log(QStringLiteral("late Bearer token-late /home/ana/x")); });
            std::atomic<int> started = 0;
            for (int t = 0; t < 4; ++t) {
                // Detached threads keep logging without end, so they are still writing while exit
                // destroys static objects and runs the handler.
                std::thread([&started, t] {
                    ShellDebugLogger::log(QStringLiteral("writer=%1 Bearer token-%1 /home/ana/x").arg(t));
                    // The main thread waits until all four threads have logged once, so exit
                    // starts with every writer inside its loop.
                    ++started;
                    for (;;)
                        ShellDebugLogger::log(QStringLiteral("writer=%1 Bearer token-%1 /home/ana/x").arg(t));
                }).detach();
            }
            while (started < 4)
                std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
