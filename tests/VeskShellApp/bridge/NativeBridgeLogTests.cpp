/*
 * Checks NativeBridgeLog's message masking and how it writes its file. sanitizeLogMessage takes a
 * message and the account home and replaces values after text= and context=, bearer credentials
 * and local paths with markers. log prefixes each message with a UTC timestamp from the injected
 * clock and appends it to native-app-bridge.log under the home's logs folder.
 */
#include "VeskShellApp/bridge/NativeBridgeLog.h"
#include "tests/support/FakeClock.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesk;

namespace {

struct SanitizeCase {
    const char* message;
    const char* expected;
};

class NativeBridgeLogSanitizing : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(NativeBridgeLogSanitizing, MasksTextsPathsAndCredentials)
{
    EXPECT_EQ(NativeBridgeLog::sanitizeLogMessage(GetParam().message, "/srv/acct"), GetParam().expected);
}

// A quoted value is masked up to its closing quote, an unquoted one up to the next space, so
// "hello world now" keeps " world now". A value that starts with a space, or nothing after the
// equals sign, is left. The bearer keyword becomes Bearer with its token masked. Paths under
// /Users, /home or the given home are masked up to a space, comma or parenthesis, so a path
// containing a space keeps its tail, and /srv/acctx stays because it is not the home. Newlines
// survive.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeBridgeLogSanitizing,
    ::testing::Values(SanitizeCase{"typing text=hello world now", "typing text=[REDACTED] world now"},
                      SanitizeCase{R"(text="hello big world" after)", "text=[REDACTED] after"},
                      SanitizeCase{"context=secret", "context=[REDACTED]"},
                      SanitizeCase{"text= spaced", "text= spaced"}, SanitizeCase{"ends with text=", "ends with text="},
                      SanitizeCase{"auth bearer abc.DEF_1~+/=-", "auth Bearer [REDACTED]"},
                      SanitizeCase{"starting bridge at /Users/ann/Library/Application Support/Vesk/data",
                                   "starting bridge at [LOCAL_PATH] Support/Vesk/data"},
                      SanitizeCase{"(/Users/ann/x), /Users/bob/y,z", "([LOCAL_PATH]), [LOCAL_PATH],z"},
                      SanitizeCase{"at /home/ann/data and /srv/acct/Library/x", "at [LOCAL_PATH] and [LOCAL_PATH]"},
                      SanitizeCase{"sibling /srv/acctx stays", "sibling /srv/acctx stays"},
                      SanitizeCase{"two\nlines", "two\nlines"}));

TEST(NativeBridgeLog, AppendsLinesUnderTheAccountHomeOwnerOnly)
{
    QTemporaryDir home;
    auto clock = std::make_shared<vesk::testing::FakeClock>(
        QDateTime(QDate(2025, 1, 31), QTime(9, 15, 2, 750), QTimeZone::utc()));
    const NativeBridgeLog log(home.path(), clock);
    const QString folder = home.path() + "/Library/Application Support/Vesk/logs";
    // path() is known before any write and lies under the home given to the constructor.
    EXPECT_EQ(log.path(), folder + "/native-app-bridge.log");
    // The folder exists at 0755 before logging, so the 0700 check shows log tightens an existing
    // folder; the file itself ends at 0600.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);

    log.log("stopping bridge");
    // Advancing one second between calls shows each line takes the time of its own call, with
    // fractions of a second dropped.
    clock->advance(std::chrono::seconds(1));
    log.log("second\nline");

    QFile file(log.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The newline inside the second message is written as is, so that entry spans two lines.
    EXPECT_EQ(file.readAll(), "[2025-01-31T09:15:02Z] stopping bridge\n[2025-01-31T09:15:03Z] second\nline\n");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(log.path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

} // namespace
