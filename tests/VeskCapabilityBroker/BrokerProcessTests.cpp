#include "VeskCapabilityBroker/BrokerOutput.h"
#include "VeskShellCore/platform/PrivacyConsentLedger.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

using namespace vesk;

namespace {

struct BrokerRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The bundle's broker, run as the runtime runs it, in a home of its own: its own config
// (and so consent ledger), data and support folders, and a PATH whose `xdg-open` is ours.
class BrokerProcessTest : public ::testing::Test {
protected:
    BrokerProcessTest()
    {
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
        environment.insert("VESK_APP_SUPPORT_DIR", home.filePath("support"));
        environment.insert("PATH", home.filePath("bin") + ":/usr/bin:/bin");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    }

    ~BrokerProcessTest() override
    {
        QFile pid(home.filePath("opener.pid"));
        if (pid.open(QIODevice::ReadOnly))
            ::kill(pid.readAll().trimmed().toInt(), SIGKILL);
    }

    static QString broker()
    {
        return QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/Helpers/VeskCapabilityBroker");
    }

    // `shell` runs the broker as "$@" inside a shell command (for pipes).
    BrokerRun run(const QStringList& arguments, const QString& outputFile = {}, const QString& shell = {})
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        if (!outputFile.isEmpty())
            process.setStandardOutputFile(outputFile);
        if (shell.isEmpty())
            process.start(broker(), arguments);
        else
            process.start("/bin/sh", QStringList{"-c", shell, "sh", broker()} + arguments);
        EXPECT_TRUE(process.waitForFinished(20000)) << arguments.join(' ').toStdString();
        return BrokerRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                         process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // One failure line and nothing else.
    static void expectFailure(const BrokerRun& run, const QString& domainAndCode, const QString& message = {})
    {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        const QString line = QString::fromUtf8(run.err);
        EXPECT_TRUE(line.startsWith("[capability-broker] fatal error Error Domain=" + domainAndCode + " \""))
            << line.toStdString();
        EXPECT_TRUE(line.endsWith("\"\n")) << line.toStdString();
        EXPECT_EQ(line.count('\n'), 1) << line.toStdString();
        EXPECT_TRUE(line.contains(message)) << line.toStdString();
    }

    // One JSON document: pretty, keys sorted at every depth, "/" escaped, no null, and one
    // final line feed.
    static QJsonObject expectDocument(const BrokerRun& run)
    {
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        EXPECT_TRUE(run.out.endsWith("}\n")) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("null"));
        const QJsonObject record = QJsonDocument::fromJson(run.out).object();
        EXPECT_EQ(BrokerOutput::jsonText(record) + "\n", run.out);
        return record;
    }

