/*
 * Runs GlintFeedUpdater, driven by ShellAppUpdater, against a loopback HTTP server that serves a
 * signed feed and release archive, with an install root holding release 1.0.0-100 in a temporary
 * folder. The fixture's relaunch and quit hooks only record what the updater asks for, unless
 * realRelaunch starts the new release for real. Each test calls serve, then make, then runUpdate
 * or beginUpdate, and checks the lifecycle stages, the current link, the versions folder, the kept
 * download, the server's requests and the log lines. GlintUpdateEndToEnd adds a simulated runtime,
 * a real activation coordinator and the release tool; a Recorder drives the updater alone to read
 * its messages.
 */
#include "VeskShellApp/update/GlintFeedUpdater.h"
#include "VeskShellApp/update/GlintRelaunch.h"
#include "VeskShellApp/update/ShellAppUpdater.h"
#include "VeskShellCore/runtime/VeskRuntimeLocator.h"
#include "VeskShellCore/runtime/VeskShellClient.h"
#include "VeskShellCore/system/ProcessLiveness.h"
#include "VeskShellCore/system/ShellDebugLogger.h"
#include "VeskShellCore/update/AppUpdateActivationCoordinator.h"
#include "VeskShellCore/update/ReleaseArchiveSignature.h"
#include "tests/VeskShellApp/support/ReleaseFixture.h"
#include "tests/VeskShellApp/support/ScriptedGlintUpdater.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TestFiles.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesk;
using namespace vesk::testing;
using namespace std::chrono_literals;
using Stage = AppUpdateLifecycleStage;

