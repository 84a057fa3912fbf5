#include "VeskCapabilityBroker/BrokerOutput.h"
#include "VeskShellCore/platform/PrivacyConsentLedger.h"
#include "tests/support/AccessibilityTarget.h"
#include "tests/support/LinkSwitcher.h"
#include "tests/support/TestFiles.h"
#include "tests/support/XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

using namespace vesk;

namespace {

// exitCode stays -1 when the process did not exit normally, for example when it was killed by a
// signal.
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
        // Every location the broker reads or writes points into the temporary home, so runs never
        // touch the real user's files or ledger.
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
        environment.insert("VESK_APP_SUPPORT_DIR", home.filePath("support"));
        // The home's bin folder comes first in PATH, so a test's own xdg-open is found before any
        // system one.
        environment.insert("PATH", home.filePath("bin") + ":/usr/bin:/bin");
        // Qt runs without a display unless a test sets DISPLAY itself.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    }

    ~BrokerProcessTest() override
    {
        // The fake xdg-open writes its pid here and then lingers as sleep, so it is killed when
        // the test ends; with no pid file nothing is killed.
        QFile pid(home.filePath("opener.pid"));
        if (pid.open(QIODevice::ReadOnly))
            ::kill(pid.readAll().trimmed().toInt(), SIGKILL);
    }

    static QString broker()
    {
        // VESK_BINARY_DIR is the build folder; the broker is run from its place inside the bundle,
        // as the runtime runs it.
        return QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/Helpers/VeskCapabilityBroker");
    }

    // `shell` runs the broker as "$@" inside a shell command (for pipes).
    std::unique_ptr<QProcess> start(const QStringList& arguments, const QString& outputFile = {},
                                    const QString& shell = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        if (!outputFile.isEmpty())
            process->setStandardOutputFile(outputFile);
        if (shell.isEmpty())
            process->start(broker(), arguments);
        else
            process->start("/bin/sh", QStringList{"-c", shell, "sh", broker()} + arguments);
        return process;
    }

    static BrokerRun finish(QProcess& process)
    {
        // Allows 20 seconds; a timeout is reported with the command line, but the run is still
        // collected and judged.
        EXPECT_TRUE(process.waitForFinished(20000)) << process.arguments().join(' ').toStdString();
        // A crash or signal gives -1, so it can never pass as exit code 0 or 1.
        return BrokerRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                         process.readAllStandardOutput(), process.readAllStandardError()};
    }

    BrokerRun run(const QStringList& arguments, const QString& outputFile = {}, const QString& shell = {})
    {
        return finish(*start(arguments, outputFile, shell));
    }

    // Runs every command at once, as the runtime's parallel requests and the application do,
    // and gives back their runs in the same order.
    QList<BrokerRun> runAtOnce(const QList<QStringList>& commands)
    {
        // Every process is started before the first is waited on, so the commands really overlap;
        // finishing them in list order keeps each result next to its command.
        std::vector<std::unique_ptr<QProcess>> processes;
        for (const QStringList& arguments : commands)
            processes.push_back(start(arguments));
        QList<BrokerRun> runs;
        for (const std::unique_ptr<QProcess>& process : processes)
            runs.append(finish(*process));
        return runs;
    }

    void grantPersonalData()
    {
        // defaultPath is resolved from the broker's own environment, so this writes the very
        // ledger the broker reads.
        const PrivacyConsentLedger ledger(PrivacyConsentLedger::defaultPath(environment));
        ledger.record(CapabilityKind::contacts, PrivacyConsent::authorized);
        ledger.record(CapabilityKind::reminders, PrivacyConsent::authorized);
        ledger.record(CapabilityKind::calendar, PrivacyConsent::authorized);
    }

    // One failure line and nothing else.
    static void expectFailure(const BrokerRun& run, const QString& domainAndCode, const QString& message = {})
    {
        // The message check passes trivially when no message is given, since every string contains
        // the empty string.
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
        // The document must end in "}" and a single line feed, with no trailing whitespace or
        // second document.
        EXPECT_TRUE(run.out.endsWith("}\n")) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("null"));
        // Re-rendering the parsed object with jsonText and adding "\n" must reproduce the output
        // exactly, so an unsorted key, an unescaped "/" or different spacing fails the test.
        const QJsonObject record = QJsonDocument::fromJson(run.out).object();
        EXPECT_EQ(BrokerOutput::jsonText(record) + "\n", run.out);
        return record;
    }

    QString stateOf(const QJsonObject& report, const QString& kind)
    {
        // Gives an empty string when the kind is absent, which fails any comparison with a real
        // state.
        for (const QJsonValue& entry : report.value("capabilities").toArray()) {
            if (entry.toObject().value("kind").toString() == kind)
                return entry.toObject().value("state").toString();
        }
        return {};
    }

    QTemporaryDir home;
    // Starts from the test's own environment; the constructor then overrides the home-related
    // variables.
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
    // brokerPath is printed as the absolute path of the binary, with "/" escaped as "\/".
    EXPECT_TRUE(status.out.contains(R"("brokerPath": ")" + broker().toUtf8().replace("/", "\\/")));
    EXPECT_EQ(report.value("bundlePath").toString(), QStringLiteral(VESK_BINARY_DIR "/Vesk.app"));
    const QJsonArray capabilities = report.value("capabilities").toArray();
    ASSERT_GE(capabilities.size(), 10);
    // Fixed order: full_disk_access first, messages at index 8 and mail at index 9.
    EXPECT_EQ(capabilities[0].toObject().value("kind"), "full_disk_access");
    EXPECT_EQ(capabilities[8].toObject().value("kind"), "messages");
    EXPECT_EQ(capabilities[9].toObject().value("kind"), "mail");
    EXPECT_EQ(stateOf(report, "calendar"), "granted");
    EXPECT_EQ(stateOf(report, "contacts"), "denied");
    // A write-only reminders consent is reported as granted, as it is in process.
    EXPECT_EQ(stateOf(report, "reminders"), "granted");
    EXPECT_EQ(stateOf(report, "microphone"), "not_determined");

    // A request asks nobody and records nothing.
    const QJsonObject requested = expectDocument(run({"request", "microphone"}));
    EXPECT_EQ(requested.value("requested"), "microphone");
    EXPECT_EQ(stateOf(requested.value("report").toObject(), "microphone"), "not_determined");
    // Read back from the same ledger file: the request left microphone unrecorded.
    EXPECT_EQ(ledger.consent(CapabilityKind::microphone), PrivacyConsent::notDetermined);
}

