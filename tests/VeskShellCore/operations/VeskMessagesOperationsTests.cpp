#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/VeskMessagesOperations.h"
#include "VeskShellCore/system/ChildProcess.h"
#include "tests/support/FakeScriptRunner.h"
#include "tests/support/ThrownError.h"

#include <QFile>
#include <gtest/gtest.h>

using vesk::Bundle;
using vesk::PlatformError;
using vesk::VeskMessagesOperations;
using vesk::testing::FakeScriptRunner;

namespace {

class MessagesOperationsTest : public ::testing::Test {
protected:
    VeskMessagesOperations operations() const
    {
        vesk::ScriptRunnerConfiguration configuration;
        configuration.runnerPath = m_runner.path();
        configuration.timeLimit = m_timeLimit;
        return VeskMessagesOperations(configuration);
    }

    FakeScriptRunner m_runner;
    std::chrono::milliseconds m_timeLimit = std::chrono::seconds(60);
    Bundle m_bundle{QStringLiteral("/opt/Vesk.app")};
};

TEST_F(MessagesOperationsTest, ListsChatsWithTheLimitAsTheOnlyArgument)
{
    struct Case {
        qint64 limit;
        const char* sent;
    };
    for (const Case& c : {Case{0, "1"}, Case{-3, "1"}, Case{51, "50"}, Case{7, "7"}}) {
        const auto response = operations().listRecentChats(c.limit, m_bundle);
        EXPECT_EQ(m_runner.arguments(),
                  (QStringList{"-e", vesk::testing::scriptFixture("messages-recent-chats.applescript"), "--", c.sent}));
        EXPECT_EQ(response.limit, QString::fromLatin1(c.sent).toLongLong());
        EXPECT_TRUE(response.chats.isEmpty());
        EXPECT_EQ(response.detail, "No recent Messages chats were returned.");
    }

    m_runner.answer(QString::fromUtf16(u" iMessage;-;+1555 \n\n\tSMS;-;ann\r\nthird\u2028fourth\u0085 \n").toUtf8());
    const auto response = operations().listRecentChats(10, m_bundle);
    QStringList ids;
    for (const auto& chat : response.chats)
        ids.append(chat.id);
    EXPECT_EQ(ids, (QStringList{"iMessage;-;+1555", "SMS;-;ann", "third", "fourth"}));
    EXPECT_EQ(response.detail, "Listed recent Messages chats.");
    EXPECT_EQ(response.brokerPath, "Vesk.app");
    EXPECT_EQ(response.bundlePath, "/opt/Vesk.app");
}

TEST_F(MessagesOperationsTest, SendsTheCleanedValuesAsArguments)
{
    const QString message = QStringLiteral("\n\n Say \"hi\" \\ then\nbye 👨‍👩‍👧 \n");
    const auto response = operations().sendMessage(QStringLiteral(" +1 (555) 123-4567 "), message, m_bundle);
    EXPECT_EQ(m_runner.arguments(),
              (QStringList{"-e", vesk::testing::scriptFixture("messages-send.applescript"), "--", "+15551234567",
                           QStringLiteral("Say \"hi\" \\ then\nbye 👨‍👩‍👧")}));
    EXPECT_EQ(response.phone, "+15551234567");
    EXPECT_EQ(response.messageLength, 21); // the family is one character
    EXPECT_EQ(response.detail, "Sent the message through macOS Messages.");
}

TEST_F(MessagesOperationsTest, RefusesMissingInputBeforeStartingAnything)
{
    struct Case {
        QString phone;
        QString message;
        const char* error;
    };
    const Case cases[] = {
        {" (-) ", "hello", "Phone number is required."},
        {"", "", "Phone number is required."},
        {"+1555", " \n\t ", "Message text is required."},
    };
    for (const Case& c : cases) {
        const std::optional<PlatformError> error = vesk::testing::thrownError<PlatformError>(
            [&] { operations().sendMessage(c.phone, c.message, m_bundle); });
        EXPECT_EQ(error->domain(), "VeskMessagesOperations");
        EXPECT_EQ(error->code(), 400);
        EXPECT_EQ(error->description(), c.error);
    }
    EXPECT_FALSE(m_runner.ran());
}

TEST_F(MessagesOperationsTest, ReportsAFailedScriptWithTheRunnersStatusAndWords)
{
    struct Case {
        QByteArray standardOutput;
        QByteArray standardError;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"out", " 0:10: execution error: Can't get buddy. (-1728)\n", 1,
         "0:10: execution error: Can't get buddy. (-1728)"},
        {"  spoke on stdout \n", "", 3, "spoke on stdout"},
        {"", "", 2, "Messages AppleScript failed."},
        {"\xff\xfe", "", 4, "Messages AppleScript failed."}, // not UTF-8: counts as empty
    };
    for (const Case& c : cases) {
        m_runner.answer(c.standardOutput, c.status, c.standardError);
        const std::optional<PlatformError> error
            = vesk::testing::thrownError<PlatformError>([this] { operations().listRecentChats(5, m_bundle); });
        EXPECT_EQ(error->code(), c.status);
        EXPECT_EQ(error->description(), c.message);
    }

    m_runner.hang();
    m_timeLimit = std::chrono::milliseconds(200);
    const std::optional<PlatformError> hung
        = vesk::testing::thrownError<PlatformError>([this] { operations().listRecentChats(5, m_bundle); });
    EXPECT_EQ(hung->code(), 1);
    EXPECT_EQ(hung->description(), "Messages AppleScript timed out.");

    vesk::ScriptRunnerConfiguration missing;
    missing.runnerPath = QStringLiteral("/nonexistent/osascript");
    EXPECT_THROW(VeskMessagesOperations(missing).listRecentChats(5, m_bundle), vesk::ProcessLaunchError);
}

} // namespace