namespace {

// The release every test updates to; serve's default archive and feed item carry the same version
// 1.2.0 and build 120.
const AppUpdateReleaseIdentity releaseT(QStringLiteral("1.2.0"), QStringLiteral("120"), QStringLiteral("stable"));

// Runs the event loop, network included, until the condition holds (or 20 s pass).
bool waitFor(const std::function<bool()>& condition)
{
    // The 50 ms timer gives processEvents something to wake for, so the condition is checked again
    // even when no other event comes; the last call lets the caller see the state at the deadline
    // too.
    const QDeadlineTimer deadline(20'000);
    while (!condition() && !deadline.hasExpired()) {
        QTimer wake;
        wake.start(50);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return condition();
}

// No title or type, unlike the parser tests' items; the length is written as a decimal number, so
// a test can announce a length other than the archive's.
QByteArray feedItem(const QByteArray& version, const QByteArray& build, const QByteArray& url, qsizetype length,
                    const QByteArray& signature)
{
    return "<item><glint:displayVersion>" + version + "</glint:displayVersion><glint:build>" + build
           + "</glint:build><enclosure url=\"" + url + "\" length=\"" + QByteArray::number(length)
           + "\" glint:ed25519=\"" + signature + "\"/></item>";
}

// Every report of an updater, for what it says.
struct Recorder final : GlintUserDriver, GlintUpdaterDelegate {
    // Counts showUpdaterError reports only; showUpdateNotFound sets lastMessage without counting.
    int errors = 0;
    QString lastMessage;
    // Called when extraction starts; UnpacksOffTheMainThread replaces it to queue a check on the
    // main loop.
    std::function<void()> extractionStarted = [] {};
    bool readyToInstall = false;
    void showUpdatePermissionRequest(std::function<void(GlintUpdatePermissionResponse)>) override {}
    void showUserInitiatedUpdateCheck(GlintCallback) override {}
    void showUpdateFound(GlintAppcastItem, GlintUpdateState, GlintChoiceReply reply) override
    {
        // Answers install at once, so a check that finds a release goes on to download with no one
        // to ask.
        reply(GlintUserUpdateChoice::install);
    }
    void showUpdateReleaseNotes(QUrl) override {}
    void showUpdateReleaseNotesFailedToDownload(GlintError) override {}
    void showUpdateNotFound(GlintError error, GlintCallback) override { lastMessage = error.message; }
    void showUpdaterError(GlintError error, GlintCallback) override
    {
        ++errors;
        lastMessage = error.message;
    }
    void showDownloadInitiated(GlintCallback) override {}
    void showDownloadDidReceiveExpectedContentLength(quint64) override {}
    void showDownloadDidReceiveData(quint64) override {}
    void showDownloadDidStartExtractingUpdate() override { extractionStarted(); }
    void showExtractionReceivedProgress(double) override {}
    // Notes the report without replying, so the updater waits there.
    void showReadyToInstallAndRelaunch(GlintChoiceReply) override { readyToInstall = true; }
    void showInstallingUpdate(bool, GlintCallback) override {}
    void showUpdateInstalledAndRelaunched(bool, GlintCallback) override {}
    void dismissUpdateInstallation() override {}
    void showUpdateInFocus() override {}
    // Never postpones a relaunch.
    bool shouldPostponeRelaunchForUpdate(GlintAppcastItem, GlintCallback) override { return false; }
};

// The driver over our own updater, an install root in a temporary folder and a loopback
// release server.
class GlintFeedUpdaterTest : public ::testing::Test {
protected:
    // The order of these members matters: root is built from folder and running from root.
    QTemporaryDir folder;
    QString root = folder.filePath("vesk");
    // Installs release 1.0.0-100 under root and holds the path of its bundle, the one the updater
    // is told it runs from.
    QString running = installRelease(root, "1.0.0-100", "1.0.0", "100");
    // Lives in the support folder that the end-to-end tests also point the runtime and its log at.
    QString settings = folder.filePath("support/glint-updater.json");
    // Fresh keys for each test: serve signs with the private key and make hands the public key to
    // the updater.
    ReleaseArchiveSignature::KeyPair keys = ReleaseArchiveSignature::generateKeyPair();
    vesk::testing::LoopbackHttpServer server;
    // One clock for the coordinator, the driver and the updater, so advancing it moves all their
    // schedules together.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ScriptedActivationCoordinator> coordinator = std::make_shared<ScriptedActivationCoordinator>();
    // Every log line the driver writes; tests read the last one for its errorClass.
    QStringList lines;
    // The executable and arguments of each relaunch the updater asks for.
    QList<QPair<QString, QStringList>> launches;
    bool launchSucceeds = true;
    // Starts the new release for real, waiting for its word, instead of answering launchSucceeds.
    bool realRelaunch = false;
    // What ends the last hand-over on this process's side once its event loop has ended.
    std::optional<GlintRelaunch::HandOver> lastHandOver;
    // Times the updater called quit; only counted, so the process goes on running.
    int quits = 0;
    // Where the updater keeps the activation record with a new release; empty: nowhere.
    QString recordPath;
    // Set by makeUpdater whenever the driver builds an updater; not an owner.
    GlintFeedUpdater* updater = nullptr;
    // The driver's coordinator, when not the scripted one.
    std::shared_ptr<AppUpdateActivationCoordinating> activationCoordinator;
    std::unique_ptr<ShellAppUpdater> driver;
    // Listing of root taken at the end of make; tests compare with it when an update must leave
    // the install as it was.
    QStringList rootBefore;

    void SetUp() override
    {
        // The scripted coordinator reads the same clock as everything else.
        coordinator->clock = clock;
        // Automatic checks off, so no permission request or scheduled check runs unless a test
        // removes this file.
        writeTestFile(settings, R"({"automaticChecks":false})");
    }
    // A hand-over a test left under way ends with it, its release with it.
    void TearDown() override { GlintRelaunch::finishHandOver(0ms); }

    // The archive sits on the same loopback server as the feed, plain http that isAllowedURL
    // accepts for a numeric loopback host.
    QByteArray archiveURL() const { return server.baseUrl().toString().toUtf8() + "/Vesk-1.2.0.tar.gz"; }

    // Serves a feed with one release and its archive, signed unless told otherwise.
    void serve(const QByteArray& archive, std::optional<QByteArray> signature = std::nullopt,
               std::optional<qsizetype> announcedLength = std::nullopt, const QByteArray& build = "120")
    {
        // Signs the archive with the fixture's key only when no signature is given; one that is
        // given, even an empty QByteArray, is served as it stands.
        const QByteArray sig = signature.value_or(ReleaseArchiveSignature::sign(keys.privateKey, archive).toBase64());
        // The announced length defaults to the archive's true size.
        const QByteArray feed = R"(<?xml version="1.0"?><rss version="2.0" xmlns:glint="urn:vesk:glint"><channel>)"
                                + feedItem("1.2.0", build, archiveURL(), announcedLength.value_or(archive.size()), sig)
                                + "</channel></rss>";
        server.route("/appcast.xml", {200, "OK", feed, "application/rss+xml"});
        server.route("/Vesk-1.2.0.tar.gz", {200, "OK", archive, "application/gzip"});
    }

    void make()
    {
        ShellAppUpdater::Environment environment;
        environment.infoDictionary = QVariantMap{
            {"GlintFeedURL", server.baseUrl().toString() + "/appcast.xml"},
            {"GlintPublicEDKey", QString::fromLatin1(keys.publicKey.toBase64())},
            {"CFBundleShortVersionString", "1.0.0"},
            {"CFBundleVersion", "100"},
            {"VeskReleaseChannel", "stable"},
        };
        // The driver calls this later to build the updater, so running, recordPath and the hooks
        // are read then, not when make runs.
        environment.makeUpdater
            = [this, info = *environment.infoDictionary](GlintUserDriver& userDriver, GlintUpdaterDelegate& delegate) {
                  GlintFeedUpdater::Options options;
                  options.info = info;
                  options.bundlePath = running;
                  options.settingsPath = settings;
                  options.activationRecordPath = recordPath;
                  options.clock = clock;
                  // Records the launch and its hand-over; with realRelaunch it starts the new
                  // release through GlintRelaunch and lets it confirm, else it reports
                  // launchSucceeds at once.
                  options.relaunch = [this](const QString& executable, const QStringList& arguments,
                                            GlintRelaunch::HandOver handOver, std::function<void(bool)> done) {
                      launches.append({executable, arguments});
                      lastHandOver = handOver;
                      if (realRelaunch)
                          GlintRelaunch::start(executable, arguments, GlintRelaunch::confirmationBound, updater,
                                               std::move(handOver), std::move(done));
                      else
                          done(launchSucceeds);
                  };
                  options.quit = [this] { ++quits; };
                  // The relaunch arguments carry this process ID, as runUpdateToTheEnd checks.
                  options.processID = QCoreApplication::applicationPid();
                  auto made = std::make_unique<GlintFeedUpdater>(options, userDriver, delegate);
                  updater = made.get();
                  return made;
              };
        environment.clock = clock;
        environment.log = [this](const QString& line) { lines.append(line); };
        environment.openURL = [](const QUrl&) {};
        environment.bringToFront = [] {};
        // The scripted coordinator unless a test set activationCoordinator before calling make.
        driver = std::make_unique<ShellAppUpdater>(
            VeskServiceTransactionGate(),
            activationCoordinator ? activationCoordinator
                                  : std::shared_ptr<AppUpdateActivationCoordinating>(coordinator),
            [] { return std::optional<bool>(true); }, environment);
        rootBefore = treeListing(root);
    }

    bool settled() const
    {
        const Stage stage = driver->lifecycle().stage;
        // A successful update stops at startingAssistant, since quit here only counts and nothing
        // ends the process; failed and idle are ends too.
        return stage == Stage::failed || stage == Stage::idle || (stage == Stage::startingAssistant && quits > 0);
    }

    // Begins the update to T and waits until it has ended one way or another.
    void runUpdate()
    {
        driver->beginUpdate(releaseT);
        // Checking is excluded because idle counts as settled: without it the wait could pass
        // before the check has begun.
        ASSERT_TRUE(waitFor([&] { return driver->lifecycle().stage != Stage::checking && settled(); }));
        // Keeps the loop turning with a condition that never holds, so reports queued after the
        // settled stage are handled before the test's checks.
        processEventsUntil([] { return false; });
    }

    // Runs the update of T through every stage, to the new release started and current.
    void runUpdateToTheEnd()
    {
        QList<Stage> stages;
        // Appends a stage only when it differs from the last, so repeated reports of one stage
        // count once.
        QObject::connect(driver.get(), &ShellAppUpdating::lifecycleChanged, driver.get(), [&] {
            if (stages.isEmpty() || stages.last() != driver->lifecycle().stage)
                stages.append(driver->lifecycle().stage);
        });
        runUpdate();
        EXPECT_EQ(stages, (QList<Stage>{Stage::checking, Stage::available, Stage::downloading, Stage::preparing,
                                        Stage::stoppingAssistant, Stage::installing, Stage::startingAssistant}));
        EXPECT_EQ(QFile::symLinkTarget(root + "/current"), root + "/versions/1.2.0-120");
        ASSERT_EQ(launches.size(), 1);
        // The new release's own program, inside its version folder, not the one current points at.
        EXPECT_EQ(launches[0].first, root + "/versions/1.2.0-120/Vesk.app/Contents/MacOS/VeskShellApp");
        EXPECT_EQ(launches[0].second,
                  (QStringList{"--relaunch-after-pid", QString::number(QCoreApplication::applicationPid())}));
        EXPECT_EQ(quits, 1);
    }

    // Our updater alone, without the driver, reporting to a Recorder.
    GlintFeedUpdater::Options ownOptions() const
    {
        // No channel, relaunch, quit, processID or record path: tests using these options stop at
        // ready-to-install or at an error.
        GlintFeedUpdater::Options options;
        options.info = QVariantMap{{"GlintFeedURL", server.baseUrl().toString() + "/appcast.xml"},
                                   {"GlintPublicEDKey", QString::fromLatin1(keys.publicKey.toBase64())},
                                   {"CFBundleShortVersionString", "1.0.0"},
                                   {"CFBundleVersion", "100"}};
        options.bundlePath = running;
        options.settingsPath = settings;
        options.clock = clock;
        return options;
    }

    QStringList leftovers() const
    {
        // Entries of root whose name contains a dot; current and versions have none, so what
        // remains is what an update left behind, such as the folder of the kept download.
        return QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).filter(".");
    }
};

} // namespace

TEST_F(GlintFeedUpdaterTest, InstallsTheNewReleaseAndStartsIt)
{
    serve(makeTar(bundleEntries("1.2.0", "120")));
    make();
    // Configured from the feed address and public key in the info dictionary.
    ASSERT_TRUE(driver->isConfigured());
    runUpdateToTheEnd();
    EXPECT_EQ(quits, 1);
    // The scripted coordinator stored its record in the hand-over phase before the relaunch.
    EXPECT_EQ(coordinator->stored->phase, AppUpdateActivationPhase::glintHandoff);
    EXPECT_TRUE(lines.contains("shell-updater event=app-update.glint-handoff targetVersion=1.2.0 targetBuild=120 "
                               "channel=stable"));
    EXPECT_EQ(QDir(root + "/versions").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"1.0.0-100", "1.2.0-120"}));
    EXPECT_EQ(leftovers().size(), 1) << "the verified download, until the new release is confirmed";
    ASSERT_TRUE(lastHandOver.has_value());
    // Committing the hand-over removes the kept download.
    lastHandOver->commit();
    EXPECT_TRUE(leftovers().isEmpty());
}

