/*
 * Tests the Mail operations by pointing them at a fake script runner. The runner records its
 * arguments and can answer with chosen output, exit status and error text, hang, or be absent.
 * Each test builds a fresh operations object from the fixture's runner path and time limit. It
 * then inspects the script passed after the fixed flags, or the parsed response. Helpers build
 * rows joined by the unit separator and render lists in the runner's brace-and-quote source form,
 * so parsing is tested without the real engine.
 */
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/VeskMailOperations.h"
#include "tests/support/FakeScriptRunner.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ThrownError.h"

#include <QFile>
#include <gtest/gtest.h>

#include <ctime>

using vesk::Bundle;
using vesk::CapabilityMailMessage;
using vesk::CapabilityMailView;
using vesk::PlatformError;
using vesk::VeskMailOperations;
using vesk::testing::FakeScriptRunner;

namespace {

// Fields within a row are joined by this character, the same one parseMessageRows is fed here.
const QChar us(0x1F);

// A row in the scripts' format: fields joined by the unit separator.
QString row(const QStringList& fields)
{
    return fields.join(us);
}

// The runner's source form of a list of texts.
QByteArray sourceList(const QStringList& items)
{
    QStringList quoted;
    for (QString item : items)
        quoted.append(u'"' + item.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")) + u'"');
    return (u'{' + quoted.join(QStringLiteral(", ")) + QStringLiteral("}\n")).toUtf8();
}

class MailOperationsTest : public ::testing::Test {
protected:
    // m_timeLimit is read on each call, so a test can shorten it before the next run.
    VeskMailOperations operations() const
    {
        vesk::ScriptRunnerConfiguration configuration;
        configuration.runnerPath = m_runner.path();
        configuration.timeLimit = m_timeLimit;
        return VeskMailOperations(configuration);
    }

    // The runner must be called as "-s", "s", "-e" followed by the script. value(3) gives an empty
    // string when no script was passed.
    QString scriptRun() const
    {
        const QStringList arguments = m_runner.arguments();
        EXPECT_EQ(arguments.mid(0, 3), (QStringList{"-s", "s", "-e"}));
        return arguments.value(3);
    }

    FakeScriptRunner m_runner;
    std::chrono::milliseconds m_timeLimit = std::chrono::seconds(60);
    Bundle m_bundle{QStringLiteral("/Applications/Vesk.app")};
};

// Scripts are compared byte for byte with stored fixtures. TZ and tzset fix the local zone for the
// follow-up cutoff. The subject's quotes and backslash exercise escaping inside the script text.
TEST_F(MailOperationsTest, RunsTheScriptsAsWritten)
{
    operations().probeAccess();
    EXPECT_EQ(scriptRun(), vesk::testing::scriptFixture("mail-probe.applescript"));

    operations().listMessages(CapabilityMailView::unread, 10, m_bundle);
    EXPECT_EQ(scriptRun(), vesk::testing::scriptFixture("mail-list-unread-10.applescript"));

    vesk::testing::ScopedVariable zone("TZ", QByteArray("Europe/Berlin"));
    tzset();
    operations().checkFollowup("41", std::nullopt, QStringLiteral("Ann <ann@example.org>"),
                               QStringLiteral(R"(Re: "Q4" \ plan)"), QStringLiteral("2025-03-31T10:15:30.250+02:00"),
                               25, m_bundle);
    EXPECT_EQ(scriptRun(), vesk::testing::scriptFixture("mail-followup-filters.applescript"));
}

// Limits are clamped to 1 through 50: 0 and -5 become 1, and 51 becomes 50. The clamped value is
// what both the script and the response carry. With no answer set, no messages come back, which
// selects the "No ... matched" detail.
TEST_F(MailOperationsTest, ListClampsItsLimitAndTellsWhatItFound)
{
    struct Case {
        CapabilityMailView view;
        qint64 limit;
        qint64 clamped;
    };
    for (const Case& c : {Case{CapabilityMailView::recent, 0, 1}, Case{CapabilityMailView::flagged, -5, 1},
                          Case{CapabilityMailView::unread, 51, 50}, Case{CapabilityMailView::unread, 50, 50}}) {
        const auto response = operations().listMessages(c.view, c.limit, m_bundle);
        EXPECT_EQ(response.limit, c.clamped);
        EXPECT_TRUE(scriptRun().contains(QStringLiteral("\nset limitValue to ") + QString::number(c.clamped) + u'\n'));
        EXPECT_TRUE(scriptRun().contains(QStringLiteral("set targetView to \"") + vesk::rawValue(c.view)
                                         + QStringLiteral("\"\n")));
        EXPECT_EQ(response.view, c.view);
        EXPECT_EQ(response.detail, "No Apple Mail messages matched that view.");
        EXPECT_EQ(response.brokerPath, "Vesk.app");
        EXPECT_EQ(response.bundlePath, "/Applications/Vesk.app");
    }

    m_runner.answer(sourceList(
        {row({"1", "<m@x>", "INBOX", "Work", "ann@x.org", "Hi", "Monday", "false", "true", "Hello there"})}));
    const auto found = operations().listMessages(CapabilityMailView::recent, 5, m_bundle);
    EXPECT_EQ(found.detail, "Listed Apple Mail messages.");
    ASSERT_EQ(found.messages.size(), 1);
    EXPECT_EQ(found.messages[0], (CapabilityMailMessage{"1", "<m@x>", "INBOX", "Work", "ann@x.org", "Hi", "Monday",
                                                        false, true, "Hello there"}));
}

// A row must split into at least ten pieces with a non-empty source id. Pieces beyond ten are
// dropped, as row 9 shows. Fields are trimmed and empty ones become nullopt. The flags are read
// without regard to case, so "TRUE" and " true " are true while "no" and "False" are false.
TEST(MailRows, KeepOnlyRowsThatParse)
{
    const QStringList rows{
        row({" 7 ", "", "Inbox", "", "", "Subject", "", "TRUE", "no", ""}),    // ten pieces, last empty
        row({"8", "m", "b", "a", "s", "t", "r", "true", "false"}),             // nine pieces
        row({"", "m", "b", "a", "s", "t", "r", "true", "false", "p"}),         // empty source id
        row({"9", "m", "b", "a", "s", "t", "r", "False", " true ", "p", "x"}), // an eleventh piece
    };
    const QList<CapabilityMailMessage> messages = VeskMailOperations::parseMessageRows(rows);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], (CapabilityMailMessage{"7", std::nullopt, "Inbox", std::nullopt, std::nullopt, "Subject",
                                                  std::nullopt, true, false, std::nullopt}));
    EXPECT_EQ(messages[1], (CapabilityMailMessage{"9", "m", "b", "a", "s", "t", "r", false, true, "p"}));
}

