/*
 * Exercises VeskShellClient against a daemon shell script that each test writes into a temporary
 * runtime tree. runProcess returns a result directly, while runJSON gives a coroutine task that
 * the tests wait on with awaitResult. The tests check the child's working folder and environment,
 * how exit and decode failures reach the caller, and the debug log lines, which carry only sizes
 * and redacted previews. They also cover the stdin payload, commands running at the same time, and
 * large transfers. The fixture holds the temporary folder, the runtime descriptor and the
 * log-folder variable, and flushes the logger around each test so one test's log lines cannot leak
 * into the next.
 */
#include "VeskShellCore/runtime/VeskShellClient.h"
#include "VeskShellCore/system/ChildProcess.h"
#include "VeskShellCore/system/ShellDebugLogger.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScopedVariable.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

using namespace vesk;

namespace {

// A reply record as the runtime's replies are: required and optional members.
struct EchoReply {
    bool ok = false;
    QString note;
    std::optional<qint64> count;

    // The ok and note members must be present with the right type, or decoding throws. count may
    // be absent, in which case it decodes to nullopt.
    static EchoReply fromJson(const QJsonValue& value)
    {
        const json::ObjectReader reader(value);
        return {reader.required<bool>(u"ok"), reader.required<QString>(u"note"), reader.optional<qint64>(u"count")};
    }
    QJsonObject toJson() const
    {
        return json::ObjectWriter().set("ok", ok).set("note", note).set("count", count).object();
    }
};

// Payload for the stdin tests; a path containing a space checks that the encoded text keeps it
// inside one JSON string.
struct Request {
    QString path;
    qint64 amount = 0;
    QString about;