// The new release said it was up and then did not run sound: once this process has ended, the
// hand-over is undone and the release that comes back, a process of its own, installs again
// from the download the first one verified and kept, once its signature holds for the release
// found. A file of that length that is not the release is downloaded afresh.
TEST_F(GlintFeedUpdaterTest, InstallsAgainFromTheDownloadAnEarlierRunKept)
{
    const QByteArray archive = makeTar(bundleEntries("1.2.0", "120"));
    const struct {
        const char* name;
        bool imitated;
    } cases[] = {{"the download kept", false}, {"a file of its length that is not the release", true}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        serve(archive);
        make();
        runUpdateToTheEnd();
        ASSERT_TRUE(lastHandOver.has_value());
        // Ending the driver stands for this process's event loop ending before the hand-over is
        // undone.
        driver.reset();
        // Undoing links current back to the old release and keeps the verified download, as the
        // next two checks require.
        lastHandOver->undo();
        ASSERT_EQ(QFile::symLinkTarget(root + "/current"), root + "/versions/1.0.0-100");
        ASSERT_EQ(leftovers().size(), 1);
        const QString kept = root + u'/' + leftovers().first() + "/release.tar.gz";
        // Flips one bit of the middle byte, keeping the length, so only the signature can tell the
        // file from the release.
        if (entry.imitated) {
            QFile file(kept);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.seek(archive.size() / 2);
            file.write(QByteArray(1, char(archive.at(archive.size() / 2) ^ 0x01)));
        }

        // The release that comes back.
        launches.clear();
        quits = 0;
        // Counts the archive requests the server has seen so far.
        const auto fetched = [&] {
            return std::count_if(server.requests().cbegin(), server.requests().cend(),
                                 [](const auto& request) { return request.target == "/Vesk-1.2.0.tar.gz"; });
        };
        const auto fetchedBefore = fetched();
        make();
        runUpdate();
        EXPECT_EQ(QFile::symLinkTarget(root + "/current"), root + "/versions/1.2.0-120");
        EXPECT_EQ(launches.size(), 1);
        EXPECT_EQ(quits, 1);
        // The kept download is reused without a fetch; the altered one is fetched once afresh.
        EXPECT_EQ(fetched() - fetchedBefore, entry.imitated ? 1 : 0);
        EXPECT_EQ(leftovers().size(), 1) << leftovers().join(' ').toStdString();
        lastHandOver->commit();
        EXPECT_TRUE(leftovers().isEmpty());
        // Back to the release this test starts from.
        driver.reset();
        // Rolls 1.2.0-120 back so the next case starts from 1.0.0-100 again.
        GlintInstallRoot(root).rollBack("1.2.0-120", {});
        launches.clear();
        quits = 0;
    }
}