TEST_F(BrokerProcessTest, EveryFailureIsOneLineOnStandardErrorAndNothingOnStandardOutput)
{
    // No command, or an unknown one, gives code 64; an absent request file gives ENOENT (2) in the
    // POSIX domain.
    expectFailure(run({}), "VeskCapabilityBroker Code=64");
    expectFailure(run({"status-please"}), "VeskCapabilityBroker Code=64", "Unknown command: status-please");
    expectFailure(run({"contacts-save", "--request", home.filePath("absent.json")}), "NSPOSIXErrorDomain Code=2");
    writeTestFile(home.filePath("contact.json"), R"({"name": "  "})");
    // A name of blank spaces counts as missing, so the request is refused with code 64 and that
    // message.
    expectFailure(run({"contacts-save", "--request", home.filePath("contact.json")}), "VeskCapabilityBroker Code=64",
                  "Contact save request is missing a name.");
    // With no Automation consent, the Messages gate refuses with code 75 before anything is
    // listed.
    expectFailure(run({"messages-list"}), "VeskCapabilityBroker Code=75",
                  "Messages access is not granted after Vesk requested it (state=");
    // Without calendar consent, the calendar operation fails with code 403 in its own domain.
    expectFailure(run({"calendar-list"}), "VeskCalendarOperations Code=403");
}

TEST_F(BrokerProcessTest, ARequestThatIsNoRegularFileFailsAtOnce)
{
    // Opening a FIFO with no writer would block, and /dev/zero never reaches end of file, so each
    // must be refused with EINVAL (22) before it is read.
    const QString fifo = home.filePath("request.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const char* command : {"contacts-save", "media-compose", "pdf-render-html"}) {
        for (const QString& request : {QStringLiteral("/dev/zero"), fifo})
            expectFailure(run({command, "--request", request}), "NSPOSIXErrorDomain Code=22",
                          request + ": it is not a regular file");
    }
}

TEST_F(BrokerProcessTest, AResultThatCannotBeWrittenIsAFailure)
{
    // Writes to /dev/full fail with ENOSPC (28), so a result that cannot be written must become a
    // failure line rather than exit code 0.
    expectFailure(run({"status"}, "/dev/full"), "NSPOSIXErrorDomain Code=28");
}

TEST_F(BrokerProcessTest, QtTakesNoOptionsFromTheRuntimesArguments)
{
    // Given to Qt, "-platform" would abort the run before the request file is looked at.
    expectFailure(run({"pdf-render-html", "--request", home.filePath("absent.json"), "-platform", "no-such-platform"}),
                  "NSPOSIXErrorDomain Code=2");
}