// The output must be a brace list or a single quoted text. Only text items become rows, and an
// empty text yields none.
TEST_F(MailOperationsTest, ReadsTheRunnersOutputAsAListOfTexts)
{
    struct Case {
        QByteArray output;
        qsizetype messages;
    };
    const QByteArray one = row({"1", "", "", "", "", "", "", "false", "false", ""}).toUtf8();
    const Case cases[] = {
        {"{}\n", 0},
        {"\"" + one + "\"\n", 1},                                   // a single text is one row
        {"\"\"\n", 0},                                              // an empty text is no row
        {"{\"" + one + "\", 5, {\"nested\"}, \"" + one + "\"}", 2}, // items without text are skipped
    };
    for (const Case& c : cases) {
        m_runner.answer(c.output);
        EXPECT_EQ(operations().listMessages(CapabilityMailView::recent, 5, m_bundle).messages.size(), c.messages)
            << c.output.toStdString();
    }
}

// For "line:col: ... error: message (code)" lines, only the message is kept. Other text is
// trimmed, and silence gives a fixed sentence. All of these carry code 1, while a runner that
// cannot start gives 500.
TEST_F(MailOperationsTest, ReportsScriptFailuresAsTheEngineWordsThem)
{
    struct Case {
        const char* name;
        QByteArray standardError;
        QString message;
    };
    const Case cases[] = {
        {"execution",
         "0:57: execution error: Mail got an error: Not authorized to send Apple events to Mail. (-1743)\n",
         "Mail got an error: Not authorized to send Apple events to Mail."},
        {"syntax", "12:18: syntax error: Expected end of line. (-2741)\n", "Expected end of line."},
        {"plain", "  something else broke \n", "something else broke"},
        {"silent", "", "Apple Mail Automation failed."},
    };
    for (const Case& c : cases) {
        m_runner.answer("ignored", 1, c.standardError);
        const std::optional<PlatformError> error
            = vesk::testing::thrownError<PlatformError>([this] { operations().probeAccess(); });
        EXPECT_EQ(error->domain(), "VeskMailOperations") << c.name;
        EXPECT_EQ(error->code(), 1) << c.name;
        EXPECT_EQ(error->description(), c.message) << c.name;
    }

    vesk::ScriptRunnerConfiguration missing;
    missing.runnerPath = QStringLiteral("/nonexistent/osascript");
    const std::optional<PlatformError> unstartable
        = vesk::testing::thrownError<PlatformError>([&] { VeskMailOperations(missing).probeAccess(); });
    EXPECT_EQ(unstartable->code(), 500);
    EXPECT_EQ(unstartable->description(), "Unable to create Apple Mail script.");

    // The runner never answers, so the 200 ms limit expires and is reported with code 1.
    m_runner.hang();
    m_timeLimit = std::chrono::milliseconds(200);
    const std::optional<PlatformError> hung
        = vesk::testing::thrownError<PlatformError>([this] { operations().probeAccess(); });
    EXPECT_EQ(hung->code(), 1);
    EXPECT_EQ(hung->description(), "Apple Mail Automation timed out.");
}