// The whole road with real runtime commands: the simulated runtime of the bundle runs the
// assistant, the coordinator stops it and keeps its record in a temporary folder, and the
// release is signed by the release tool.
class GlintUpdateEndToEnd : public GlintFeedUpdaterTest {
protected:
    // The release tool from the build tree, used to make a key and sign the archive.
    QString tool = QStringLiteral(VESK_BINARY_DIR "/tools/vesk-update-tool/vesk-update-tool");
    // Both variables point into the temporary folder's support directory, where the settings file
    // also lives.
    vesk::testing::ScopedVariable supportFolder{"VESK_RUNTIME_SIM_SUPPORT_DIR", folder.filePath("support").toUtf8()};
    vesk::testing::ScopedVariable logFolder{"VESK_APP_SUPPORT_DIR", folder.filePath("support").toUtf8()};
    VeskRuntimeDescriptor runtime;

    void SetUp() override
    {
        GlintFeedUpdaterTest::SetUp();
        QProcessEnvironment environment;
        environment.insert("VESK_RUNTIME_MANIFEST", VESK_SIMULATED_RUNTIME_MANIFEST);
        // Resolves the simulated runtime the bundle's client talks to.
        runtime = VeskRuntimeLocator(std::make_shared<FileAccess>(), environment, folder.path()).resolve(false);
    }
    void TearDown() override
    {
        GlintFeedUpdaterTest::TearDown();
        // Stops the assistant a test started, once any hand-over is finished, and waits for the
        // debug log to be written.
        awaitResult(client().stopService());
        ShellDebugLogger::waitUntilWritten();
    }

    VeskShellClient client() const
    {
        // The identity of the running release, 1.0.0 build 100 on stable.
        const QVariantMap info{
            {"CFBundleShortVersionString", "1.0.0"}, {"CFBundleVersion", "100"}, {"VeskReleaseChannel", "stable"}};
        return VeskShellClient(runtime, [info] { return info; });
    }

    QByteArray runTool(const QStringList& arguments) const
    {
        QProcess process;
        // Waits up to 30 s; a non-zero exit fails the test and shows the tool's error output.
        process.start(tool, arguments);
        process.waitForFinished(30'000);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput().trimmed();
    }
};

TEST_F(GlintUpdateEndToEnd, TheUserBeginsAnUpdateAndTheNewReleaseIsStartedWithTheAssistantStopped)
{
    // keygen writes the private key to a file and prints the public key, trimmed by runTool.
    const QByteArray publicKey = runTool({"keygen", folder.filePath("release.key")});
    // The updater is given the tool's key, so the signature the tool makes below must verify
    // against it.
    keys.publicKey = *ReleaseArchiveSignature::decodeStrictBase64(publicKey, ReleaseArchiveSignature::keyLength);
    const QString archive = writeTestFile(folder.filePath("Vesk-1.2.0.tar.gz"), makeTar(bundleEntries("1.2.0", "120")));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    serve(file.readAll(), runTool({"sign", folder.filePath("release.key"), archive}));

    // The assistant must be running so the update has something to stop.
    const PackagedServiceStatus running = awaitResult(client().activateService(true));
    ASSERT_TRUE(running.running);
    // 0 if the runtime reports no process ID.
    const qint64 assistant = running.daemonRuntime->pid.value_or(0);
    // A real coordinator keeping its record in the temporary folder's home directory.
    activationCoordinator = std::make_shared<AppUpdateActivationCoordinator>(
        AppUpdateReleaseIdentity("1.0.0", "100", "stable"), true,
        std::make_shared<AppUpdateActivationRecordStore>(folder.filePath("home/update-activation.json")),
        AppUpdateActivationService(client()), AppUpdateActivationCoordinatorOptions(100, 100, 20ms, {0s}));
    make();
    runUpdateToTheEnd();
    const std::optional<AppUpdateActivationRecord> record = activationCoordinator->pendingRecord();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->phase, AppUpdateActivationPhase::glintHandoff);
    EXPECT_EQ(record->targetIdentity(), releaseT);
    EXPECT_TRUE(record->assistantWasRunning);
    // The assistant running before the update was stopped, and the record notes it had been
    // running.
    EXPECT_FALSE(processIsAlive(assistant));
    EXPECT_EQ(quits, 1);
}

// A release whose program ends at once: the old process stays, links the old release back,
// removes the new one and restarts the assistant it stopped, reporting the installation as not
// activated; a retry installs from the verified download and fails the same way, leaving
// nothing behind.
TEST_F(GlintUpdateEndToEnd, AReleaseThatEndsAtStartIsRolledBackAndTheAssistantRestarted)
{
    serve(makeTar(bundleEntries("1.2.0", "120")));
    // The bundle's program is started for real and ends without confirming.
    realRelaunch = true;
    const PackagedServiceStatus running = awaitResult(client().activateService(true));
    ASSERT_TRUE(running.running);
    activationCoordinator = std::make_shared<AppUpdateActivationCoordinator>(
        AppUpdateReleaseIdentity("1.0.0", "100", "stable"), true,
        std::make_shared<AppUpdateActivationRecordStore>(folder.filePath("home/update-activation.json")),
        AppUpdateActivationService(client()), AppUpdateActivationCoordinatorOptions(100, 100, 20ms, {0s}));
    make();
    // The first attempt begins the update; the second retries the one that failed.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        if (attempt == 1)
            driver->beginUpdate(releaseT);
        else
            driver->retry();
        ASSERT_TRUE(waitFor([&] {
            // Waits for this attempt's launch and for the log to end on its error class.
            return launches.size() == attempt && lines.last().endsWith("errorClass=install_not_activated");
        })) << lines.join('\n').toStdString();
        EXPECT_EQ(driver->lifecycle().stage, Stage::failed);
        EXPECT_EQ(driver->lifecycle().failureStage, AppUpdateFailureStage::installing);
        EXPECT_TRUE(driver->lifecycle().canRetry);
        EXPECT_EQ(quits, 0);
        EXPECT_EQ(QFile::symLinkTarget(root + "/current"), root + "/versions/1.0.0-100");
        EXPECT_EQ(QDir(root + "/versions").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"1.0.0-100"});
        // After each failure the record is gone and the assistant runs again.
        EXPECT_FALSE(activationCoordinator->pendingRecord().has_value());
        EXPECT_TRUE(awaitResult(client().serviceStatus()).running);
    }
    // The archive was fetched once.
    qsizetype archiveRequests = 0;
    for (const auto& request : server.requests())
        archiveRequests += request.target == "/Vesk-1.2.0.tar.gz" ? 1 : 0;
    // Two launches yet one fetch: the retry installed from the kept download.
    EXPECT_EQ(archiveRequests, 1);
}

