/*
 * Tests a target that reports whether a scripted program is installed and running and what
 * permission status it has, with the status taken from a consent ledger rather than from the
 * program. The fixture makes executable shell scripts in a temporary folder and builds each target
 * for the mail capability against one shared ledger and authority. A test changes the target's
 * answer only by recording consent in that ledger. Further tests check that an empty environment
 * gives defaults under which both mail and messages are unavailable, and that each path variable
 * overrides its default while an empty value does not.
 */
#include "VeskShellCore/operations/VeskMailCapabilitySupport.h"
#include "VeskShellCore/operations/VeskMessagesCapabilitySupport.h"
#include "VeskShellCore/platform/ScriptRunnerConfiguration.h"
#include "VeskShellCore/platform/ScriptRunnerAutomationTarget.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>

using vesk::CapabilityKind;
using vesk::PrivacyConsent;
using vesk::PrivacyConsentAuthority;
using vesk::PrivacyConsentLedger;
using vesk::ScriptRunnerAutomationTarget;

namespace {

class ScriptRunnerTargetTest : public ::testing::Test {
protected:
    // Writes the body and gives the owner read, write and execute permission only. The default
    // body sleeps, so a started script keeps running until it is killed.
    QString executable(const QString& name, const QByteArray& body = "#!/bin/sh\nexec sleep 600\n")
    {
        const QString path = writeTestFile(m_folder.filePath(name), body);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    ScriptRunnerAutomationTarget target(const QString& runner, const QString& program)
    {
        // Every target here is for the mail capability and shares the fixture's authority, so
        // consent recorded in m_ledger is what the target reads.
        return ScriptRunnerAutomationTarget(runner, program, CapabilityKind::mail, m_authority);
    }

    QTemporaryDir m_folder;
    // Members initialise in declaration order, so m_folder exists before the ledger is built from
    // a path inside it. The authority below is built after the ledger for the same reason.
    std::shared_ptr<PrivacyConsentLedger> m_ledger
        = std::make_shared<PrivacyConsentLedger>(m_folder.filePath(QStringLiteral("config/privacy-consent.json")));
    std::shared_ptr<PrivacyConsentAuthority> m_authority = std::make_shared<PrivacyConsentAuthority>(m_ledger);
};

TEST_F(ScriptRunnerTargetTest, IsInstalledWhenTheRunnerRunsAndTheProgramExists)
{
    const QString runner = executable(QStringLiteral("osascript"));
    const QString program = executable(QStringLiteral("Mail"));
    const QString plain = writeTestFile(m_folder.filePath(QStringLiteral("plain")), "not a program");
    const QString missing = m_folder.filePath(QStringLiteral("missing"));
    // Installed needs a runner that is an executable file and a program path that exists. A
    // missing runner, a non-executable file, a folder as runner or a missing program each give
    // false.
    EXPECT_TRUE(target(runner, program).isInstalled());
    EXPECT_FALSE(target(missing, program).isInstalled());
    EXPECT_FALSE(target(plain, program).isInstalled());
    EXPECT_FALSE(target(m_folder.path(), program).isInstalled());
    EXPECT_FALSE(target(runner, missing).isInstalled());
}

TEST_F(ScriptRunnerTargetTest, AnswersFromTheLedgerWhileTheProgramRuns)
{
    const QString program = m_folder.filePath(QStringLiteral("Mail"));
    // A copy of sleep under the program's name, so the process started below runs from the
    // program's path and the target can count it.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    const ScriptRunnerAutomationTarget mail = target(executable(QStringLiteral("osascript")), program);
    m_ledger->record(CapabilityKind::mail, PrivacyConsent::authorized);
    EXPECT_EQ(mail.runningCount(), 0);
    // With authorized consent but no running program the status is -600, so not running takes
    // precedence over the ledger.
    EXPECT_EQ(mail.permissionStatus(false), -600);

    QProcess running;
    running.start(program, {QStringLiteral("600")});
    ASSERT_TRUE(running.waitForStarted());
    EXPECT_EQ(mail.runningCount(), 1);
    struct Case {
        PrivacyConsent consent;
        qint32 status;
    };
    // Authorized maps to 0, denied and restricted to -1743, and not determined and write-only to
    // -1744.
    for (const Case& c : {Case{PrivacyConsent::authorized, 0}, Case{PrivacyConsent::denied, -1743},
                          Case{PrivacyConsent::restricted, -1743}, Case{PrivacyConsent::notDetermined, -1744},
                          Case{PrivacyConsent::writeOnly, -1744}}) {
        m_ledger->record(CapabilityKind::mail, c.consent);
        EXPECT_EQ(mail.permissionStatus(false), c.status);
    }

    // Without anyone to ask (the helper), a prompted query leaves the subject undecided.
    m_ledger->record(CapabilityKind::mail, PrivacyConsent::notDetermined);
    // The prompted query runs on another thread while this thread polls every 5 ms and processes
    // Qt events between polls. This keeps this thread's event loop serviced while the query is
    // pending.
    std::future<std::optional<qint32>> prompted
        = std::async(std::launch::async, [&mail] { return mail.permissionStatus(true); });
    while (prompted.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_EQ(prompted.get(), -1744);
    EXPECT_EQ(m_ledger->consent(CapabilityKind::mail), PrivacyConsent::notDetermined);
    // Kills the sleeping copy and waits for it, so it does not outlive the test.
    running.kill();
    running.waitForFinished();
}

TEST_F(ScriptRunnerTargetTest, StockLinuxHasNeitherMailNorMessages)
{
    // An empty environment gives the default paths, and the app paths are expected not to exist on
    // the machine running the test.
    const vesk::ScriptRunnerConfiguration defaults = vesk::ScriptRunnerConfiguration::fromEnvironment({});
    EXPECT_EQ(defaults.runnerPath, "/usr/bin/osascript");
    const vesk::Bundle bundle(QStringLiteral("/Applications/Vesk.app"));
    const auto mailTarget = std::make_shared<ScriptRunnerAutomationTarget>(defaults.runnerPath, defaults.mailAppPath,
                                                                           CapabilityKind::mail, m_authority);
    const auto messagesTarget = std::make_shared<ScriptRunnerAutomationTarget>(
        defaults.runnerPath, defaults.messagesAppPath, CapabilityKind::messages, m_authority);
    // The probe fails the test if it is called: an uninstalled app must be reported without
    // probing.
    const vesk::VeskMailCapabilitySupport mail(mailTarget, [] { ADD_FAILURE() << "probe ran"; });
    const vesk::VeskMessagesCapabilitySupport messages(messagesTarget);
    // Both the plain status and the requesting status give unavailable, a fixed detail text and no
    // remediation.
    for (const vesk::CapabilityStatus& status : {mail.status(bundle), mail.requestStatus(bundle)}) {
        EXPECT_EQ(status.state, vesk::CapabilityAuthorizationState::unavailable);
        EXPECT_EQ(status.detail, "Mail.app is not installed on this Mac.");
        EXPECT_EQ(status.remediation, std::nullopt);
    }
    for (const vesk::CapabilityStatus& status : {messages.status(bundle), messages.requestStatus(bundle)}) {
        EXPECT_EQ(status.state, vesk::CapabilityAuthorizationState::unavailable);
        EXPECT_EQ(status.detail, "Messages is not installed on this Mac.");
        EXPECT_EQ(status.remediation, std::nullopt);
    }
}

TEST(ScriptRunnerConfiguration, TakesEachLocationFromItsVariable)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("VESK_SCRIPT_RUNNER"), QStringLiteral("/opt/runner"));
    environment.insert(QStringLiteral("VESK_MAIL_APP_PATH"), QStringLiteral("/opt/mail"));
    // An empty value counts as unset, so the messages path stays the default of a default-built
    // configuration.
    environment.insert(QStringLiteral("VESK_MESSAGES_APP_PATH"), QString());
    const vesk::ScriptRunnerConfiguration configuration = vesk::ScriptRunnerConfiguration::fromEnvironment(environment);
    EXPECT_EQ(configuration.runnerPath, "/opt/runner");
    EXPECT_EQ(configuration.mailAppPath, "/opt/mail");
    EXPECT_EQ(configuration.messagesAppPath, vesk::ScriptRunnerConfiguration{}.messagesAppPath);
}

} // namespace