// Berlin is UTC+1 in January and UTC+2 in July, so 08:00Z becomes 9 or 10 hours of seconds. 23:30Z
// on 4 March is 00:30 on 5 March, which is 1800 seconds. 22:59:59-05:00 is 03:59:59Z on 1 March,
// which is 04:59:59 here. Fractions are dropped.
TEST_F(MailOperationsTest, FollowupCutoffIsTheCheckpointInLocalTime)
{
    vesk::testing::ScopedVariable zone("TZ", QByteArray("Europe/Berlin"));
    tzset();
    struct Case {
        const char* sinceAt;
        QString statements;
    };
    // Setting the day to 1 first keeps a current day such as 31 from rolling into the next month
    // when the month is set.
    const QString dated = QStringLiteral("set cutoffDate to current date\nset day of cutoffDate to 1\n"
                                         "set year of cutoffDate to %1\nset month of cutoffDate to %2\n"
                                         "set day of cutoffDate to %3\nset time of cutoffDate to %4\n"
                                         "set hasCutoff to true\n");
    const QString none = QStringLiteral("set cutoffDate to current date\nset hasCutoff to false\n");
    const Case cases[] = {
        {"2025-01-15T08:00:00.5Z", dated.arg(2025).arg(1).arg(15).arg(9 * 3600)},
        {"2025-07-15T08:00:00Z", dated.arg(2025).arg(7).arg(15).arg(10 * 3600)},
        {"2025-03-04T23:30:00Z", dated.arg(2025).arg(3).arg(5).arg(30 * 60)}, // past midnight here
        {"2025-02-28T22:59:59-05:00", dated.arg(2025).arg(3).arg(1).arg(4 * 3600 + 59 * 60 + 59)},
        {"2025-03-04", none},
        {"2025-03-04T09:30:00", none},
        {"2025-3-4T09:30:00Z", none},
        {"2025-02-30T09:30:00Z", none},
        {"  ", none},
    };
    for (const Case& c : cases) {
        const auto response
            = operations().checkFollowup(std::nullopt, std::nullopt, std::nullopt, "topic", c.sinceAt, 3, m_bundle);
        EXPECT_TRUE(scriptRun().contains(c.statements)) << c.sinceAt;
        EXPECT_EQ(response.checkedSinceAt, c.sinceAt);
    }
}

TEST_F(MailOperationsTest, FollowupQueriesOnlyTheSubjectWhenBothFiltersAreGiven)
{
    struct Case {
        std::optional<QString> sender;
        std::optional<QString> subject;
        QString filters;
    };
    // A leading "Re: " is stripped from the subject, and only the address inside angle brackets is
    // kept for the sender. A missing filter is sent as an empty text with its flag false.
    const Case cases[] = {
        {"Ann <ann@x.org>", "Re: plan",
         "set subjectFilter to \"plan\"\nset senderFilter to \"ann@x.org\"\n"
         "set hasSubjectFilter to true\nset hasSenderFilter to true\n"},
        {"Ann <ann@x.org>", std::nullopt,
         "set subjectFilter to \"\"\nset senderFilter to \"ann@x.org\"\n"
         "set hasSubjectFilter to false\nset hasSenderFilter to true\n"},
        {std::nullopt, std::nullopt,
         "set subjectFilter to \"\"\nset senderFilter to \"\"\n"
         "set hasSubjectFilter to false\nset hasSenderFilter to false\n"},
    };
    for (const Case& c : cases) {
        operations().checkFollowup(std::nullopt, std::nullopt, c.sender, c.subject, std::nullopt, 0, m_bundle);
        EXPECT_TRUE(scriptRun().contains(c.filters));
        EXPECT_TRUE(scriptRun().contains(QStringLiteral("\nset limitValue to 1\n")));
    }
    // The follow-up limit is clamped to 1 through 200: 0 becomes 1 and 201 becomes 200.
    const auto response = operations().checkFollowup(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                     std::nullopt, 201, m_bundle);
    EXPECT_EQ(response.limit, 200);
}