// A release that says it is up, then settles its update (its launch drops the activation
// record) and crashes before it has run sound: once this process has quit, the hand-over is
// undone. "current" names the old release again, the new one's folder is gone, the record is
// back as it was, and the old release, started afresh, restores the assistant and reports the
// installation as not activated.
TEST_F(GlintUpdateEndToEnd, AReleaseThatSaysItIsUpAndThenCrashesIsRolledBackAndTheUserTold)
{
    recordPath = folder.filePath("home/update-activation.json");
    QList<TarEntry> entries = bundleEntries("1.2.0", "120");
    for (TarEntry& entry : entries) {
        // The program writes its confirmation on the descriptor it is given, waits for one byte
        // back, deletes the record file and then kills itself with SIGSEGV.
        if (entry.path.endsWith("MacOS/VeskShellApp"))
            entry.contents = "#!/bin/bash\nprintf u >&\"$VESK_RELAUNCH_CONFIRM_FD\"\n"
                             "read -r -n 1 -u \"$VESK_RELAUNCH_CONFIRM_FD\" word\n"
                             "rm -f \"" + recordPath.toUtf8() + "\"\nkill -SEGV $$\n";
    }
    serve(makeTar(entries));
    realRelaunch = true;
    ASSERT_TRUE(awaitResult(client().activateService(true)).running);
    const auto makeCoordinator = [&] {
        return std::make_shared<AppUpdateActivationCoordinator>(
            AppUpdateReleaseIdentity("1.0.0", "100", "stable"), true,
            std::make_shared<AppUpdateActivationRecordStore>(recordPath), AppUpdateActivationService(client()),
            AppUpdateActivationCoordinatorOptions(100, 100, 20ms, {0s}));
    };
    activationCoordinator = makeCoordinator();
    make();
    driver->beginUpdate(releaseT);
    // quit is called only once the new release has confirmed.
    ASSERT_TRUE(waitFor([&] { return quits == 1; })) << lines.join('\n').toStdString();
    EXPECT_EQ(QFile::symLinkTarget(root + "/current"), root + "/versions/1.2.0-120");

    // This process's event loop has ended.
    driver.reset();
    // The crash after confirming makes the end of the hand-over an undo.
    EXPECT_EQ(GlintRelaunch::finishHandOver(), GlintRelaunch::Ending::undone);
    EXPECT_EQ(QFile::symLinkTarget(root + "/current"), root + "/versions/1.0.0-100");
    EXPECT_EQ(QDir(root + "/versions").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"1.0.0-100"});
    const std::optional<AppUpdateActivationRecord> record = activationCoordinator->pendingRecord();
    ASSERT_TRUE(record.has_value());
    // The record is back in the hand-over phase though the new release deleted it.
    EXPECT_EQ(record->phase, AppUpdateActivationPhase::glintHandoff);

    // The old release, started afresh: its launch recovery and what its window then says.
    activationCoordinator = makeCoordinator();
    lines.clear();
    make();
    // Recovery finds the hand-over that did not hold and the driver shows it as an installation
    // failure.
    driver->showPostLaunchOutcome(awaitResult(activationCoordinator->recoverAfterLaunch(std::nullopt)));
    EXPECT_EQ(driver->lifecycle().stage, Stage::failed);
    EXPECT_EQ(driver->lifecycle().failureStage, AppUpdateFailureStage::installing);
    EXPECT_TRUE(lines.last().endsWith("errorClass=install_not_activated")) << lines.join('\n').toStdString();
    EXPECT_FALSE(activationCoordinator->pendingRecord().has_value());
    EXPECT_TRUE(awaitResult(client().serviceStatus()).running);
}

TEST_F(GlintFeedUpdaterTest, HandsOverOnlyOnceTheNewReleaseSaysItRuns)
{
    QList<TarEntry> entries = bundleEntries("1.2.0", "120");
    for (TarEntry& entry : entries) {
        // Writes the confirmation and exits without waiting for an answer.
        if (entry.path.endsWith("MacOS/VeskShellApp"))
            entry.contents = "#!/bin/bash\nprintf u >&\"$VESK_RELAUNCH_CONFIRM_FD\"\n";
    }
    serve(makeTar(entries));
    realRelaunch = true;
    make();
    driver->beginUpdate(releaseT);
    ASSERT_TRUE(waitFor([&] { return quits == 1; }));
    EXPECT_EQ(QFile::symLinkTarget(root + "/current"), root + "/versions/1.2.0-120");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(root + "/versions/1.2.0-120").constData(), &info), 0);
    // Only the permission bits: the installed version folder is 0755.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

