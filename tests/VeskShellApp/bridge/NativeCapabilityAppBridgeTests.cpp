/*
 * Tests the bridge that serves the app's request and response folders. It resolves its folders
 * from the environment, makes them owner-only, keeps a state file with the latest capability
 * report, and answers request files through a permission manager and a set of operations,
 * following no links and sharing no folder with a second bridge. Each test builds a bridge over
 * temporary home and data folders with a FakePermissionManager, NamedOperations and a FakeClock,
 * then starts it and advances the clock so a timer fires. It lets queued work run with settle or
 * processEventsUntil, then reads the state file, the responses and the bridge log. One test uses
 * the real ShellCapabilityManager instead.
 */
#include "VeskShellApp/bridge/NativeCapabilityAppBridge.h"
#include "VeskShellApp/bridge/ShellCapabilityManager.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeConsentPrompt.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ThrownError.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using vesk::testing::awaitResult;
using vesk::testing::processEventsUntil;

namespace {

// Lifts a future into a task, so statusReport can hand out a report that is already set or one
// still pending on its promise.
QCoro::Task<CapabilityStatusReport> reportWhenReady(QFuture<CapabilityStatusReport> report)
{
    co_return co_await report;
}

// Answers with the report the test set; while `hold` is set, reports wait for release().
class FakePermissionManager final : public ShellCapabilityManaging {
public:
    // The report that every statusReport answers with; a test may change it before a report is
    // asked for.
    CapabilityStatusReport report{"Vesk.app",
                                  std::nullopt,
                                  {CapabilityStatus{CapabilityKind::calendar,
                                                    CapabilityAuthorizationState::granted,
                                                    "Vesk.app can read and write calendar events.",
                                                    {},
                                                    {}}}};
    // Counts statusReport calls, whether direct or through request, so tests can tell when a fresh
    // report was asked for.
    int reports = 0;
    QStringList calls;
    bool hold = false;
    // Promise of the report held back while hold is set; release fulfils it.
    std::shared_ptr<QPromise<CapabilityStatusReport>> held;

    QCoro::Task<CapabilityStatusReport> statusReport() override
    {
        ++reports;
        calls.append("status");
        auto promise = std::make_shared<QPromise<CapabilityStatusReport>>();
        promise->start();
        QFuture<CapabilityStatusReport> future = promise->future();
        // A held report stays pending until release, which lets a report be asked for before stop
        // and arrive after it.
        if (hold) {
            held = promise;
        } else {
            promise->addResult(report);
            promise->finish();
        }
        return reportWhenReady(future);
    }
    // Records the kind, then answers as statusReport does, so it counts as a report too.
    QCoro::Task<CapabilityStatusReport> request(CapabilityKind kind) override
    {
        calls.append("request " + rawValue(kind));
        return statusReport();
    }
    void openSystemSettings(CapabilityKind kind) override { calls.append("settings " + rawValue(kind)); }