TEST_F(MailOperationsTest, FollowupMatchesRepliesButNeverTheMessageItself)
{
    const auto message = [](QString id, QString messageId, QString sender, QString subject) {
        return row({id, messageId, "INBOX", "Work", sender, subject, "today", "false", "false", ""});
    };
    // The message itself is excluded by its message id or by its trimmed source id, " 41 ".
    // Subjects match once reply and forward prefixes, case and extra spaces are ignored. A subject
    // filter decides alone, so sender 3 with another subject is not matched.
    m_runner.answer(sourceList({
        message("1", "<own@x>", "ann@x.org", "Plan  for Q4"),            // the message itself, by message id
        message("2", "<a@x>", "other@x.org", "RE:  Fwd: plan for   q4"), // a reply
        message("41", "", "ann@x.org", "Plan for Q4"),                   // the message itself, by source id
        message("3", "<b@x>", "ann@x.org", "Something else"),            // subject decides, not the sender
    }));
    const auto bySubject = operations().checkFollowup(" 41 ", "<own@x>", "Ann <ANN@x.org>", "Re: Plan for Q4",
                                                      std::nullopt, 50, m_bundle);
    EXPECT_TRUE(bySubject.replyFound);
    ASSERT_EQ(bySubject.matchedMessages.size(), 1);
    EXPECT_EQ(bySubject.matchedMessages[0].sourceId, "2");
    EXPECT_EQ(bySubject.sourceId, "41");
    EXPECT_EQ(bySubject.sender, "Ann <ANN@x.org>");
    EXPECT_EQ(bySubject.detail, "Found a matching Apple Mail reply after the follow-up checkpoint.");

    // Sender matching uses the bare address without regard to case. The .uk address also matches,
    // while an empty sender does not.
    m_runner.answer(sourceList({message("5", "<c@x>", "Bob <BOB@example.org>", "x"),
                                message("6", "<d@x>", "bob@example.org.uk", "y"), message("7", "<e@x>", "", "z"),
                                message("8", "<f@x>", "carol@example.org", "w")}));
    const auto bySender = operations().checkFollowup(std::nullopt, std::nullopt, "bob@example.org", std::nullopt,
                                                     std::nullopt, 50, m_bundle);
    QStringList matched;
    for (const CapabilityMailMessage& m : bySender.matchedMessages)
        matched.append(m.sourceId);
    EXPECT_EQ(matched, (QStringList{"5", "6"}));

    // A blank sender counts as no filter. Without any filter nothing is reported as found, and the
    // sender comes back as nullopt.
    const auto neither
        = operations().checkFollowup(std::nullopt, std::nullopt, " ", std::nullopt, std::nullopt, 50, m_bundle);
    EXPECT_FALSE(neither.replyFound);
    EXPECT_EQ(neither.detail, "No matching Apple Mail reply was found after the follow-up checkpoint.");
    EXPECT_EQ(neither.sender, std::nullopt);

    // All eleven rows match "topic", but only the first ten are returned, ending at source id 109.
    QStringList eleven;
    for (int i = 0; i < 11; ++i)
        eleven.append(message(QString::number(100 + i), QString(), "x@y", "Topic"));
    m_runner.answer(sourceList(eleven));
    const auto many
        = operations().checkFollowup(std::nullopt, std::nullopt, std::nullopt, "topic", std::nullopt, 50, m_bundle);
    EXPECT_TRUE(many.replyFound);
    EXPECT_EQ(many.matchedMessages.size(), 10);
    EXPECT_EQ(many.matchedMessages.last().sourceId, "109");
}

} // namespace