// The install root on a disk too small for what the release unpacks to.
TEST_F(GlintFeedUpdaterTest, AFullDiskFailsTheUpdateAndLeavesNothingBehind)
{
    // A file system of 1 MiB, holding a fresh install root.
    const vesk::testing::SmallFileSystem disk(1024 * 1024);
    ASSERT_TRUE(disk.mounted());
    root = disk.filePath("vesk");
    running = installRelease(root, "1.0.0-100", "1.0.0", "100");
    QList<TarEntry> entries = bundleEntries("1.2.0", "120");
    // 3 MiB of zeros, more than the disk holds once unpacked.
    entries.append(TarEntry{"Vesk.app/Contents/MacOS/library.so", QByteArray(3 * 1024 * 1024, '\0')});
    serve(makeTar(entries));
    make();
    runUpdate();
    EXPECT_EQ(driver->lifecycle().stage, Stage::failed);
    // The window shows why, in the updater's words.
    EXPECT_TRUE(driver->lifecycle().failureDetail.value_or(QString()).startsWith("The update could not be unpacked: "))
        << driver->lifecycle().failureDetail.value_or(QString()).toStdString();
    EXPECT_TRUE(launches.isEmpty());
    // The failed unpacking leaves the root exactly as make found it.
    EXPECT_EQ(treeListing(root), rootBefore);

    // A download that cannot fit is not even started.
    serve(makeTar(bundleEntries("1.2.0", "120")), std::nullopt, 2 * 1024 * 1024);
    make();
    runUpdate();
    EXPECT_EQ(driver->lifecycle().stage, Stage::failed);
    EXPECT_TRUE(driver->lifecycle().failureDetail.value_or(QString()).startsWith(
        "There is not enough free space to update Vesk: the update needs about "))
        << driver->lifecycle().failureDetail.value_or(QString()).toStdString();
    EXPECT_EQ(server.requests().last().target, "/appcast.xml");
    EXPECT_EQ(treeListing(root), rootBefore);
}

TEST_F(GlintFeedUpdaterTest, RefusesBadDownloadsAndLeavesTheInstallAlone)
{
    const QByteArray good = makeTar(bundleEntries("1.2.0", "120"));
    QByteArray flipped = good;
    // One bit of the middle byte flipped, served with the good archive's signature.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 1);
    QList<TarEntry> escaping = bundleEntries("1.2.0", "120");
    escaping.append(TarEntry{"Vesk.app/../../escaped", "x"});
    // Each link stays inside Vesk.app as text; followed, "e" is the folder holding it.
    QList<TarEntry> linkChain = bundleEntries("1.2.0", "120");
    // From MacOS, d resolves to Vesk.app, and f, through e, to escaped beside the folder holding
    // Vesk.app, outside the bundle.
    linkChain.append({"Vesk.app/Contents/MacOS/d", {}, 0120000, 0777, "../.."});
    linkChain.append({"Vesk.app/Contents/MacOS/e", {}, 0120000, 0777, "d/.."});
    linkChain.append({"Vesk.app/Contents/MacOS/f", {}, 0120000, 0777, "e/../escaped"});
    // A valid signature of the good archive, made with a key the updater does not know.
    const QByteArray otherKey
        = ReleaseArchiveSignature::sign(ReleaseArchiveSignature::generateKeyPair().privateKey, good).toBase64();
    const QByteArray goodSignature = ReleaseArchiveSignature::sign(keys.privateKey, good).toBase64();

    // Each case breaks one thing: the bytes, the signature, the announced length, entries or links
    // leaving the bundle, or a bundle whose Info.plist says build 119 while the feed says 120.
    const struct {
        const char* name;
        QByteArray archive;
        std::optional<QByteArray> signature;
        std::optional<qsizetype> length;
    } cases[] = {
        {"one byte flipped", flipped, goodSignature, std::nullopt},
        {"no signature", good, QByteArray(), std::nullopt},
        {"another key", good, otherKey, std::nullopt},
        {"announced longer", good, std::nullopt, good.size() + 10},
        {"announced shorter", good, std::nullopt, good.size() - 10},
        {"an entry escaping", makeTar(escaping), std::nullopt, std::nullopt},
        {"a chain of links out", makeTar(linkChain), std::nullopt, std::nullopt},
        {"mismatching Info.plist", makeTar(bundleEntries("1.2.0", "119")), std::nullopt, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        serve(entry.archive, entry.signature, entry.length);
        make();
        runUpdate();
        EXPECT_EQ(driver->lifecycle().stage, Stage::failed);
        EXPECT_TRUE(driver->lifecycle().canRetry);
        // Every case fails the same way, retryably, with the same error class.
        EXPECT_TRUE(lines.last().endsWith("errorClass=glint_operation_failed")) << lines.last().toStdString();
        EXPECT_EQ(treeListing(root), rootBefore);
        EXPECT_TRUE(launches.isEmpty());
        // No case wrote outside the bundle into the temporary folder.
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("escaped")));
    }
}

TEST_F(GlintFeedUpdaterTest, FindsNothingInEqualOrOlderBuilds)
{
    // Build 100 equals the running build; 99 is older.
    for (const QByteArray& build : {QByteArray("100"), QByteArray("99")}) {
        SCOPED_TRACE(build.toStdString());
        serve(makeTar(bundleEntries("1.2.0", build)), std::nullopt, std::nullopt, build);
        make();
        runUpdate();
        EXPECT_EQ(driver->lifecycle(), AppUpdateLifecycle::idle);
        EXPECT_EQ(treeListing(root), rootBefore);
    }
    // Only the feed was fetched: no archive is asked for a release that is not newer.
    for (const auto& request : server.requests())
        EXPECT_EQ(request.target, "/appcast.xml");
}

TEST_F(GlintFeedUpdaterTest, AFailedRelaunchLinksTheOldReleaseBack)
{
    serve(makeTar(bundleEntries("1.2.0", "120")));
    // The relaunch hook reports failure, so the new release never takes over.
    launchSucceeds = false;
    make();
    runUpdate();
    EXPECT_EQ(launches.size(), 1);
    EXPECT_EQ(driver->lifecycle().stage, Stage::failed);
    EXPECT_EQ(driver->lifecycle().failureStage, AppUpdateFailureStage::installing);
    EXPECT_EQ(QFile::symLinkTarget(root + "/current"), root + "/versions/1.0.0-100");
    EXPECT_EQ(quits, 0);
}