    QJsonObject toJson() const
    {
        return json::ObjectWriter().set("path", path).set("amount", amount).set("about", about).object();
    }
};

struct UnencodableRequest {
    // Throws during encoding, so the client must fail before it launches anything or logs a start
    // line.
    QJsonObject toJson() const { throw std::runtime_error("cannot encode"); }
};

using vesk::testing::ScopedVariable;

// A runtime tree in a temporary folder whose daemon is a shell script each test writes,
// with the debug log pointed into the same folder.
class ShellClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lets log writes still pending from earlier work finish before this test looks at its own
        // log.
        ShellDebugLogger::waitUntilWritten();
        // rt/bin must exist before writeDaemon can create the script at the descriptor's bootstrap
        // path.
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("rt/bin")));
        m_runtime = VeskRuntimeDescriptor::forManifest(VeskRuntimeDescriptor::Source::explicitEnvironment,
                                                       m_dir.filePath("rt/manifest.json"));
    }
    // Flushes before m_dir is deleted, so no write lands in a folder that is already gone.
    void TearDown() override { ShellDebugLogger::waitUntilWritten(); }

    QString daemon() const { return m_runtime.bootstrapCLIPath; }
    // canonicalPath resolves symbolic links in the temporary path, so it can be compared with the
    // output of the script's pwd -P.
    QString root() const { return QDir(m_dir.filePath("rt")).canonicalPath(); }

    void writeDaemon(const QByteArray& body) const
    {
        QFile file(daemon());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The prologue moves the script into the parent of its own folder, so relative files such
        // as request, ran and started-a land in rt/; exit 99 marks a failed cd.
        file.write("#!/bin/sh\ncd \"$(dirname \"$0\")/..\" || exit 99\n" + body + "\n");
        file.close();
        // Owner-only permissions with the execute bit let the client launch the script directly.
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    VeskShellClient client(QVariantMap info = {}) const
    {
        // The lambda captures the info map by value and hands it to the client, which turns it
        // into the child's release-identity variables.
        return VeskShellClient(m_runtime, [info] { return info; });
    }

    QByteArray fileContent(const QString& relative) const
    {
        QFile file(m_dir.filePath(relative));
        // The "(missing)" text lets tests tell a file that was never created from one that is
        // empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    // The messages logged since the test began, without their time stamps.
    QStringList loggedMessages() const
    {
        ShellDebugLogger::waitUntilWritten();
        QFile file(m_dir.filePath("support/logs/shell-debug.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList messages;
        // Each line must start with a bracketed UTC stamp with milliseconds. A line without one is
        // reported but still kept.
        static const QRegularExpression stamp(QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] )"));
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
            messages.append(QString(line).remove(stamp));
        }
        return messages;
    }

    static QString withoutDuration(QString message)
    {
        // Needs a space on both sides, so " durationMs=37 " becomes " durationMs=N " and the log
        // lines can be compared exactly.
        static const QRegularExpression duration(QStringLiteral(R"( durationMs=\d+ )"));
        return message.replace(duration, QStringLiteral(" durationMs=N "));
    }

    QTemporaryDir m_dir;
    // Declared after m_dir so that filePath is valid here. The variable is restored when the
    // fixture is destroyed.
    ScopedVariable m_logFolder{"VESK_APP_SUPPORT_DIR", m_dir.filePath("support").toUtf8()};
    VeskRuntimeDescriptor m_runtime;
};

TEST_F(ShellClientTest, RunsInTheRuntimeRootWithManifestAndReleaseIdentity)
{
    // The ${v-<unset>} form prints <unset> only when a variable is truly unset, so an empty value
    // still shows as empty.
    writeDaemon(R"(pwd -P
for v in VESK_RUNTIME_MANIFEST VESK_APP_VERSION VESK_APP_BUILD_VERSION VESK_RELEASE_CHANNEL; do
  eval "printf '%s=%s\n' $v \"\${$v-<unset>}\""
done)");
    struct Case {
        const char* name;
        QVariantMap info;
        std::optional<QByteArray> inheritedChannel;
        QString version, build, channel;
    };
    // For example, " 1.4.0\n" is trimmed to 1.4.0. A blank channel leaves the inherited nightly in
    // place, and non-text values are not passed on at all.
    const Case cases[] = {
        {"all_trimmed",
         {{"CFBundleShortVersionString", " 1.4.0\n"}, {"CFBundleVersion", " 42 "}, {"VeskReleaseChannel", "beta"}},
         std::nullopt,
         "1.4.0",
         "42",
         "beta"},
        {"blank_channel_keeps_inherited", {{"VeskReleaseChannel", "  "}}, "nightly", "<unset>", "<unset>", "nightly"},
        {"plist_replaces_inherited", {{"VeskReleaseChannel", "stable"}}, "nightly", "<unset>", "<unset>", "stable"},
        {"non_text_values_are_absent",
         {{"CFBundleVersion", qint64(42)}, {"CFBundleShortVersionString", QVariantList{"1"}}},
         std::nullopt,
         "<unset>",
         "<unset>",
         "<unset>"},
        {"no_info", {}, std::nullopt, "<unset>", "<unset>", "<unset>"},
    };
    // The child must see m_runtime.manifestPath in place of this inherited value.
    const ScopedVariable inheritedManifest("VESK_RUNTIME_MANIFEST", "/somewhere/else/manifest.json");
    const ScopedVariable inheritedVersion("VESK_APP_VERSION", std::nullopt);
    const ScopedVariable inheritedBuild("VESK_APP_BUILD_VERSION", std::nullopt);
    for (const Case& c : cases) {
        // Set anew for each case and restored when the iteration ends.
        const ScopedVariable channel("VESK_RELEASE_CHANNEL", c.inheritedChannel);
        const CommandExecutionResult result
            = client(c.info).runProcess(daemon(), {"bootstrap", "status"}, std::nullopt);
        const QString expected = root() + "\nVESK_RUNTIME_MANIFEST=" + m_runtime.manifestPath
                                 + "\nVESK_APP_VERSION=" + c.version + "\nVESK_APP_BUILD_VERSION=" + c.build
                                 + "\nVESK_RELEASE_CHANNEL=" + c.channel + "\n";
        EXPECT_EQ(QString::fromUtf8(result.standardOutput), expected) << c.name;
    }
}

struct FailureCase {
    const char* name;
    QByteArray body;
    int status;
    QString stderrText;
    QString sizes;
};

// Makes gtest name the case in failure output rather than dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShellClientFailure : public ShellClientTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ShellClientFailure, ReportsTheSummaryToTheCallerAndOnlySizesToTheLog)
{
    writeDaemon(GetParam().body);
    try {
        client().runProcess(daemon(), {"bootstrap", "status"}, std::nullopt);
        FAIL() << "no failure";
    } catch (const VeskShellError& error) {
        const auto* failed = error.as<VeskShellError::ProcessFailed>();
        ASSERT_NE(failed, nullptr);
        // The command is the script path and its arguments joined by single spaces.
        EXPECT_EQ(failed->command, daemon() + " bootstrap status");
        EXPECT_EQ(failed->status, GetParam().status);
        EXPECT_EQ(failed->stderrText, GetParam().stderrText);
    }
    const QStringList messages = loggedMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(withoutDuration(messages[0]), "shell-client command=process_failed script=" + daemon()
                                                + " args=bootstrap status status=" + QString::number(GetParam().status)
                                                + GetParam().sizes);
}

INSTANTIATE_TEST_SUITE_P(
    Exits, ShellClientFailure,
    ::testing::Values(FailureCase{"status_with_message", R"(printf 'ok' ; printf '  boom\n' >&2; exit 3)", 3, "boom",
                                  " durationMs=N stdoutBytes=2 stderrBytes=7 stdoutPreview=[REDACTED] bytes=2] "
                                  "stderrPreview=[REDACTED] bytes=7]"},
                      FailureCase{"invalid_utf8", R"(printf 'bad \377\376 bytes' >&2; exit 1)", 1, "",
                                  " durationMs=N stdoutBytes=0 stderrBytes=12 stdoutPreview=[REDACTED] "
                                  "stderrPreview=[REDACTED] bytes=12]"},
                      FailureCase{"signal", "kill -TERM $$", 15, "",
                                  " durationMs=N stdoutBytes=0 stderrBytes=0 stdoutPreview=[REDACTED] "
                                  "stderrPreview=[REDACTED]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellClientTest, UnreadableStandardErrorFallsBackToTheGenericSentence)
{
    // A lone invalid byte leaves no readable message, so the error's description falls back to a
    // fixed sentence.
    writeDaemon(R"(printf '\377' >&2; exit 1)");
    try {
        client().runProcess(daemon(), {"bootstrap", "status"}, std::nullopt);
        FAIL() << "no failure";
    } catch (const VeskShellError& error) {
        EXPECT_EQ(error.description(), "A packaged runtime command failed.");
    }
}

TEST_F(ShellClientTest, DecodesTheReplyAndLogsStartAndOutcome)
{
    // No payload: the child shares our standard input instead of getting a pipe.
    writeDaemon(R"sh(printf '{"ok": false, "note": "%s", "extra": {"x": [1]}}' "$(readlink /proc/self/fd/0)"
printf 'warn' >&2)sh");
    // When the variable is unset, the start line shows "(unset)".
    const ScopedVariable auth("VESK_AUTH_BASE_URL", std::nullopt);
    const EchoReply reply
        = vesk::testing::awaitResult(client().runJSON<EchoReply>(daemon(), {"bootstrap", "status"}, std::nullopt));
    EXPECT_FALSE(reply.ok) << "a reply saying ok=false is still a decoded reply";
    // The two targets match only if the child's fd 0 points where the test process's does.
    EXPECT_EQ(reply.note, QFile::symLinkTarget("/proc/self/fd/0"));
    EXPECT_EQ(reply.count, std::nullopt);

    const QStringList messages = loggedMessages();
    ASSERT_EQ(messages.size(), 2);
    // The start line is written before the child runs; the outcome line names the label and
    // arguments.
    EXPECT_EQ(messages[0],
              "shell-client command=start script=" + daemon() + " args=bootstrap status authBaseURL=(unset)");
    EXPECT_EQ(withoutDuration(messages[1]),
              QString("shell-client command=ok label=vesk-daemon bootstrap status durationMs=N stdoutBytes=%1 "
                      "stderrBytes=4")
                  .arg(QString(R"({"ok": false, "note": "", "extra": {"x": [1]}})").size() + reply.note.size()));
}

TEST_F(ShellClientTest, SendsThePayloadAsPrettySortedJson)
{
    // cat saves the child's standard input to rt/request.
    writeDaemon(R"(cat > request; printf '{"ok": true, "note": "n", "count": 2}')");
    const Request payload{"/opt/vesk/a b", 7, "tea"};
    const EchoReply reply
        = vesk::testing::awaitResult(client().runJSON<EchoReply>(daemon(), {"settings", "merge", "--stdin"}, payload));
    EXPECT_EQ(reply.count, 2);
    // The bytes sent must be exactly the pretty encoding of the payload.
    EXPECT_EQ(fileContent("rt/request"), json::encodePretty(payload.toJson()));
    EXPECT_TRUE(fileContent("rt/request").contains("\"/opt/vesk/a b\""));
}

TEST_F(ShellClientTest, StartLineCarriesTheAuthBaseUrlAsSeenNow)
{
    writeDaemon(R"(printf '{"ok": true, "note": ""}')");
    // An unset value shows "(unset)", an empty one stays empty, and surrounding spaces are kept
    // rather than trimmed.
    const std::pair<std::optional<QByteArray>, QString> cases[] = {
        {std::nullopt, "(unset)"},
        {"", ""},
        {" http://127.0.0.1:9/auth ", " http://127.0.0.1:9/auth "},
    };
    for (const auto& [value, shown] : cases) {
        const ScopedVariable auth("VESK_AUTH_BASE_URL", value);
        vesk::testing::awaitResult(client().runJSON<EchoReply>(daemon(), {"bootstrap", "doctor"}, std::nullopt));
        // The log keeps growing across iterations, and this run's start line comes just before its
        // outcome line, so it is second from the end.
        EXPECT_EQ(loggedMessages().at(loggedMessages().size() - 2),
                  "shell-client command=start script=" + daemon() + " args=bootstrap doctor authBaseURL=" + shown);
    }
}

TEST_F(ShellClientTest, RefusesRepliesThatDoNotFitTheRecord)
{
    // In order: empty output, non-JSON, a trailing second value, a missing note, an ok of the
    // wrong type, a null note, and an array instead of an object.
    const QByteArray outputs[] = {
        "",
        "not json",
        R"({"ok": true, "note": "x"} {})",
        R"({"ok": true})",
        R"({"ok": "yes", "note": "x"})",
        R"({"ok": true, "note": null})",
        R"([{"ok": true, "note": "x"}])",
    };
    for (const QByteArray& output : outputs) {
        const qsizetype size = output.size();
        // printf '%s' prints the text as it is; quoting in single quotes works because none of
        // these outputs contains a single quote.
        writeDaemon("printf '%s' '" + output + "'; printf 'e' >&2");
        // Counting earlier messages first isolates the two lines from this run.
        const qsizetype before = loggedMessages().size();
        try {
            vesk::testing::awaitResult(client().runJSON<EchoReply>(daemon(), {"bootstrap", "status"}, std::nullopt));
            ADD_FAILURE() << output.toStdString() << " decoded";
        } catch (const VeskShellError& error) {
            const auto* invalid = error.as<VeskShellError::InvalidResponse>();
            ASSERT_NE(invalid, nullptr) << output.toStdString();
            EXPECT_TRUE(invalid->reason.startsWith("Unable to decode CLI response: ")) << invalid->reason.toStdString();
            EXPECT_GT(invalid->reason.size(), QString("Unable to decode CLI response: ").size());
        }
        const QStringList messages = loggedMessages().mid(before);
        ASSERT_EQ(messages.size(), 2) << output.toStdString();
        // Empty stdout gives a bare "[REDACTED]"; "not json", for example, gives "[REDACTED]
        // bytes=8]".
        const QString stdoutPreview = size == 0 ? "[REDACTED]" : QString("[REDACTED] bytes=%1]").arg(size);
        // Only a prefix is compared because the error text after error= differs from case to case.
        EXPECT_TRUE(
            withoutDuration(messages[1])
                .startsWith(
                    QString("shell-client command=decode_failed label=vesk-daemon bootstrap status durationMs=N "
                            "stdoutBytes=%1 stderrBytes=1 stdoutPreview=%2 stderrPreview=[REDACTED] bytes=1] error=")
                        .arg(size)
                        .arg(stdoutPreview)))
            << messages[1].toStdString();
    }
}

TEST_F(ShellClientTest, PassesProcessAndLaunchFailuresOnUnchanged)
{
    // A non-zero exit wins over the unparsable stdout: the error is ProcessFailed, not
    // InvalidResponse, and the trailing newline is trimmed from stderrText.
    writeDaemon(R"(printf 'not json' ; printf 'Error: no settings\n' >&2; exit 2)");
    try {
        vesk::testing::awaitResult(client().runJSON<EchoReply>(daemon(), {"settings", "print"}, std::nullopt));
        FAIL() << "no failure";
    } catch (const VeskShellError& error) {
        ASSERT_NE(error.as<VeskShellError::ProcessFailed>(), nullptr);
        EXPECT_EQ(error.as<VeskShellError::ProcessFailed>()->stderrText, "Error: no settings");
    }
    QStringList messages = loggedMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].startsWith("shell-client command=start "));
    EXPECT_TRUE(messages[1].startsWith("shell-client command=process_failed "));

    // Once the script is gone the launch itself fails. That error passes through as
    // ProcessLaunchError and adds only a start line, making three in total.
    ASSERT_TRUE(QFile::remove(daemon()));
    EXPECT_THROW(vesk::testing::awaitResult(client().runJSON<EchoReply>(daemon(), {"settings", "print"}, std::nullopt)),
                 ProcessLaunchError);
    messages = loggedMessages();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages[2].startsWith("shell-client command=start "));
}

TEST_F(ShellClientTest, UnencodablePayloadFailsBeforeAnythingRuns)
{
    // The ran file would show that the child was launched.
    writeDaemon("touch ran; printf '{\"ok\": true, \"note\": \"\"}'");
    EXPECT_THROW(vesk::testing::awaitResult(
                     client().runJSON<EchoReply>(daemon(), {"bootstrap", "init", "--stdin"}, UnencodableRequest{})),
                 std::runtime_error);
    EXPECT_EQ(fileContent("rt/ran"), "(missing)");
    // Not even a start line is written, so encoding happens before logging.
    EXPECT_TRUE(loggedMessages().isEmpty());
}

// Children that wait for a file only a concurrent party creates; the guard ends a child
// that would otherwise wait forever when that party never runs.
constexpr const char* waitFor
    = R"(wait_for() { i=0; while [ ! -e "$1" ]; do i=$((i+1)); [ $i -gt 1500 ] && exit 9; sleep 0.02; done; })";

TEST_F(ShellClientTest, CommandsOverlap)
{
    // Each child marks itself started and then waits for both markers, so neither can finish
    // unless both run at the same time.
    writeDaemon(QByteArray(waitFor) + R"(
touch "started-$2"; wait_for started-a; wait_for started-b; printf '{"ok": true, "note": "%s"}' "$2")");
    // Both tasks are created before either is awaited, and the test needs both children started by
    // then.
    QCoro::Task<EchoReply> first = client().runJSON<EchoReply>(daemon(), {"bootstrap", "a"}, std::nullopt);
    QCoro::Task<EchoReply> second = client().runJSON<EchoReply>(daemon(), {"bootstrap", "b"}, std::nullopt);
    EXPECT_EQ(vesk::testing::awaitResult(std::move(first)).note, "a");
    EXPECT_EQ(vesk::testing::awaitResult(std::move(second)).note, "b");
    const QStringList messages = loggedMessages();
    ASSERT_EQ(messages.size(), 4);
    // The first two log lines being start lines shows that neither child had finished when the
    // second started.
    EXPECT_TRUE(messages[0].contains("command=start") && messages[1].contains("command=start"))
        << "both children were running before either finished";
}

TEST_F(ShellClientTest, CallerKeepsItsEventLoopWhileTheCommandRuns)
{
    writeDaemon(QByteArray(waitFor) + R"(
wait_for go; printf '{"ok": true, "note": "went"}')");
    const QString go = m_dir.filePath("rt/go");
    // The timer can fire only while the event loop keeps running during the await. Until then the
    // child sees no go file.
    QTimer::singleShot(0, [go] { QFile(go).open(QIODevice::WriteOnly); });
    EXPECT_EQ(
        vesk::testing::awaitResult(client().runJSON<EchoReply>(daemon(), {"bootstrap", "status"}, std::nullopt)).note,
        "went");
}

TEST_F(ShellClientTest, MovesLargeRequestsAndRepliesWhole)
{
    // The reply is written before the request is read.
    writeDaemon(R"(printf '{"ok": true, "note": "'; head -c 900000 /dev/zero | tr '\0' n; printf '"}'
cat > request)");
    const Request payload{"/p", 1, QString(1'200'000, u'r')};
    const EchoReply reply
        = vesk::testing::awaitResult(client().runJSON<EchoReply>(daemon(), {"settings", "merge", "--stdin"}, payload));
    EXPECT_EQ(reply.note, QString(900'000, u'n'));
    EXPECT_EQ(fileContent("rt/request"), json::encodePretty(payload.toJson()));
}

} // namespace