    // Must follow a held statusReport; it answers with report as it stands at release time.
    void release()
    {
        held->addResult(report);
        held->finish();
        held.reset();
    }
};

// Operations that answer with their name only; the dispatcher's own tables cover the rest.
class NamedOperations final : public CapabilityCommands {
public:
// Each expansion overrides one CapabilityCommands method and answers with an object whose op is
// the given name, so a test can see which operation an action reached.
#define VESK_NAMED(signature, name)                                                                                    \
    QCoro::Task<QJsonObject> signature override                                                                        \
    {                                                                                                                  \
        return named(name);                                                                                            \
    }
    VESK_NAMED(listCalendars(), "listCalendars")
    VESK_NAMED(listToday(), "listToday")
    VESK_NAMED(listForDate(QString), "listForDate")
    VESK_NAMED(listCalendarToday(QString), "listCalendarToday")
    VESK_NAMED(nextEvent(), "nextEvent")
    VESK_NAMED(snapshotEvents(QString, QString, QStringList, QStringList), "snapshotEvents")
    VESK_NAMED(createEvent(QString, QString, QString, std::optional<QString>, bool, std::optional<QString>,
                           std::optional<QString>),
               "createEvent")
    VESK_NAMED(respondToInvite(QString, std::optional<QString>, std::optional<QString>, std::optional<QString>,
                               std::optional<QString>, std::optional<QString>, std::optional<QString>),
               "respondToInvite")
    VESK_NAMED(todoList(CapabilityTodoView), "todoList")
    VESK_NAMED(todoStats(), "todoStats")
    VESK_NAMED(todoAdd(QString, std::optional<QString>, std::optional<QString>), "todoAdd")
    VESK_NAMED(todoComplete(QString), "todoComplete")
    VESK_NAMED(todoReopen(QString), "todoReopen")
    VESK_NAMED(todoDelete(QString), "todoDelete")
    VESK_NAMED(todoUpdate(QString, std::optional<QString>, std::optional<QString>, std::optional<QString>, bool),
               "todoUpdate")
    VESK_NAMED(searchContacts(QString), "searchContacts")
    VESK_NAMED(saveContact(CapabilityContactSaveRequest), "saveContact")
    VESK_NAMED(prepareFileAccess(QString), "prepareFileAccess")
    VESK_NAMED(icloudRoot(CapabilityICloudScope), "icloudRoot")
    VESK_NAMED(icloudList(std::optional<QString>, CapabilityICloudScope), "icloudList")
    VESK_NAMED(icloudStat(std::optional<QString>, CapabilityICloudScope), "icloudStat")
    VESK_NAMED(icloudReadText(QString, CapabilityICloudScope), "icloudReadText")
    VESK_NAMED(icloudWriteText(QString, QString, bool, CapabilityICloudScope), "icloudWriteText")
    VESK_NAMED(icloudMakeDirectory(QString, CapabilityICloudScope), "icloudMakeDirectory")
    VESK_NAMED(icloudExport(QString, QString, CapabilityICloudScope), "icloudExport")
    VESK_NAMED(captureScreenshot(QString), "captureScreenshot")
    VESK_NAMED(activeApp(), "activeApp")
    VESK_NAMED(focusedElement(), "focusedElement")
    VESK_NAMED(activateApp(QString), "activateApp")
    VESK_NAMED(click(double, double, CapabilityMouseButton), "click")
    VESK_NAMED(typeText(QString), "typeText")
    VESK_NAMED(setFocusedValue(QString), "setFocusedValue")
    VESK_NAMED(pressKey(QString, QList<CapabilityKeyModifier>), "pressKey")
    VESK_NAMED(listRecentChats(qint64), "listRecentChats")
    VESK_NAMED(sendMessage(QString, QString), "sendMessage")
    VESK_NAMED(listMessages(CapabilityMailView, qint64), "listMessages")
    VESK_NAMED(checkFollowup(std::optional<QString>, std::optional<QString>, std::optional<QString>,
                             std::optional<QString>, std::optional<QString>, qint64),
               "checkFollowup")
    VESK_NAMED(compose(CapabilityMediaComposeProfile, QList<CapabilityMediaComposeInput>, QString,
                       std::optional<double>),
               "compose")
    VESK_NAMED(renderHTML(QString, QString, std::optional<QString>, CapabilityPDFPaperSize, bool), "renderHTML")
#undef VESK_NAMED

private:
    static QCoro::Task<QJsonObject> named(const char* name)
    {
        co_return QJsonObject{{"op", QString(name)}};
    }
};

class NativeCapabilityAppBridgeTest : public ::testing::Test {
protected:
    // An empty environment gets VESK_DATA_DIR pointing at the data folder, which puts the bridge
    // folder at data/native-app-bridge; ownThread is passed to the bridge as given.
    std::unique_ptr<NativeCapabilityAppBridge> makeBridge(QProcessEnvironment environment = {}, bool ownThread = false)
    {
        if (environment.isEmpty())
            environment.insert("VESK_DATA_DIR", data.path());
        NativeCapabilityAppBridge::Collaborators collaborators;
        collaborators.permissions = manager;
        collaborators.permissionsContext = &guiContext;
        collaborators.operations = std::make_shared<NamedOperations>();
        collaborators.clock = clock;
        collaborators.ownThread = ownThread;
        return std::make_unique<NativeCapabilityAppBridge>(environment, home.path(),
                                                           Bundle(home.path() + "/Apps/Vesk.app"), collaborators);
    }