// A second release that does not start either: one verified download is kept, the newer one's;
// the first one's is not left in the root for good.
TEST_F(GlintFeedUpdaterTest, KeepsOneVerifiedDownloadWhenASecondReleaseFailsToo)
{
    serve(makeTar(bundleEntries("1.2.0", "120")));
    launchSucceeds = false;
    make();
    runUpdate();
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(leftovers().size(), 1) << "the verified download, for a retry";

    // A newer build 121, begun on the same driver.
    serve(makeTar(bundleEntries("1.2.0", "121")), std::nullopt, std::nullopt, "121");
    driver->beginUpdate(AppUpdateReleaseIdentity("1.2.0", "121", "stable"));
    ASSERT_TRUE(waitFor([&] { return launches.size() == 2 && settled(); }));
    processEventsUntil([] { return false; });
    EXPECT_EQ(QFile::symLinkTarget(root + "/current"), root + "/versions/1.0.0-100");
    // Still one leftover: the kept download of 121, not of 120 as well.
    EXPECT_EQ(leftovers().size(), 1) << leftovers().join(' ').toStdString();
}

TEST_F(GlintFeedUpdaterTest, AnUnwritableOrForeignInstallIsAnUpdaterError)
{
    serve(makeTar(bundleEntries("1.2.0", "120")));
    // The updater runs from an empty folder outside the install root.
    running = folder.filePath("build/Vesk.app");
    QDir().mkpath(running);
    make();
    runUpdate();
    EXPECT_EQ(driver->lifecycle().stage, Stage::failed);
    // Fails at checking, before any archive is asked for.
    EXPECT_EQ(driver->lifecycle().failureStage, AppUpdateFailureStage::checking);
    // Nothing was downloaded.
    for (const auto& request : server.requests())
        EXPECT_EQ(request.target, "/appcast.xml");
}

TEST_F(GlintFeedUpdaterTest, RefusesAFeedThatLeavesHttpsOrGrowsTooLarge)
{
    const struct {
        const char* name;
        vesk::testing::LoopbackHttpServer::Response response;
    } cases[] = {
        {"redirect to plain http", {302, "Found", {}, "text/plain", {{"Location", "http://example.com/appcast.xml"}}}},
        {"larger than 1 MiB", {200, "OK", QByteArray(GlintAppcast::maximumFeedSize + 1, ' '), "application/rss+xml"}},
        {"not found", {404, "Not Found", {}, "text/plain"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        server.route("/appcast.xml", entry.response);
        make();
        runUpdate();
        EXPECT_EQ(driver->lifecycle().stage, Stage::failed);
        EXPECT_EQ(treeListing(root), rootBefore);
    }
}

TEST_F(GlintFeedUpdaterTest, ACheckAfterAFailedStartIsAnErrorNeverALastingCheck)
{
    GlintFeedUpdater::Options options;
    // Plain http to a host that is not loopback, which start refuses.
    options.info = QVariantMap{{"GlintFeedURL", "http://releases.example/appcast.xml"},
                               {"GlintPublicEDKey", QString::fromLatin1(keys.publicKey.toBase64())}};
    options.settingsPath = settings;
    options.clock = clock;
    Recorder recorder;
    for (const char* key : {"GlintFeedURL", "GlintPublicEDKey"}) {
        SCOPED_TRACE(key);
        GlintFeedUpdater::Options variant = options;
        // A valid https feed, but a key with "\n=" appended, which is not strict base64.
        if (QByteArrayView(key) == "GlintPublicEDKey")
            variant.info = QVariantMap{{"GlintFeedURL", "https://releases.example/appcast.xml"},
                                       {"GlintPublicEDKey", QString::fromLatin1(keys.publicKey.toBase64()) + "\n="}};
        // Each variant is a new updater whose start throws.
        GlintFeedUpdater bad(variant, recorder, recorder);
        EXPECT_THROW(bad.start(), Error);
        EXPECT_FALSE(bad.canCheckForUpdates());
        const int before = recorder.errors;
        bad.checkForUpdates();
        // A check after the failed start reports one updater error, never a check that goes on.
        processEventsUntil([&] { return recorder.errors > before; });
        EXPECT_EQ(recorder.errors, before + 1);
    }
}

TEST_F(GlintFeedUpdaterTest, AsksOnceAndChecksEveryDayOnceAllowed)
{
    // No settings, so the updater asks for permission.
    QFile::remove(settings);
    // The served build equals the running one, so every check finds nothing.
    serve(makeTar(bundleEntries("1.0.0", "100")), std::nullopt, std::nullopt, "100");
    make();
    processEventsUntil([&] { return driver->lifecycle().stage == Stage::permission; });
    ASSERT_EQ(driver->lifecycle().stage, Stage::permission);
    driver->respondToPermission(true);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(settings).constData(), &info), 0);
    // The settings written on consent are readable by the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The first automatic check is due at once, the next a day later.
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 1 && updater->canCheckForUpdates(); }));
    // At 23 h no second check runs; at 24 h it does.
    clock->advance(23h);
    processEventsUntil([] { return false; });
    EXPECT_EQ(server.requests().size(), 1);
    clock->advance(1h);
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 2 && updater->canCheckForUpdates(); }));
    // A scheduled check that finds nothing shows nothing.
    EXPECT_EQ(driver->lifecycle(), AppUpdateLifecycle::idle);

    // The next process does not ask again.
    driver.reset();
    processEventsUntil([] { return false; });
    make();
    processEventsUntil([] { return false; });
    EXPECT_EQ(driver->lifecycle(), AppUpdateLifecycle::idle);
}