// The fake opener records its pid and its arguments, writes to both streams, then execs sleep
// under the same pid. If the broker waited for it, or passed it its own output streams, the run
// would take 30 seconds or the output would contain chatter.
TEST_F(BrokerProcessTest, OpeningSettingsNeitherWaitsForTheOpenerNorLendsItTheResultStreams)
{
    // An opener that talks and then lingers, as one that runs its handler in place does.
    writeTestFile(home.filePath("bin/xdg-open"), "#!/bin/sh\n"
                                                 "echo $$ > \"$HOME/opener.pid\"\n"
                                                 "printf '%s\\n' \"$@\" > \"$HOME/opened\"\n"
                                                 "echo chatter; echo chatter >&2\n"
                                                 "exec sleep 30\n");
    // The owner's execute bit is needed for the shell to run it through PATH.
    QFile::setPermissions(home.filePath("bin/xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Read as the runtime reads: until every writer of the pipe is gone.
    const BrokerRun opened = run({"open-settings", "microphone"}, {}, R"("$@" | cat)");
    const QJsonObject response = expectDocument(opened);
    EXPECT_EQ(response.value("requested"), "microphone");
    // The opener runs on after the broker has exited, so the test polls for the file, then polls
    // again until printf has written into it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(home.filePath("opened")); }, 10000));
    QFile arguments(home.filePath("opened"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return arguments.size() > 0; }, 10000));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(arguments.readAll(), "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone\n");

    // No pane, nothing to open.
    QFile::remove(home.filePath("opened"));
    // iCloud has no pane, so the broker still answers with "requested" but never runs the opener.
    EXPECT_EQ(expectDocument(run({"open-settings", "icloud"})).value("requested"), "icloud");
    EXPECT_FALSE(QFile::exists(home.filePath("opened")));
}

TEST_F(BrokerProcessTest, SavesMadeAtOnceToOneContactAllLand)
{
    grantPersonalData();
    // The card sits in the default book under the home's data folder, where contacts-save with
    // targetId "mira" finds it.
    const QString card = home.filePath("data/vesk/contacts/home/default/mira.vcf");
    writeTestFile(card, "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:mira\r\nFN:Mira Tall\r\nN:Tall;Mira;;;\r\nEND:VCARD\r\n");
    QList<QStringList> saves;
    // Eight requests each add a different phone to the same card; if concurrent saves overwrote
    // each other, phones would go missing.
    for (int index = 0; index < 8; ++index) {
        const QString request = home.filePath(QStringLiteral("save-%1.json").arg(index));
        writeTestFile(
            request,
            QStringLiteral(
                R"({"name": "Mira Tall", "targetId": "mira", "phones": [{"label": "mobile", "value": "+1 555 010 %1"}]})")
                .arg(index)
                .toUtf8());
        saves.append({"contacts-save", "--request", request});
    }
    for (const BrokerRun& save : runAtOnce(saves))
        expectDocument(save);

    const QJsonArray found = expectDocument(run({"contacts-search", "--query", "Mira"})).value("contacts").toArray();
    // Exactly one card is found, so concurrent saves did not create duplicate contacts.
    ASSERT_EQ(found.size(), 1);
    QStringList phones;
    for (const QJsonValue& phone : found[0].toObject().value("phones").toArray())
        phones.append(phone.toObject().value("value").toString());
    // The phones are sorted because the order in which the saves landed is unknown.
    phones.sort();
    QStringList expected;
    for (int index = 0; index < 8; ++index)
        expected.append(QStringLiteral("+1 555 010 %1").arg(index));
    EXPECT_EQ(phones, expected);
}

// The same while a sync tool publishes each new copy of the address book by renaming a link
// over the old one: every acknowledged save is in the copy it went to, round after round.
TEST_F(BrokerProcessTest, SavesMadeAtOnceWhileTheBooksLinkIsSwitchedStayInTheCopyTheyWentTo)
{
    grantPersonalData();
    const QStringList copies{home.filePath("sync/copy-a"), home.filePath("sync/copy-b")};
    for (const QString& copy : copies)
        writeTestFile(copy + "/mira.vcf",
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:mira\r\nFN:Mira Tall\r\nN:Tall;Mira;;;\r\nEND:VCARD\r\n");
    // Only the parent folder is made here; the switcher supplies "default" as a link to one of the
    // copies.
    ASSERT_TRUE(QDir().mkpath(home.filePath("data/vesk/contacts/home")));
    QList<QStringList> saves;
    for (int index = 0; index < 32; ++index) {
        const QString request = home.filePath(QStringLiteral("save-%1.json").arg(index));
        writeTestFile(
            request, QStringLiteral(
                         R"({"name": "Mira Tall", "targetId": "mira", "phones": [{"label": "mobile", "value": "%1"}]})")
                         .arg(index)
                         .toUtf8());
        saves.append({"contacts-save", "--request", request});
    }
    QList<BrokerRun> runs;
    {
        const vesk::testing::LinkSwitcher switcher(home.filePath("data/vesk/contacts/home/default"), copies);
        // Thirty-two saves run in two overlapping batches of 16 while the link keeps moving.
        runs = runAtOnce(saves.first(16)) + runAtOnce(saves.sliced(16));
        // At least one switch must happen during the saves, or the test proves nothing about
        // switching.
        EXPECT_GT(switcher.switches(), 0);
        EXPECT_FALSE(switcher.failed());
    }
    // Both copies are read together, since each save may have landed in either one.
    QByteArray kept;
    for (const QString& copy : copies) {
        QFile card(copy + "/mira.vcf");
        ASSERT_TRUE(card.open(QIODevice::ReadOnly));
        kept += card.readAll();
    }
    for (int index = 0; index < runs.size(); ++index) {
        expectDocument(runs[index]);
        // The phone value is the run's index, so for index 1 the check looks for ":1\r\n", which
        // ":11\r\n" cannot match.
        EXPECT_TRUE(kept.contains(":" + QByteArray::number(index) + "\r\n")) << "lost the save of " << index;
    }
}

TEST_F(BrokerProcessTest, ChangesMadeAtOnceToOneTodoAllLand)
{
    grantPersonalData();
    const QString id
        = expectDocument(run({"todo-add", "--title", "Draft"})).value("item").toObject().value("id").toString();
    ASSERT_FALSE(id.isEmpty());
    // Four concurrent changes each touch a different field of the same item; all four must be
    // present afterwards.
    for (const BrokerRun& change : runAtOnce({{"todo-update", "--id", id, "--title", "Ship"},
                                              {"todo-update", "--id", id, "--notes", "Before Friday"},
                                              {"todo-update", "--id", id, "--due", "2031-05-06"},
                                              {"todo-complete", "--id", id}}))
        expectDocument(change);

    const QJsonArray items = expectDocument(run({"todo-list", "--view", "all"})).value("items").toArray();
    ASSERT_EQ(items.size(), 1);
    const QJsonObject todo = items[0].toObject();
    EXPECT_EQ(todo.value("title"), "Ship");
    EXPECT_EQ(todo.value("notes"), "Before Friday");
    EXPECT_EQ(todo.value("due").toObject().value("iso"), "2031-05-06");
    EXPECT_EQ(todo.value("completed"), true);
}

TEST_F(BrokerProcessTest, TodosAddedAtOnceToAnEmptyStoreMakeOneList)
{
    grantPersonalData();
    for (const BrokerRun& added : runAtOnce({{"todo-add", "--title", "One"},
                                             {"todo-add", "--title", "Two"},
                                             {"todo-add", "--title", "Three"},
                                             {"todo-add", "--title", "Four"}}))
        expectDocument(added);

    // Adds racing on an empty store must share one new list folder under local rather than each
    // creating its own.
    EXPECT_EQ(QDir(home.filePath("data/vesk/calendars/local")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_EQ(expectDocument(run({"todo-list", "--view", "all"})).value("items").toArray().size(), 4);
}

TEST_F(BrokerProcessTest, AnItemThatLinksToAFifoOrADeviceIsSkippedAtOnce)
{
    // Consent is granted so that both stores are actually scanned.
    grantPersonalData();
    const QString fifo = home.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString calendar = home.filePath("data/vesk/calendars/local/home");
    const QString book = home.filePath("data/vesk/contacts/home/default");
    QDir().mkpath(calendar);
    QDir().mkpath(book);
    for (const QString& folder : {calendar, book}) {
        const QString suffix = folder == calendar ? ".ics" : ".vcf";
        // Each store gets entries with its own suffix that link to a FIFO and to /dev/zero;
        // reading either would hang, so each must be skipped at once and logged.
        ASSERT_TRUE(QFile::link(fifo, folder + "/fifo" + suffix));
        ASSERT_TRUE(QFile::link("/dev/zero", folder + "/zero" + suffix));
    }
    writeTestFile(book + "/mira.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:mira\r\nFN:Mira Tall\r\nEND:VCARD\r\n");

    expectDocument(run({"calendar-today"}));
    EXPECT_EQ(expectDocument(run({"contacts-search", "--query", "Mira"})).value("contacts").toArray().size(), 1);
    // Skipped items are logged under the support folder set in the environment, naming the file
    // and its collection.
    QFile log(home.filePath("support/logs/shell-debug.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    for (const char* line : {"calendar-store skipped an unreadable item fifo.ics in local/home",
                             "calendar-store skipped an unreadable item zero.ics in local/home",
                             "contact-store skipped an unreadable item fifo.vcf in home/default",
                             "contact-store skipped an unreadable item zero.vcf in home/default"})
        EXPECT_TRUE(lines.contains(line)) << line;
}

// The desktop's accessibility on a display of its own: an X server, an accessibility bus and
// its registry, as the session starts them, and a window on that display with the focus.
class BrokerAccessibilityDesktopTest : public BrokerProcessTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Starts a private accessibility bus, waits for its address on standard output as the sign
    // that it is up, then starts the registry with DISPLAY and that bus in its environment.
    void SetUp() override
    {
        ASSERT_TRUE(display.running());
        const QString address = "unix:path=" + home.filePath("accessibility-bus");
        bus.start("dbus-daemon", {"--config-file=/usr/share/defaults/at-spi2/accessibility.conf", "--nofork",
                                  "--address=" + address, "--print-address=1"});
        ASSERT_TRUE(bus.waitForReadyRead(10000));
        environment.insert("DISPLAY", display.name());
        environment.insert("AT_SPI_BUS_ADDRESS", address);
        registry.setProcessEnvironment(environment);
        registry.start("/usr/libexec/at-spi2-registryd", {});
        // The registry only counts as ready once GetChildren on its root returns successfully over
        // the bus, retried for up to 10 seconds.
        const auto registryAnswers = [&] {
            QProcess asking;
            asking.setStandardOutputFile(QProcess::nullDevice());
            asking.start("dbus-send", {"--bus=" + address, "--print-reply", "--dest=org.a11y.atspi.Registry",
                                       "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible.GetChildren"});
            return asking.waitForFinished(10000) && asking.exitCode() == 0;
        };
        ASSERT_TRUE(QTest::qWaitFor(registryAnswers, 10000));
        target.emplace(QStringLiteral(VESK_BINARY_DIR "/tests/vesk-accessibility-target"), QStringList{}, environment);
        ASSERT_TRUE(target->waitFor("ready"));
        // The broker is asked to activate the target app, and setup waits until the target reports
        // that its name field has focus.
        expectDocument(run({"activate-app", "--app", "VeskAccessibilityTarget"}));
        ASSERT_TRUE(target->waitFor("focus name")) << target->said().join('\n').toStdString();
    }

    void TearDown() override
    {
        // The stopped process is resumed before the target is dropped, then both the registry and
        // the bus are killed and reaped.
        for (QProcess* process : {&registry, &bus})
            ::kill(pid_t(process->processId()), SIGCONT);
        target.reset();
        for (QProcess* process : {&registry, &bus}) {
            process->kill();
            process->waitForFinished();
        }
    }

    vesk::testing::XvfbServer display{"640x480x24"};
    QProcess bus;
    QProcess registry;
    std::optional<vesk::testing::AccessibilityTarget> target;
};

// Neither a registry nor a bus that stops answering takes back the user's consent: reading
// the focused element fails as any unreadable element does, and typing, which needs neither,
// goes on.
TEST_P(BrokerAccessibilityDesktopTest, AStoppedRegistryOrBusLeavesTheConsentAndTheKeyboard)
{
    const PrivacyConsentLedger ledger(PrivacyConsentLedger::defaultPath(environment));
    ledger.record(CapabilityKind::accessibility, PrivacyConsent::authorized);
    // The parameter picks whether the registry or the bus gets SIGSTOP, so it stays alive but
    // stops answering.
    QProcess& stopped = GetParam() == std::string_view("registry") ? registry : bus;
    ASSERT_EQ(::kill(pid_t(stopped.processId()), SIGSTOP), 0);

    // Reading the focused element fails with code 91, the same as for any unreadable element,
    // while the recorded consent stays as it was.
    expectFailure(run({"focused-element"}), "VeskCapabilityBroker Code=91",
                  "Unable to read the focused UI element for the frontmost app.");
    // Typing needs neither the registry nor the bus: "Bo" gives textLength 2 and reaches the
    // target's focused field.
    EXPECT_EQ(expectDocument(run({"type", "--text", "Bo"})).value("textLength"), 2);
    EXPECT_TRUE(target->waitFor("text name Bo")) << target->said().join('\n').toStdString();
}

// The parameter string is used as the name, so the two cases are named registry and bus.
INSTANTIATE_TEST_SUITE_P(Stopped, BrokerAccessibilityDesktopTest, ::testing::Values("registry", "bus"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