    // Reads the state file as an object, empty while it is missing; tests poll on this to know
    // that the first tick has run.
    QJsonObject state(const NativeCapabilityAppBridge& bridge) const
    {
        QFile file(bridge.stateFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // The whole bridge log as text, for tests to count and search its lines.
    QString logText(const NativeCapabilityAppBridge& bridge) const
    {
        QFile file(bridge.bridgeLog().path());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    // Runs queued work until nothing is left; the fake clock does not move.
    static void settle()
    {
        processEventsUntil([] { return false; });
    }

    // Wall time on the fake clock in milliseconds, the unit the state file uses.
    qint64 nowMs() const { return clock->now().toMSecsSinceEpoch(); }

    // Stopped loops leave once their cancelled sleeps have woken.
    void TearDown() override { settle(); }

    QTemporaryDir home;
    QTemporaryDir data;
    QObject guiContext;
    std::shared_ptr<vesk::testing::FakeClock> clock = std::make_shared<vesk::testing::FakeClock>();
    std::shared_ptr<FakePermissionManager> manager = std::make_shared<FakePermissionManager>();
};

struct FolderCase {
    QList<std::pair<const char*, const char*>> environment;
    const char* bridgeRoot; // "~" stands for the account home, "@" for HOME's value
};

TEST(NativeCapabilityAppBridgeFolders, FollowTheEnvironment)
{
    const QString account = "/srv/account";
    // VESK_DATA_DIR wins over VESK_APP_SUPPORT_DIR, a blank support dir falls back to HOME, and
    // values are trimmed of surrounding whitespace. ~ is expanded to the account in the support
    // and data dirs, but a ~ in HOME is left as it is. With no variables, the account's Library
    // path is used.
    const QList<FolderCase> cases{
        {{}, "~/Library/Application Support/Vesk/data/native-app-bridge"},
        {{{"VESK_APP_SUPPORT_DIR", "  ~/Vesk Support \n"}}, "~/Vesk Support/data/native-app-bridge"},
        {{{"VESK_APP_SUPPORT_DIR", " \t "}, {"HOME", "/other"}},
         "/other/Library/Application Support/Vesk/data/native-app-bridge"},
        {{{"HOME", "  /spaced  "}}, "/spaced/Library/Application Support/Vesk/data/native-app-bridge"},
        {{{"HOME", "~/notExpanded"}}, "~/notExpanded/Library/Application Support/Vesk/data/native-app-bridge"},
        {{{"VESK_DATA_DIR", "/d"}, {"VESK_APP_SUPPORT_DIR", "/s"}}, "/d/native-app-bridge"},
        {{{"VESK_DATA_DIR", "~"}}, "~/native-app-bridge"},
    };
    for (const FolderCase& c : cases) {
        QProcessEnvironment environment;
        for (const auto& [name, value] : c.environment)
            environment.insert(name, value);
        const QString support = NativeCapabilityAppBridge::resolveAppSupportDir(environment, account);
        QString expected = QString(c.bridgeRoot);
        // Turns the leading ~ into the account path except in the notExpanded case, where the
        // tilde is part of the expected output; for example, ~/Vesk Support/data/native-app-bridge
        // becomes /srv/account/Vesk Support/data/native-app-bridge.
        if (expected.startsWith("~/") && !QString(c.bridgeRoot).startsWith("~/notExpanded"))
            expected.replace(0, 1, account);
        // The bridge folder is the data dir plus native-app-bridge, and the data dir defaults to
        // the support dir plus data, as the support-only case shows.
        EXPECT_EQ(NativeCapabilityAppBridge::resolveDataDir(environment, support, account) + "/native-app-bridge",
                  expected)
            << c.bridgeRoot;
    }
}

TEST_F(NativeCapabilityAppBridgeTest, TheFirstTickWritesTheReportAndTheStateThenKeepsItsIntervals)
{
    auto bridge = makeBridge();
    const qint64 started = nowMs();
    awaitResult(bridge->start());
    // The first tick writes state at the start time, with the report and this process's pid, and
    // asks for exactly one report.
    ASSERT_TRUE(processEventsUntil([&] { return !state(*bridge).isEmpty(); }));
    settle();
    QJsonObject written = state(*bridge);
    EXPECT_EQ(written.value("running"), true);
    EXPECT_EQ(written.value("updatedAtMs").toInteger(), started);
    EXPECT_EQ(written.value("capabilityReportUpdatedAtMs").toInteger(), started);
    EXPECT_EQ(written.value("capabilityReport").toObject(), manager->report.toJson());
    EXPECT_EQ(written.value("appBundlePath"), home.path() + "/Apps/Vesk.app");
    EXPECT_EQ(written.value("pid").toInteger(), QCoreApplication::applicationPid());
    EXPECT_EQ(manager->reports, 1);

    // State is rewritten every 30 s: 29,999 ms is not enough and the next millisecond is, and the
    // rewrite does not ask for a new report.
    clock->advance(std::chrono::milliseconds(29'999));
    settle();
    EXPECT_EQ(state(*bridge).value("updatedAtMs").toInteger(), started);
    clock->advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(state(*bridge).value("updatedAtMs").toInteger(), started + 30'000);
    EXPECT_EQ(manager->reports, 1);

    // The report is refreshed every 60 s: at started + 60,000 a second report is asked for and its
    // time is stored.
    clock->advance(std::chrono::milliseconds(29'999));
    settle();
    EXPECT_EQ(manager->reports, 1);
    clock->advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(manager->reports, 2);
    EXPECT_EQ(state(*bridge).value("capabilityReportUpdatedAtMs").toInteger(), started + 60'000);

    // The wall clock set back: neither age reaches its threshold for a while.
    clock->setWallClock(clock->now().addSecs(-3600));
    // Ninety seconds on, the wall-clock age of the last report is 90 − 3600 s, below zero, so no
    // report is asked for.
    clock->advance(std::chrono::seconds(90));
    settle();
    EXPECT_EQ(manager->reports, 2);
    awaitResult(bridge->stop());
}

TEST_F(NativeCapabilityAppBridgeTest, StopWritesAFinalStateThatNothingOverwritesUntilTheNextStart)
{
    auto bridge = makeBridge();
    awaitResult(bridge->start());
    ASSERT_TRUE(processEventsUntil([&] { return !state(*bridge).isEmpty(); }));
    // With hold set, the report asked for at the 60 s refresh stays pending.
    manager->hold = true;
    clock->advance(std::chrono::seconds(60));
    settle();
    ASSERT_TRUE(manager->held);

    awaitResult(bridge->stop());
    EXPECT_EQ(state(*bridge).value("running"), false);
    // The report asked for before stop arrives after it.
    manager->release();
    settle();
    EXPECT_EQ(state(*bridge).value("running"), false);

    manager->hold = false;
    // A new start writes running state again, and the log keeps both the stop and the start lines.
    awaitResult(bridge->start());
    ASSERT_TRUE(processEventsUntil([&] { return state(*bridge).value("running") == true; }));
    awaitResult(bridge->stop());
    EXPECT_TRUE(logText(*bridge).contains("] stopping bridge\n"));
    EXPECT_TRUE(logText(*bridge).contains("] starting bridge at "));
}

TEST_F(NativeCapabilityAppBridgeTest, StopWithoutStartMakesOwnerOnlyFoldersAndAStateWithoutAReport)
{
    // A requests folder made beforehand with 0755 is tightened to 0700, like the folders the
    // bridge makes itself.
    QDir().mkpath(data.path() + "/native-app-bridge/requests");
    ::chmod(QFile::encodeName(data.path() + "/native-app-bridge/requests").constData(), 0755);
    auto bridge = makeBridge();
    // A stop with no start still makes the folders and writes a state, without report fields since
    // no report was ever fetched.
    awaitResult(bridge->stop());
    const QJsonObject written = state(*bridge);
    EXPECT_EQ(written.value("running"), false);
    EXPECT_FALSE(written.contains("capabilityReport"));
    EXPECT_FALSE(written.contains("capabilityReportUpdatedAtMs"));
    for (const QString& path : {bridge->bridgeRoot(), bridge->requestsDir(), bridge->responsesDir()}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << path.toStdString();
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(bridge->stateFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(NativeCapabilityAppBridgeTest, QuittingStopsTheBridgeOnce)
{
    auto bridge = makeBridge({}, true);
    awaitResult(bridge->start());
    EXPECT_TRUE(bridge->stopForQuit());
    // The owner stops it again as it goes: that call finds the bridge stopped.
    EXPECT_TRUE(bridge->stopForQuit());
    // The two calls leave a single stopping line, and the state ends at running false.
    EXPECT_EQ(logText(*bridge).count("] stopping bridge\n"), 1);
    EXPECT_EQ(state(*bridge).value("running"), false);
}

TEST_F(NativeCapabilityAppBridgeTest, AStateFileLinkIsReplacedNotWrittenThrough)
{
    const QString outside = writeTestFile(home.path() + "/elsewhere.json", "keep");
    QDir().mkpath(data.path() + "/native-app-bridge");
    // state.json is planted as a link to a file outside the bridge folder.
    ASSERT_TRUE(QFile::link(outside, data.path() + "/native-app-bridge/state.json"));
    // A "responses" that is a link: its target's mode is not ours to change.
    const QString outsideFolder = home.path() + "/elsewhere";
    QDir().mkpath(outsideFolder);
    ::chmod(QFile::encodeName(outsideFolder).constData(), 0755);
    ASSERT_TRUE(QFile::link(outsideFolder, data.path() + "/native-app-bridge/responses"));
    auto bridge = makeBridge();
    awaitResult(bridge->stop());
    // The state file becomes a regular file, the outside file keeps its bytes, and the linked
    // folder keeps its 0755.
    EXPECT_FALSE(QFileInfo(bridge->stateFile()).isSymLink());
    EXPECT_EQ(state(*bridge).value("running"), false);
    QFile target(outside);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), "keep");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(outsideFolder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(NativeCapabilityAppBridgeTest, ABridgeFolderThatIsALinkGetsNothingWrittenThroughIt)
{
    // A requester drops a request where the link leads: it is not the bridge's to answer.
    const QString outside = home.path() + "/elsewhere";
    writeTestFile(outside + "/requests/status.json", R"({"id":"1","action":"status"})");
    QDir().mkpath(outside + "/responses");
    ASSERT_TRUE(QFile::link(outside, data.path() + "/native-app-bridge"));
    // Snapshot of the outside folder, compared after a start, a 31 s tick and a stop.
    const QStringList before = QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    auto bridge = makeBridge();
    awaitResult(bridge->start());
    clock->advance(std::chrono::seconds(31));
    settle();
    awaitResult(bridge->stop());

    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_TRUE(QFile::exists(outside + "/requests/status.json"));
    EXPECT_TRUE(QDir(outside + "/responses").isEmpty());
    const QString log = logText(*bridge);
    // The setup failure is logged once though it recurs, with the link named as the reason, and it
    // is not taken for another bridge holding the folder.
    EXPECT_EQ(log.count("createDirectoriesIfNeeded failed: "), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("native-app-bridge: it is a link, which is never followed\n")) << log.toStdString();
    EXPECT_FALSE(log.contains("served by another process"));
}

TEST_F(NativeCapabilityAppBridgeTest, ABridgeFolderSwappedForALinkWhileItServesGetsNothingWrittenThroughIt)
{
    auto bridge = makeBridge();
    awaitResult(bridge->start());
    ASSERT_TRUE(processEventsUntil([&] { return !state(*bridge).isEmpty(); }));
    const QString moved = data.path() + "/moved";
    // The served folder is moved aside after the first state write, and a link to an outside
    // folder takes its path.
    ASSERT_TRUE(QDir().rename(bridge->bridgeRoot(), moved));
    const QString outside = home.path() + "/elsewhere";
    writeTestFile(outside + "/requests/status.json", R"({"id":"1","action":"status"})");
    QDir().mkpath(outside + "/responses");
    ASSERT_TRUE(QFile::link(outside, bridge->bridgeRoot()));

    writeTestFile(moved + "/requests/ours.json", R"({"id":"2","action":"status"})");
    clock->advance(std::chrono::seconds(31));
    settle();
    awaitResult(bridge->stop());

    // The outside folder holds only what the test put there; nothing is written through the link.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"requests", "responses"}));
    EXPECT_TRUE(QFile::exists(outside + "/requests/status.json"));
    EXPECT_TRUE(QDir(outside + "/responses").isEmpty());
    // Moved aside, the folder is no longer the bridge's: its request waits for whoever serves it.
    EXPECT_TRUE(QFile::exists(moved + "/requests/ours.json"));
    EXPECT_FALSE(QFile::exists(moved + "/responses/ours.json"));
    const QString log = logText(*bridge);
    // The link is logged once for the whole run.
    EXPECT_EQ(log.count("native-app-bridge: it is a link, which is never followed\n"), 1) << log.toStdString();
}

// The requester removes or moves a folder while the bridge serves, and makes it again: the
// request it drops at the path is answered there, the state follows, and a folder moved
// aside gets nothing more.
TEST_F(NativeCapabilityAppBridgeTest, ServesTheFoldersAtTheirPathsWhenTheyAreMadeAgainWhileItRuns)
{
    struct Case {
        const char* folder; // inside the bridge folder; empty: the bridge folder itself
        bool movedAside;    // else removed
    };
    // The cases cover the bridge folder removed or moved, requests removed or moved, and responses
    // moved.
    const Case cases[] = {
        {"", false}, {"", true}, {"requests", false}, {"requests", true}, {"responses", true},
    };
    auto bridge = makeBridge();
    awaitResult(bridge->start());
    ASSERT_TRUE(processEventsUntil([&] { return !state(*bridge).isEmpty(); }));
    int changes = 0;
    for (const Case& c : cases) {
        const QString folder = *c.folder ? bridge->bridgeRoot() + "/" + c.folder : bridge->bridgeRoot();
        SCOPED_TRACE(folder.toStdString() + (c.movedAside ? " moved aside" : " removed"));
        const QString aside = data.path() + "/aside-" + QString::number(changes);
        if (c.movedAside)
            ASSERT_TRUE(QDir().rename(folder, aside));
        else
            ASSERT_TRUE(QDir(folder).removeRecursively());
        // State file in the aside folder; for a removed folder nothing is there, so this reads
        // empty.
        const auto asideState = [&] {
            QFile file(aside + "/state.json");
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray stateMovedAside = asideState();
        const qint64 changedAtMs = nowMs();
        ++changes;

        const QString name = QString("after-%1.json").arg(changes);
        // Writing the request remakes the missing folders at their path, and 250 ms on the fake
        // clock brings the next pass.
        writeTestFile(bridge->requestsDir() + "/" + name, R"({"id":"1","action":"todo_stats"})");
        clock->advance(std::chrono::milliseconds(250));
        ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(bridge->responsesDir() + "/" + name); }))
            << logText(*bridge).toStdString();
        settle();
        EXPECT_FALSE(QFile::exists(bridge->requestsDir() + "/" + name));
        EXPECT_FALSE(QFile::exists(aside + "/" + name));
        EXPECT_FALSE(QFile::exists(aside + "/responses/" + name));
        // One moved-or-removed notice per change, so after the n-th case there are n.
        EXPECT_EQ(logText(*bridge).count("moved or removed while serving"), changes) << logText(*bridge).toStdString();

        // The runtime reads the state at its path, fresh in a new bridge folder; the folder
        // moved aside keeps what it had.
        clock->advance(std::chrono::seconds(1));
        settle();
        EXPECT_EQ(state(*bridge).value("running"), true);
        if (!*c.folder) {
            EXPECT_GE(state(*bridge).value("updatedAtMs").toInteger(), changedAtMs);
        }
        // Another 31 s brings a state rewrite, yet the aside copy still matches what it held when
        // it was moved.
        clock->advance(std::chrono::seconds(31));
        settle();
        EXPECT_EQ(asideState(), stateMovedAside);
    }
    // No state or response write failed across the five changes.
    EXPECT_FALSE(logText(*bridge).contains("writeStateFile failed")) << logText(*bridge).toStdString();
    EXPECT_FALSE(logText(*bridge).contains("response write failed")) << logText(*bridge).toStdString();
    awaitResult(bridge->stop());
}

// Names are bytes: a name that is not UTF-8, and one that only decodes like another, are each
// answered under their own name.
TEST_F(NativeCapabilityAppBridgeTest, AnswersEachRequestUnderTheBytesOfItsOwnName)
{
    auto bridge = makeBridge();
    awaitResult(bridge->start());
    ASSERT_TRUE(processEventsUntil([&] { return !state(*bridge).isEmpty(); }));
    // Paths are built as bytes, so names that are not UTF-8 reach the file system unchanged.
    const QByteArray requests = QFile::encodeName(bridge->requestsDir()) + "/";
    const QByteArray responses = QFile::encodeName(bridge->responsesDir()) + "/";
    const struct {
        QByteArray name;
        const char* action;
        const char* op;
    } cases[] = {
        {"bad-\xff\xfe.json", "todo_stats", "todoStats"},
        {"latin1-caf\xe9.json", "active_app", "activeApp"},
        {"twin-\xff.json", "focused_element", "focusedElement"},
        {"twin-\xef\xbf\xbd.json", "icloud_root", "icloudRoot"},
    };
    // Writes raw bytes at a raw path with O_EXCL, so an existing name fails the assertion instead
    // of being overwritten.
    const auto writeBytes = [](const QByteArray& path, const QByteArray& bytes) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << path.toStdString();
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    };
    for (const auto& c : cases)
        writeBytes(requests + c.name, QByteArray(R"({"id":"1","action":")") + c.action + R"("})");
    clock->advance(std::chrono::milliseconds(250));
    settle();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toPercentEncoding().toStdString());
        QFile file(QFile::decodeName(responses + c.name));
        // The response is opened by its byte path and handed to QFile as a descriptor, so no name
        // decoding can pick a different file.
        const int fd = ::open((responses + c.name).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << logText(*bridge).toStdString();
        ASSERT_TRUE(file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        const QJsonObject answer = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(answer.value("ok"), true) << QJsonDocument(answer).toJson().toStdString();
        EXPECT_EQ(answer.value("payload").toObject().value("op"), c.op);
        struct stat gone {};
        // lstat failing shows that the request itself is gone.
        EXPECT_NE(::lstat((requests + c.name).constData(), &gone), 0);
    }
    // Four successes, one for each name.
    EXPECT_EQ(logText(*bridge).count("processRequest ok "), 4) << logText(*bridge).toStdString();
    awaitResult(bridge->stop());
}

// A bridge folder on a read-only mount: the log says so, not that another process serves
// it, and the bridge serves it once it can be written.
TEST_F(NativeCapabilityAppBridgeTest, SaysAReadOnlyBridgeFolderCannotBeWrittenAndServesItOnceItCan)
{
    vesk::testing::SmallFileSystem disk(1024 * 1024);
    // Mounting a file system needs root; without it the test is skipped.
    if (!disk.mounted())
        GTEST_SKIP() << "needs root to mount a small file system";
    const QString root = disk.path() + "/native-app-bridge";
    for (const QString& folder : {root, root + "/requests", root + "/responses"}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    writeTestFile(root + "/requests/waiting.json", R"({"id":"1","action":"todo_stats"})");
    // Remounts the same tmpfs, read-only when MS_RDONLY is passed and writable with 0.
    const auto remount = [&](unsigned long readOnly) {
        return ::mount("tmpfs", QFile::encodeName(disk.path()).constData(), "tmpfs", MS_REMOUNT | readOnly,
                       "size=1048576,mode=0700")
               == 0;
    };
    ASSERT_TRUE(remount(MS_RDONLY));

    QProcessEnvironment environment;
    environment.insert("VESK_DATA_DIR", disk.path());
    auto bridge = makeBridge(environment);
    awaitResult(bridge->start());
    // Four passes, 250 ms apart, while the mount is read-only.
    for (int pass = 0; pass < 4; ++pass) {
        clock->advance(std::chrono::milliseconds(250));
        settle();
    }
    const QString log = logText(*bridge);
    // The read-only failure is logged once over the four passes, naming bridge.lock and the
    // system's error text.
    EXPECT_EQ(log.count("bridge folder cannot be written, so it is not served until it can be: " + root
                        + "/bridge.lock: Read-only file system\n"),
              1)
        << log.toStdString();
    EXPECT_FALSE(log.contains("served by another process")) << log.toStdString();

    // Once the mount is writable again, the next pass answers the request that waited.
    ASSERT_TRUE(remount(0));
    clock->advance(std::chrono::milliseconds(250));
    EXPECT_TRUE(processEventsUntil([&] { return QFile::exists(root + "/responses/waiting.json"); }))
        << logText(*bridge).toStdString();
    awaitResult(bridge->stop());
    EXPECT_EQ(state(*bridge).value("running"), false);
}

TEST_F(NativeCapabilityAppBridgeTest, OnlyOneBridgeServesAFolder)
{
    auto first = makeBridge();
    auto second = makeBridge();
    awaitResult(first->start());
    ASSERT_TRUE(processEventsUntil([&] { return !state(*first).isEmpty(); }));
    // The second bridge starts over the same data folder while the first is serving it.
    awaitResult(second->start());
    writeTestFile(first->requestsDir() + "/one.json", R"({"id":"1","action":"status"})");
    clock->advance(std::chrono::milliseconds(250));
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(first->responsesDir() + "/one.json"); }));
    settle();
    // Only the first bridge handles the request, and the log read through it holds the
    // served-by-another-process notice once, not once per pass.
    EXPECT_EQ(logText(*first).count("processRequest start one.json"), 1);
    EXPECT_EQ(logText(*first).count("bridge folder is served by another process"), 1);

    // The second takes over once the first has stopped.
    awaitResult(first->stop());
    // After the first bridge stops, two.json is answered by the second, the only one still
    // running.
    writeTestFile(first->requestsDir() + "/two.json", R"({"id":"2","action":"status"})");
    clock->advance(std::chrono::milliseconds(250));
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(first->responsesDir() + "/two.json"); }));
    awaitResult(second->stop());
}

TEST_F(NativeCapabilityAppBridgeTest, AnswersAStatusRequestAndCachesItsReport)
{
    auto bridge = makeBridge();
    awaitResult(bridge->start());
    ASSERT_TRUE(processEventsUntil([&] { return !state(*bridge).isEmpty(); }));
    // This is changed after the first report has already been cached.
    manager->report.brokerPath = "Fresh.app";
    // 10 s plus 250 ms is short of the 30 s state tick and the 60 s report refresh, so Fresh.app
    // can only come from the status request, which also stores its report in the state.
    clock->advance(std::chrono::seconds(10));
    writeTestFile(bridge->requestsDir() + "/status.json", R"({"id":"1","action":"status"})");
    clock->advance(std::chrono::milliseconds(250));
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(bridge->responsesDir() + "/status.json"); }));
    QFile file(bridge->responsesDir() + "/status.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject response = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(response.value("payload").toObject().value("brokerPath"), "Fresh.app");
    EXPECT_EQ(state(*bridge).value("capabilityReport").toObject().value("brokerPath"), "Fresh.app");
    awaitResult(bridge->stop());
}

// Mail and Messages on a machine that has neither.
class MissingProgram final : public AutomationTarget {
public:
    bool isInstalled() const override { return false; }
    int runningCount() const override { return 0; }
    std::optional<qint32> permissionStatus(bool) const override { return std::nullopt; }
    void launch() const override {}
};

TEST_F(NativeCapabilityAppBridgeTest, ServesRequestFilesWithTheRealPermissionManager)
{
    // The real manager is built from a consent ledger under the test home, a prompt that answers
    // allowed, probes that report false, missing Mail and Messages programs, denied full disk
    // access, no iCloud status and no entitlements.
    auto ledger = std::make_shared<PrivacyConsentLedger>(home.path() + "/config/vesk/privacy-consent.json");
    auto prompt = std::make_shared<vesk::testing::FakeConsentPrompt>(ConsentAnswer::allowed);
    auto authority = std::make_shared<PrivacyConsentAuthority>(ledger, prompt);
    ShellCapabilityManager::Collaborators parts;
    parts.privacy = std::make_shared<PrivacyPlatform>(
        authority, PrivacyPlatform::Probes{[] { return false; }, [] { return false; }});
    parts.mail = std::make_shared<VeskMailCapabilitySupport>(std::make_shared<MissingProgram>(), [] {});
    parts.messages = std::make_shared<VeskMessagesCapabilitySupport>(std::make_shared<MissingProgram>());
    parts.fullDiskAccessStatus = [] {
        return CapabilityStatus{CapabilityKind::fullDiskAccess, CapabilityAuthorizationState::denied, "none", {}, {}};
    };
    parts.iCloudStatus = [] { return std::optional<CapabilityStatus>(); };
    parts.applicationIsActive = [] { return true; };
    parts.activateApplication = [] {};
    parts.showPrivacyPane = [](const QString&) {};
    parts.hasEntitlement = [](const QString&) { return false; };
    parts.log = [](const QString&) {};
    auto real = std::make_shared<ShellCapabilityManager>(Bundle(home.path() + "/Apps/Vesk.app"), parts);

    QProcessEnvironment environment;
    environment.insert("VESK_DATA_DIR", data.path());
    NativeCapabilityAppBridge::Collaborators collaborators;
    collaborators.permissions = real;
    collaborators.permissionsContext = &guiContext;
    collaborators.operations = std::make_shared<NamedOperations>();
    collaborators.clock = clock;
    collaborators.ownThread = false;
    NativeCapabilityAppBridge bridge(environment, home.path(), Bundle(home.path() + "/Apps/Vesk.app"), collaborators);
    awaitResult(bridge.start());
    ASSERT_TRUE(processEventsUntil([&] { return !state(bridge).isEmpty(); }));

    const QString requests = bridge.requestsDir();
    writeTestFile(requests + "/a-status.json", R"({"id":"1","action":"status"})");
    writeTestFile(requests + "/b-ask.json", R"({"id":"2","action":"request_capability","kind":"calendar"})");
    writeTestFile(requests + "/c-bad.json", "{not json");
    writeTestFile(requests + "/d-upper.JSON", R"({"id":"4","action":"status"})");
    writeTestFile(requests + "/.e-hidden.json", R"({"id":"5","action":"status"})");
    writeTestFile(requests + "/f-gated.json", R"({"id":"6","action":"mail_list_messages"})");
    clock->advance(std::chrono::milliseconds(250));
    // f-gated.json is the one waited for because its mail action gives it priority 80, the highest
    // here, so it is answered last in the pass.
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(bridge.responsesDir() + "/f-gated.json"); }));
    settle();