TEST_F(GlintFeedUpdaterTest, KeepsAVerifiedDownloadForALaterTry)
{
    serve(makeTar(bundleEntries("1.2.0", "120")));
    // The scripted coordinator fails preparing, after the download has been verified.
    coordinator->prepareFails = true;
    make();
    runUpdate();
    EXPECT_EQ(driver->lifecycle().failureStage, AppUpdateFailureStage::preparing);
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_EQ(QFile::symLinkTarget(root + "/current"), root + "/versions/1.0.0-100");

    // The next check finds the release downloaded (stage 1) and fetches only the feed.
    coordinator->prepareFails = false;
    const qsizetype requestsBefore = server.requests().size();
    driver->retry();
    ASSERT_TRUE(waitFor([&] { return quits == 1; }));
    // The retry asks for one more thing, the feed, and installs from the kept download.
    EXPECT_EQ(server.requests().size(), requestsBefore + 1);
    EXPECT_EQ(server.requests().last().target, "/appcast.xml");
    EXPECT_EQ(QFile::symLinkTarget(root + "/current"), root + "/versions/1.2.0-120");
    EXPECT_EQ(leftovers().size(), 1) << "the verified download, until the new release is confirmed";
}

TEST_F(GlintFeedUpdaterTest, ACancelledCheckEndsWithoutAnotherWord)
{
    serve(makeTar(bundleEntries("1.2.0", "120")));
    make();
    driver->beginUpdate(releaseT);
    // Cancelled while the check is under way.
    ASSERT_TRUE(driver->lifecycle().canCancel);
    driver->cancelUpdate();
    EXPECT_EQ(driver->lifecycle().stage, Stage::cancelled);
    // Waits until the cancelled check has ended, then checks that it reported nothing more.
    ASSERT_TRUE(waitFor([&] { return updater->canCheckForUpdates(); }));
    processEventsUntil([] { return false; });
    EXPECT_EQ(driver->lifecycle().stage, Stage::cancelled);
    EXPECT_EQ(treeListing(root), rootBefore);
}

// What the updater says when it stops, each time for what happened.
TEST_F(GlintFeedUpdaterTest, SaysWhatWentWrong)
{
    const QByteArray archive = makeTar(bundleEntries("1.2.0", "120"));
    const QByteArray feedStart = R"(<?xml version="1.0"?><rss version="2.0" xmlns:glint="urn:vesk:glint"><channel>)";
    const QByteArray signature = ReleaseArchiveSignature::sign(keys.privateKey, archive).toBase64();
    const struct {
        const char* name;
        QByteArray feed;
        vesk::testing::LoopbackHttpServer::Response archiveResponse;
        QString message;
    } cases[] = {
        {"a length past the bound",
         feedStart + feedItem("1.2.0", "120", archiveURL(), qsizetype(1) << 40, signature) + "</channel></rss>",
         {200, "OK", archive, "application/gzip"},
         "The update feed announces a download of 1099511627776 bytes, more than the 1 GiB a release of Vesk may "
         "have."},
        {"a malformed signature",
         feedStart + feedItem("1.2.0", "120", archiveURL(), archive.size(), "c2ln") + "</channel></rss>",
         {200, "OK", archive, "application/gzip"},
         "The update's signature is not a base64 Ed25519 signature."},
        {"a newer release that cannot be installed",
         feedStart + feedItem("1.2.0", "120", "http://releases.example/Vesk-1.2.0.tar.gz", archive.size(), signature)
             + "</channel></rss>",
         {200, "OK", archive, "application/gzip"},
         "The update feed names a newer release that cannot be installed: its entry lacks a version or an archive, "
         "or links to an address that is not https."},
        {"a redirect to a file",
         feedStart + feedItem("1.2.0", "120", archiveURL(), archive.size(), signature) + "</channel></rss>",
         {302, "Found", {}, "text/plain", {{"Location", "file:///etc/passwd"}}},
         "The update server redirected to an address that is not https."},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        server.route("/appcast.xml", {200, "OK", entry.feed, "application/rss+xml"});
        server.route("/Vesk-1.2.0.tar.gz", entry.archiveResponse);
        Recorder recorder;
        // The updater alone, reporting to the recorder.
        GlintFeedUpdater own(ownOptions(), recorder, recorder);
        own.start();
        own.checkForUpdates();
        ASSERT_TRUE(waitFor([&] { return recorder.errors > 0; }));
        EXPECT_EQ(recorder.lastMessage, entry.message);
    }
    // The bound is never fetched past: only the redirect's archive was asked for.
    qsizetype archiveRequests = 0;
    for (const auto& request : server.requests())
        archiveRequests += request.target == "/Vesk-1.2.0.tar.gz" ? 1 : 0;
    EXPECT_EQ(archiveRequests, 1);
}

// Unpacking takes a while for a real release: the main thread's loop, which draws the window
// and its progress, goes on turning meanwhile.
TEST_F(GlintFeedUpdaterTest, UnpacksOffTheMainThread)
{
    // Enough files that the unpacking lasts well past the main thread's next turn: one that
    // ended before the updater took up its result would be taken up at once, and the turn
    // would come only after.
    QList<TarEntry> entries = bundleEntries("1.2.0", "120");
    // 400 files of 1 KiB make the unpacking outlast a turn of the main loop.
    for (int index = 0; index < 400; ++index)
        entries.append({QStringLiteral("Vesk.app/Contents/Resources/part-%1").arg(index), QByteArray(1024, 'x')});
    serve(makeTar(entries));
    Recorder recorder;
    std::optional<bool> loopTurnedWhileUnpacking;
    // On extraction start, queues a call on the main loop; if it runs before readyToInstall, the
    // loop turned while unpacking went on.
    recorder.extractionStarted = [&] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { loopTurnedWhileUnpacking = !recorder.readyToInstall; },
            Qt::QueuedConnection);
    };
    GlintFeedUpdater own(ownOptions(), recorder, recorder);
    own.start();
    own.checkForUpdates();
    ASSERT_TRUE(waitFor([&] { return recorder.readyToInstall && loopTurnedWhileUnpacking.has_value(); }));
    // The queued call ran, and ran before the updater reported ready to install.
    EXPECT_EQ(loopTurnedWhileUnpacking, std::optional<bool>(true));
}