    QString stateOf(const QJsonObject& report, const QString& kind)
    {
        for (const QJsonValue& entry : report.value("capabilities").toArray()) {
            if (entry.toObject().value("kind").toString() == kind)
                return entry.toObject().value("state").toString();
        }
        return {};
    }

    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

TEST_F(BrokerProcessTest, PrintsTheStatusOfItsOwnProcessFromTheSharedLedger)
{
    const PrivacyConsentLedger ledger(PrivacyConsentLedger::defaultPath(environment));
    ledger.record(CapabilityKind::calendar, PrivacyConsent::authorized);
    ledger.record(CapabilityKind::contacts, PrivacyConsent::denied);
    ledger.record(CapabilityKind::reminders, PrivacyConsent::writeOnly);

    const BrokerRun status = run({"status"});
    const QJsonObject report = expectDocument(status);
    EXPECT_TRUE(status.out.contains(R"("brokerPath": ")" + broker().toUtf8().replace("/", "\\/")));
    EXPECT_EQ(report.value("bundlePath").toString(), QStringLiteral(VESK_BINARY_DIR "/Vesk.app"));
    const QJsonArray capabilities = report.value("capabilities").toArray();
    ASSERT_GE(capabilities.size(), 10);
    EXPECT_EQ(capabilities[0].toObject().value("kind"), "full_disk_access");
    EXPECT_EQ(capabilities[8].toObject().value("kind"), "messages");
    EXPECT_EQ(capabilities[9].toObject().value("kind"), "mail");
    EXPECT_EQ(stateOf(report, "calendar"), "granted");
    EXPECT_EQ(stateOf(report, "contacts"), "denied");
    EXPECT_EQ(stateOf(report, "reminders"), "granted");
    EXPECT_EQ(stateOf(report, "microphone"), "not_determined");

    // A request asks nobody and records nothing.
    const QJsonObject requested = expectDocument(run({"request", "microphone"}));
    EXPECT_EQ(requested.value("requested"), "microphone");
    EXPECT_EQ(stateOf(requested.value("report").toObject(), "microphone"), "not_determined");
    EXPECT_EQ(ledger.consent(CapabilityKind::microphone), PrivacyConsent::notDetermined);
}

TEST_F(BrokerProcessTest, EveryFailureIsOneLineOnStandardErrorAndNothingOnStandardOutput)
{
    expectFailure(run({}), "VeskCapabilityBroker Code=64");
    expectFailure(run({"status-please"}), "VeskCapabilityBroker Code=64", "Unknown command: status-please");
    expectFailure(run({"contacts-save", "--request", home.filePath("absent.json")}), "NSPOSIXErrorDomain Code=2");
    writeTestFile(home.filePath("contact.json"), R"({"name": "  "})");
    expectFailure(run({"contacts-save", "--request", home.filePath("contact.json")}), "VeskCapabilityBroker Code=64",
                  "Contact save request is missing a name.");
    expectFailure(run({"messages-list"}), "VeskCapabilityBroker Code=75",
                  "Messages access is not granted after Vesk requested it (state=");
    expectFailure(run({"calendar-list"}), "VeskCalendarOperations Code=403");
}

TEST_F(BrokerProcessTest, AResultThatCannotBeWrittenIsAFailure)
{
    expectFailure(run({"status"}, "/dev/full"), "NSPOSIXErrorDomain Code=28");
}

TEST_F(BrokerProcessTest, QtTakesNoOptionsFromTheRuntimesArguments)
{
    // Given to Qt, "-platform" would abort the run before the request file is looked at.
    expectFailure(run({"pdf-render-html", "--request", home.filePath("absent.json"), "-platform", "no-such-platform"}),
                  "NSPOSIXErrorDomain Code=2");
}

TEST_F(BrokerProcessTest, OpeningSettingsNeitherWaitsForTheOpenerNorLendsItTheResultStreams)
{
    // An opener that talks and then lingers, as one that runs its handler in place does.
    writeTestFile(home.filePath("bin/xdg-open"), "#!/bin/sh\n"
                                                 "echo $$ > \"$HOME/opener.pid\"\n"
                                                 "printf '%s\\n' \"$@\" > \"$HOME/opened\"\n"
                                                 "echo chatter; echo chatter >&2\n"
                                                 "exec sleep 30\n");
    QFile::setPermissions(home.filePath("bin/xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Read as the runtime reads: until every writer of the pipe is gone.
    const BrokerRun opened = run({"open-settings", "microphone"}, {}, R"("$@" | cat)");
    const QJsonObject response = expectDocument(opened);
    EXPECT_EQ(response.value("requested"), "microphone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(home.filePath("opened")); }, 10000));
    QFile arguments(home.filePath("opened"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return arguments.size() > 0; }, 10000));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(arguments.readAll(), "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone\n");

    // No pane, nothing to open.
    QFile::remove(home.filePath("opened"));
    EXPECT_EQ(expectDocument(run({"open-settings", "icloud"})).value("requested"), "icloud");
    EXPECT_FALSE(QFile::exists(home.filePath("opened")));
}

} // namespace