    const auto response = [&](const QString& name) {
        QFile file(bridge.responsesDir() + "/" + name);
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    const CapabilityStatusReport before = awaitResult(real->statusReport());
    // The real report lists 10 capabilities.
    EXPECT_EQ(response("a-status.json").value("payload").toObject().value("capabilities").toArray().size(), 10);
    const QJsonObject asked = response("b-ask.json").value("payload").toObject();
    EXPECT_EQ(asked.value("requested"), "calendar");
    // The calendar request comes back granted because the fake prompt answers allowed, and a later
    // report agrees.
    EXPECT_EQ(CapabilityStatusReport::fromJson(asked.value("report")).status(CapabilityKind::calendar)->state,
              CapabilityAuthorizationState::granted);
    EXPECT_EQ(before.status(CapabilityKind::calendar)->state, CapabilityAuthorizationState::granted);
    EXPECT_EQ(response("c-bad.json").value("ok"), false);
    // The refusal is built from the mail status of the same report: its state, then its detail,
    // then the remediation after a space when there is one.
    EXPECT_EQ(response("f-gated.json").value("error"),
              "Mail access is not granted after Vesk.app requested it (state="
                  + rawValue(before.status(CapabilityKind::mail)->state) + "). "
                  + before.status(CapabilityKind::mail)->detail
                  + (before.status(CapabilityKind::mail)->remediation
                         ? " " + *before.status(CapabilityKind::mail)->remediation
                         : QString()));
    EXPECT_EQ(QDir(requests).entryList(QDir::Files | QDir::Hidden), (QStringList{".e-hidden.json", "d-upper.JSON"}));
    EXPECT_FALSE(QFile::exists(bridge.responsesDir() + "/d-upper.JSON"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(bridge.responsesDir() + "/a-status.json").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const QString log = logText(bridge);
    EXPECT_TRUE(log.contains("processRequest ok a-status.json action=status durationMs=0\n"));
    EXPECT_TRUE(log.contains("processRequest ok b-ask.json action=request_capability durationMs=0\n"));
    EXPECT_TRUE(log.contains("processRequest failed for c-bad.json action=unknown durationMs=0: "));
    EXPECT_TRUE(
        log.contains("processRequest failed for f-gated.json action=mail_list_messages durationMs=0: Mail access"));
    EXPECT_FALSE(log.contains("d-upper"));
    EXPECT_FALSE(log.contains("e-hidden"));
    awaitResult(bridge.stop());
}

TEST(NativeBridgeGate, RefusesWithTheKindsStateDetailAndRemediation)
{
    using State = CapabilityAuthorizationState;
    const auto refusal = [](CapabilityKind kind, QList<CapabilityStatus> capabilities) {
        const CapabilityStatusReport report{"Vesk.app", std::nullopt, capabilities};
        return vesk::testing::thrownError<PlatformError>(
            [&] { NativeCapabilityAppBridge::ensureCapabilityGranted(kind, report); });
    };
    // With no status for the kind in the report, the call throws code 74 with a message naming the
    // kind.
    const auto missing = refusal(CapabilityKind::calendar, {});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code(), 74);
    EXPECT_EQ(missing->description(), "Calendar access request did not return a capability status.");

    // Only the first status of the kind counts, so the later granted one does not lift the
    // refusal.
    const auto denied = refusal(CapabilityKind::mail, {{CapabilityKind::mail, State::denied, "Detail.", "Fix it.", {}},
                                                       {CapabilityKind::mail, State::granted, "Second.", {}, {}}});
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->code(), 75);
    EXPECT_EQ(denied->domain(), "VeskShellApp");
    EXPECT_EQ(denied->description(),
              "Mail access is not granted after Vesk.app requested it (state=denied). Detail. Fix it.");

    // With no remediation nothing follows the detail, and the state is written in its raw form,
    // not_determined.
    const auto plain
        = refusal(CapabilityKind::messages, {{CapabilityKind::messages, State::notDetermined, "D.", {}, {}}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->description(),
              "Messages access is not granted after Vesk.app requested it (state=not_determined). D.");

    // A granted status lets the call return without throwing.
    EXPECT_NO_THROW(NativeCapabilityAppBridge::ensureCapabilityGranted(
        CapabilityKind::calendar,
        CapabilityStatusReport{"x", std::nullopt, {{CapabilityKind::calendar, State::granted, "ok", {}, {}}}}));
}

} // namespace
