// The built application as a user starts it: under the tests' X server, with every folder it
// writes in a temporary place and no assistant started.

#include "VeskShellApp/update/GlintRelaunch.h"
#include "VeskShellCore/auth/KeychainStore.h"
#include "VeskShellCore/auth/VeskAuthRecoveryStore.h"
#include "VeskShellCore/auth/VeskAuthSessionStore.h"
#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/platform/AtspiAccessibility.h"
#include "VeskShellCore/runtime/records/PackagedServiceStatus.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedVariable.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRectF>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vesk {
namespace {

using vesk::testing::LoopbackHttpServer;

const QString bundle = QStringLiteral(VESK_BINARY_DIR "/Vesk.app");
const QString program = bundle + QStringLiteral("/Contents/MacOS/VeskShellApp");
const QString runtimeProgram = bundle + QStringLiteral("/Contents/Resources/vesk-runtime/bin/vesk-daemon");
const QString installScript = QStringLiteral(VESK_TEST_DATA_DIR "/../../scripts/install-desktop-entry.sh");
// Generous: under the sanitizers on a busy machine a launch has once taken more than half a minute.
constexpr int launchTimeoutMs = 60'000;

class ShellApplicationProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the tests' X server (scripts/test-session.sh)";
        environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                                 "VESK_APP_SUPPORT_DIR", "VESK_RUNTIME_SIM_SUPPORT_DIR", "HOME"}) {
            const QString folder = root.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            environment.insert(QString::fromLatin1(name), folder);
        }
        environment.insert(QStringLiteral("VESK_AUTH_BASE_URL"), service.baseUrl().toString());
        // The runtime answers a command slowly while the test holds it (holdRuntime).
        runtimeEnvironment = environment;
        QDir().mkpath(holds);
        environment.insert(QStringLiteral("VESK_RUNTIME_SIM_HOLD_DIR"), holds);
        // The application's accessibility tree is how a test finds where a button lies.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }

    void TearDown() override
    {
        for (QProcess* process : launched) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(10'000))
                    process->kill();
                process->waitForFinished();
            }
            delete process;
        }
    }

    QProcess* start(const QStringList& arguments, const QString& executable = program)
    {
        auto* process = new QProcess;
        launched.append(process);
        process->setProcessEnvironment(environment);
        process->start(executable, arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    // Runs a desktop tool in the test's environment; its standard output.
    QString run(const QString& tool, const QStringList& arguments, int* status = nullptr) const
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(tool, arguments);
        process.waitForFinished(launchTimeoutMs);
        if (status)
            *status = process.exitCode();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // The ids of the mapped windows of `owner` titled exactly "Vesk", once there are `count`.
    // Other tests share the display and start the same application, hence the process id.
    QStringList waitForWindows(const QProcess* owner, int count = 1) const
    {
        QStringList windows;
        const QString pid = QString::number(owner->processId());
        [[maybe_unused]] const bool found = QTest::qWaitFor(
            [&] {
                windows = run(QStringLiteral("xdotool"),
                              {"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Vesk$"})
                              .split(u'\n', Qt::SkipEmptyParts);
                return windows.size() >= count;
            },
            launchTimeoutMs);
        return windows;
    }

    // A real left click on the middle of the button titled `title` in one of `owner`'s windows,
    // found through the accessibility tree the application shows every user of assistive
    // technology; false when no such button shows.
    bool clickButton(const QProcess* owner, const QString& title) const
    {
        AtspiAccessibility accessibility([] { return true; });
        std::optional<QPoint> middle;
        [[maybe_unused]] const bool found = QTest::qWaitFor(
            [&] {
                const AccessibilityElement application = accessibility.applicationElement(qint32(owner->processId()));
                for (const AccessibilityElement& window : elements(accessibility, application, "AXVisibleChildren")) {
                    if ((middle = buttonMiddle(accessibility, window, title)))
                        return true;
                }
                return false;
            },
            launchTimeoutMs);
        if (!middle)
            return false;
        run(QStringLiteral("xdotool"),
            {"mousemove", QString::number(middle->x()), QString::number(middle->y()), "click", "1"});
        return true;
    }

    // Whether one of `owner`'s windows shows `shown` as the whole text of an element, as a
    // screen reader would read it.
    bool showsText(const QProcess* owner, const QString& shown) const
    {
        AtspiAccessibility accessibility([] { return true; });
        const std::function<bool(const AccessibilityElement&)> holds = [&](const AccessibilityElement& element) {
            if (text(accessibility, element, "AXTitle") == shown || text(accessibility, element, "AXValue") == shown)
                return true;
            for (const AccessibilityElement& child : elements(accessibility, element, "AXChildren")) {
                if (holds(child))
                    return true;
            }
            return false;
        };
        return QTest::qWaitFor(
            [&] {
                const AccessibilityElement application = accessibility.applicationElement(qint32(owner->processId()));
                for (const AccessibilityElement& window : elements(accessibility, application, "AXVisibleChildren")) {
                    if (holds(window))
                        return true;
                }
                return false;
            },
            launchTimeoutMs);
    }

    static QList<AccessibilityElement> elements(AccessibilityService& accessibility,
                                                const AccessibilityElement& element, const char* attribute)
    {
        QList<AccessibilityElement> found;
        const std::optional<AccessibilityValue> value
            = accessibility.attribute(element, QString::fromLatin1(attribute));
        if (const auto* list = value ? std::get_if<AccessibilityValue::ElementList>(&value->value) : nullptr) {
            for (const std::optional<AccessibilityElement>& entry : *list) {
                if (entry)
                    found.append(*entry);
            }
        }
        return found;
    }

    static QString text(AccessibilityService& accessibility, const AccessibilityElement& element, const char* attribute)
    {
        const std::optional<AccessibilityValue> value
            = accessibility.attribute(element, QString::fromLatin1(attribute));
        const auto* string = value ? std::get_if<QString>(&value->value) : nullptr;
        return string ? *string : QString();
    }

    static std::optional<QPoint> buttonMiddle(AccessibilityService& accessibility, const AccessibilityElement& element,
                                              const QString& title)
    {
        if (text(accessibility, element, "AXRole") == u"AXButton" && text(accessibility, element, "AXTitle") == title) {
            const std::optional<AccessibilityValue> position = accessibility.attribute(element, "AXPosition");
            const std::optional<AccessibilityValue> size = accessibility.attribute(element, "AXSize");
            const auto* topLeft = position ? std::get_if<QPointF>(&position->value) : nullptr;
            const auto* extent = size ? std::get_if<QSizeF>(&size->value) : nullptr;
            // A button not laid out yet has no extent.
            if (topLeft && extent && !extent->isEmpty())
                return QRectF(*topLeft, *extent).center().toPoint();
        }
        for (const AccessibilityElement& child : elements(accessibility, element, "AXChildren")) {
            if (const std::optional<QPoint> middle = buttonMiddle(accessibility, child, title))
                return middle;
        }
        return std::nullopt;
    }

    // Waits until the sign-in service was asked `count` times to redeem.
    QList<LoopbackHttpServer::Request> redeems(int count) const
    {
        QList<LoopbackHttpServer::Request> found;
        [[maybe_unused]] const bool enough = QTest::qWaitFor(
            [&] {
                found.clear();
                for (const auto& request : service.requests()) {
                    if (request.target == "/v1/auth/redeem")
                        found.append(request);
                }
                return found.size() >= count;
            },
            launchTimeoutMs);
        return found;
    }

    // The application's stored sign-in state, read afresh.
    VeskAuthSessionStore sessionStore() const
    {
        return VeskAuthSessionStore(std::make_shared<QSettings>(environment.value(QStringLiteral("XDG_CONFIG_HOME"))
                                                                    + QStringLiteral("/ai.velbrin.vesk.conf"),
                                                                QSettings::NativeFormat));
    }

    void seedPendingSignIn() const { sessionStore().prepareSignIn(QStringLiteral("ada@example.org")); }

    // The sign-in grant the application keeps in the session's keychain until it is applied.
    static VeskAuthRecoveryStore grantStore() { return VeskAuthRecoveryStore(KeychainStore(QStringLiteral("Vesk"))); }

    // Waits for the process to end while this test's own loopback service goes on answering.
    static bool waitUntilEnded(const QProcess* process)
    {
        return QTest::qWaitFor([process] { return process->state() == QProcess::NotRunning; }, launchTimeoutMs);
    }

    // One command of the simulated runtime the application manages, never held; its reply.
    QByteArray runRuntime(const QStringList& arguments, const QByteArray& input = {}) const
    {
        QProcess process;
        process.setProcessEnvironment(runtimeEnvironment);
        process.start(runtimeProgram, arguments);
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(launchTimeoutMs));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }
    PackagedServiceStatus runtimeStatus() const
    {
        return json::decodeDocument<PackagedServiceStatus>(runRuntime({"bootstrap", "status"}));
    }

    // The runtime does the next `command` but answers only after releaseRuntime.
    void holdRuntime(const QString& command) const
    {
        QFile hold(holds + u'/' + command + QStringLiteral(".hold"));
        ASSERT_TRUE(hold.open(QIODevice::WriteOnly));
    }
    void releaseRuntime(const QString& command) const
    {
        QFile::remove(holds + u'/' + command + QStringLiteral(".hold"));
    }
    bool runtimeHolds(const QString& command) const
    {
        return QFile::exists(holds + u'/' + command + QStringLiteral(".held"));
    }

    // Waits until the application's debug log has `count` lines containing `text`.
    qsizetype logLineCount(const QByteArray& text) const
    {
        QFile log(environment.value(QStringLiteral("VESK_APP_SUPPORT_DIR")) + QStringLiteral("/logs/shell-debug.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll().count(text) : 0;
    }

    bool waitForLogLines(const QByteArray& text, qsizetype count) const
    {
        QFile log(environment.value(QStringLiteral("VESK_APP_SUPPORT_DIR")) + QStringLiteral("/logs/shell-debug.log"));
        return QTest::qWaitFor(
            [&] {
                if (!log.isOpen() && !log.open(QIODevice::ReadOnly))
                    return false;
                log.seek(0);
                return log.readAll().count(text) >= count;
            },
            launchTimeoutMs);
    }

    // Chooses an entry of the "Assistant" menu, the menu bar's second, from the keyboard
    // (`keys`, such as Down or Up, then Return), until the runtime holds `command`; the
    // entries follow the assistant's state, so a choice made too early is made again.
    bool chooseUntilRuntimeHolds(const QString& window, const QStringList& keys, const QString& command) const
    {
        for (int attempt = 0; attempt < 10 && !runtimeHolds(command); ++attempt) {
            run(QStringLiteral("xdotool"), {"key", "Escape"});
            run(QStringLiteral("xdotool"), {"mousemove", "--window", window, "80", "10", "click", "1"});
            run(QStringLiteral("xdotool"), QStringList{"key", "--delay", "150"} + keys);
            [[maybe_unused]] const bool held = QTest::qWaitFor([&] { return runtimeHolds(command); }, 3000);
        }
        return runtimeHolds(command);
    }

    QTemporaryDir folder;
    QDir root{folder.path()};
    const QString holds = root.filePath(QStringLiteral("runtime-holds"));
    QProcessEnvironment environment;
    QProcessEnvironment runtimeEnvironment;
    LoopbackHttpServer service;
    QList<QProcess*> launched;
};

TEST_F(ShellApplicationProcess, MapsOneCentredWindowAndAnswersUsageErrors)
{
    QProcess* first = start({});
    const QStringList windows = waitForWindows(first);
    ASSERT_EQ(windows.size(), 1) << first->readAllStandardError().toStdString();
    const QString geometry = run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", windows.first()});
    QMap<QString, int> values;
    for (const QString& line : geometry.split(u'\n')) {
        const QStringList pair = line.split(u'=');
        if (pair.size() == 2)
            values.insert(pair.at(0), pair.at(1).toInt());
    }
    EXPECT_EQ(values.value(QStringLiteral("WIDTH")), 600);
    EXPECT_EQ(values.value(QStringLiteral("HEIGHT")), 600);
    // The tests' screen is 1280 x 800; the frame a window manager would add is not there.
    EXPECT_NEAR(values.value(QStringLiteral("X")) + 300, 640, 2);
    EXPECT_NEAR(values.value(QStringLiteral("Y")) + 300, 400, 2);

    QProcess* wrong = start({QStringLiteral("https://example.org")});
    ASSERT_TRUE(wrong->waitForFinished(launchTimeoutMs));
    EXPECT_EQ(wrong->exitCode(), 64);
    EXPECT_TRUE(wrong->readAllStandardError().startsWith("usage: VeskShellApp"));
}

TEST_F(ShellApplicationProcess, ALaterLaunchHandsItsLinkToTheFirstWhichRedeemsItOnce)
{
    seedPendingSignIn();
    service.route("/v1/auth/redeem", LoopbackHttpServer::json(400, "Bad Request", R"({"error":"invalid_grant"})"));
    QProcess* first = start({});
    ASSERT_EQ(waitForWindows(first).size(), 1) << first->readAllStandardError().toStdString();

    const QString link = QStringLiteral("vesk://auth/callback?grant=grant-from-the-link");
    QProcess* second = start({link});
    QProcess* third = start({link});
    for (QProcess* later : {second, third}) {
        ASSERT_TRUE(later->waitForFinished(launchTimeoutMs));
        EXPECT_EQ(later->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later->exitCode(), 0) << later->readAllStandardError().toStdString();
    }
    const QList<LoopbackHttpServer::Request> asked = redeems(1);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().body.contains("grant-from-the-link")) << asked.first().body.toStdString();
    // The third launch's repeat within a second was dropped: no second request comes. A
    // process cannot be given a clock, so this waits a bounded while for one.
    EXPECT_FALSE(QTest::qWaitFor([&] { return redeems(0).size() > 1; }, 2000));
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(waitForWindows(first).size(), 1);
}

TEST_F(ShellApplicationProcess, TheDesktopOpensOurLinksWithTheRunningApplication)
{
    const QString entry = bundle + QStringLiteral("/Contents/Resources/vesk.desktop");
    int status = -1;
    run(QStringLiteral("desktop-file-validate"), {entry}, &status);
    EXPECT_EQ(status, 0);
    run(installScript, {entry}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(run(QStringLiteral("xdg-mime"), {"query", "default", "x-scheme-handler/vesk"}),
              QStringLiteral("vesk.desktop"));
    // A second install changes nothing.
    run(installScript, {entry}, &status);
    EXPECT_EQ(status, 0);

    seedPendingSignIn();
    service.route("/v1/auth/redeem", LoopbackHttpServer::json(400, "Bad Request", R"({"error":"invalid_grant"})"));
    QProcess* first = start({});
    ASSERT_EQ(waitForWindows(first).size(), 1) << first->readAllStandardError().toStdString();
    run(QStringLiteral("xdg-open"), {QStringLiteral("vesk://auth/callback?grant=grant-through-the-desktop")}, &status);
    EXPECT_EQ(status, 0);
    const QList<LoopbackHttpServer::Request> asked = redeems(1);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().body.contains("grant-through-the-desktop")) << asked.first().body.toStdString();
}

TEST_F(ShellApplicationProcess, AStopTheRuntimeConfirmsWhileTheApplicationQuitsIsRecorded)
{
    runRuntime({"bootstrap", "install-launch-agent"});
    ASSERT_TRUE(runtimeStatus().running);
    sessionStore().persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, true));
    QProcess* first = start({});
    const QStringList windows = waitForWindows(first);
    ASSERT_EQ(windows.size(), 1) << first->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForLogLines("shell-view-model event=refresh ok", 1));

    // "Stop Assistant" follows "Restart Assistant"; a session's end comes while it runs.
    holdRuntime(QStringLiteral("stop"));
    ASSERT_TRUE(chooseUntilRuntimeHolds(windows.first(), {"Down", "Down", "Return"}, QStringLiteral("stop")));
    first->terminate();
    releaseRuntime(QStringLiteral("stop"));
    ASSERT_TRUE(first->waitForFinished(launchTimeoutMs));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sessionStore().assistantDesiredState(), VeskAuthAssistantResumeIntent(true, false));
    // The quit recorded the stop and ended: the refresh that would follow it never started.
    EXPECT_EQ(logLineCount("shell-view-model event=refreshAfterMutation start"), 0);

    // Started again, the application leaves the assistant the user stopped alone.
    QProcess* again = start({});
    ASSERT_EQ(waitForWindows(again).size(), 1) << again->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForLogLines("shell-view-model event=refresh ok", 2));
    EXPECT_FALSE(runtimeStatus().running);
    EXPECT_EQ(sessionStore().assistantDesiredState(), VeskAuthAssistantResumeIntent(true, false));
}

// However the run that signed out ended, the next launch finishes the sign-out and leaves the
// assistant stopped: without credentials it could do nothing but fail.
// A quit right after the runtime answered a stop: the refresh that follows the stop has its
// commands running on threads of their own while the application ends.
TEST_F(ShellApplicationProcess, QuitsCleanlyRightAfterAStop)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        runRuntime({"bootstrap", "install-launch-agent"});
        sessionStore().persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, true));
        const qsizetype refreshes = logLineCount("shell-view-model event=refresh ok");
        QProcess* app = start({});
        const QStringList windows = waitForWindows(app);
        ASSERT_EQ(windows.size(), 1) << app->readAllStandardError().toStdString();
        ASSERT_TRUE(waitForLogLines("shell-view-model event=refresh ok", refreshes + 1));
        holdRuntime(QStringLiteral("stop"));
        ASSERT_TRUE(chooseUntilRuntimeHolds(windows.first(), {"Down", "Down", "Return"}, QStringLiteral("stop")));
        releaseRuntime(QStringLiteral("stop"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !runtimeHolds(QStringLiteral("stop")); }, launchTimeoutMs));
        // At a different moment of the refresh each time.
        QTest::qWait(attempt * 150);
        app->terminate();
        ASSERT_TRUE(app->waitForFinished(launchTimeoutMs));
        EXPECT_EQ(app->exitStatus(), QProcess::NormalExit) << app->readAllStandardError().toStdString();
        EXPECT_EQ(app->exitCode(), 0) << app->readAllStandardError().toStdString();
    }
}

TEST_F(ShellApplicationProcess, ASignOutKilledAfterAnyStepIsFinishedAtTheNextLaunch)
{
    struct Case {
        const char* heldCommand; // nullptr: the sign-out ends, then the user quits
        VeskAuthSignOutPhase journalAtKill;
    };
    const Case cases[] = {
        {"stop", VeskAuthSignOutPhase::stopping},
        // Killed after the provider key went and before the sign-in token did.
        {"delete-secret", VeskAuthSignOutPhase::assistantStopped},
        {nullptr, VeskAuthSignOutPhase::signedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heldCommand ? c.heldCommand : "quit");
        runRuntime({"settings", "set-secrets", "--stdin"}, R"({"VESK_AUTH_TOKEN":"tok","OPENROUTER_API_KEY":"or"})");
        runRuntime({"bootstrap", "install-launch-agent"});
        sessionStore().clearSignOutTransaction();
        sessionStore().persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, true));

        const qsizetype refreshes = logLineCount("shell-view-model event=refresh ok");
        QProcess* first = start({});
        const QStringList windows = waitForWindows(first);
        ASSERT_EQ(windows.size(), 1) << first->readAllStandardError().toStdString();
        ASSERT_TRUE(waitForLogLines("shell-view-model event=refresh ok", refreshes + 1));
        // "Sign Out on This Mac" is the menu's last entry; the last secret's deletion is
        // held until the sign-out that is not killed has been chosen.
        const QString held = c.heldCommand ? QString::fromUtf8(c.heldCommand) : QStringLiteral("delete-secret");
        holdRuntime(held);
        ASSERT_TRUE(chooseUntilRuntimeHolds(windows.first(), {"Up", "Return"}, held));
        if (c.heldCommand) {
            const std::optional<VeskAuthSignOutTransaction> journal = sessionStore().signOutTransaction();
            ASSERT_TRUE(journal);
            EXPECT_EQ(journal->phase, c.journalAtKill);
            first->kill();
        } else {
            releaseRuntime(held);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const std::optional<VeskAuthSignOutTransaction> journal = sessionStore().signOutTransaction();
                    return journal && journal->phase == c.journalAtKill;
                },
                launchTimeoutMs));
            first->terminate();
        }
        ASSERT_TRUE(first->waitForFinished(launchTimeoutMs));
        releaseRuntime(held);
        const qsizetype refreshesBefore = logLineCount("shell-view-model event=refresh ok");

        QProcess* again = start({});
        ASSERT_EQ(waitForWindows(again).size(), 1) << again->readAllStandardError().toStdString();
        std::optional<VeskAuthSignOutTransaction> finished;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                finished = sessionStore().signOutTransaction();
                return finished && finished->phase == VeskAuthSignOutPhase::signedOut;
            },
            launchTimeoutMs));
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->resumeIntent, VeskAuthAssistantResumeIntent(true, true));
        // The launch's refresh, which repairs the runtime toward the stored wish, has run.
        ASSERT_TRUE(waitForLogLines("shell-view-model event=refresh ok", refreshesBefore + 1));
        const PackagedServiceStatus status = runtimeStatus();
        EXPECT_FALSE(status.doctor.auth.tokenPresent);
        EXPECT_FALSE(status.doctor.provider.apiKeyPresent);
        EXPECT_FALSE(status.running);
        EXPECT_EQ(sessionStore().assistantDesiredState(), VeskAuthAssistantResumeIntent(true, false));
        again->terminate();
        ASSERT_TRUE(again->waitForFinished(launchTimeoutMs));
    }
}

// The user opens the e-mail link and quits, or the session ends, while the sign-in is under
// way: the service may have used the grant already, so the quit finishes the sign-in with what
// the service returns instead of leaving a grant that can only be refused next time.
TEST_F(ShellApplicationProcess, AQuitDuringASignInFinishesItAndTheGrantIsPostedOnce)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds redeemDelay;
        const char* heldCommand; // answered three seconds after the quit; nullptr: none
    };
    const Case cases[] = {
        {"the service answers the redeem after the quit", std::chrono::seconds(4), nullptr},
        {"the runtime stores the credentials after the quit", std::chrono::milliseconds(0), "set-secrets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runRuntime({"settings", "delete-secret", "VESK_AUTH_TOKEN"});
        grantStore().clear();
        seedPendingSignIn();
        LoopbackHttpServer::Response redeemed = LoopbackHttpServer::json(200, "OK", testing::redeemReply());
        redeemed.delay = c.redeemDelay;
        service.route("/v1/auth/redeem", redeemed);
        const qsizetype askedBefore = redeems(0).size();
        if (c.heldCommand)
            holdRuntime(QString::fromUtf8(c.heldCommand));

        QProcess* app = start({QStringLiteral("vesk://auth/callback?grant=grant-%1").arg(askedBefore)});
        ASSERT_EQ(waitForWindows(app).size(), 1) << app->readAllStandardError().toStdString();
        ASSERT_EQ(redeems(askedBefore + 1).size(), askedBefore + 1);
        if (c.heldCommand) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return runtimeHolds(QString::fromUtf8(c.heldCommand)); },
                                        launchTimeoutMs));
        } else {
            QTest::qWait(1000);
        }
        app->terminate();
        if (c.heldCommand) {
            QTest::qWait(3000);
            releaseRuntime(QString::fromUtf8(c.heldCommand));
        }
        ASSERT_TRUE(waitUntilEnded(app));
        EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app->exitCode(), 0) << app->readAllStandardError().toStdString();
        EXPECT_TRUE(runtimeStatus().doctor.auth.tokenPresent);
        EXPECT_FALSE(sessionStore().pendingSession());
        EXPECT_FALSE(grantStore().pendingGrant());

        // Started again, it is signed in and has nothing left to redeem.
        const qsizetype refreshes = logLineCount("shell-view-model event=refresh ok");
        QProcess* again = start({});
        ASSERT_EQ(waitForWindows(again).size(), 1) << again->readAllStandardError().toStdString();
        ASSERT_TRUE(waitForLogLines("shell-view-model event=refresh ok", refreshes + 1));
        EXPECT_EQ(redeems(0).size(), askedBefore + 1);
        again->terminate();
        ASSERT_TRUE(waitUntilEnded(again));
    }
}

// A grant left by a run that ended before the service answered, which the service then
// refuses (used meanwhile, or expired): the user is told and asked for a new link.
TEST_F(ShellApplicationProcess, ALaunchWhoseStoredGrantIsRefusedSaysSoAndLogsWhy)
{
    seedPendingSignIn();
    grantStore().persist(QStringLiteral("grant-used-elsewhere"));
    service.route("/v1/auth/redeem", LoopbackHttpServer::json(400, "Bad Request", R"({"error":"invalid_grant"})"));
    QProcess* app = start({});
    ASSERT_EQ(waitForWindows(app).size(), 1) << app->readAllStandardError().toStdString();
    ASSERT_EQ(redeems(1).size(), 1);
    EXPECT_TRUE(waitForLogLines("shell-view-model event=auth-completion grant_refused status=400 error=invalid_grant", 1));
    EXPECT_TRUE(waitForLogLines("shell-view-model event=refresh ok", 1));
    EXPECT_TRUE(showsText(app, QStringLiteral(
                                   "That sign-in link was already used or has expired. Request a new link and try again.")));
    EXPECT_FALSE(grantStore().pendingGrant());
    EXPECT_FALSE(sessionStore().pendingSession());
}

TEST_F(ShellApplicationProcess, AFailedHandOffSaysWhy)
{
    QProcess* first = start({});
    ASSERT_EQ(waitForWindows(first).size(), 1) << first->readAllStandardError().toStdString();
    QProcess* tooLarge = start({QStringLiteral("vesk://auth/callback?grant=") + QString(70 * 1024, u'a')});
    ASSERT_TRUE(tooLarge->waitForFinished(launchTimeoutMs));
    EXPECT_EQ(tooLarge->exitCode(), 1);
    EXPECT_EQ(tooLarge->readAllStandardError(),
              "VeskShellApp: the links are too large to hand to the running Vesk (at most 64 KiB); nothing was "
              "handed off\n");
    EXPECT_EQ(first->state(), QProcess::Running);
}

// A capability request on the running application, answered by a user at its consent window:
// a real click on each button and Escape. Each answer reaches the response file and the
// ledger, and the next request is answered at once.
TEST_F(ShellApplicationProcess, AnswersACapabilityRequestWithTheUsersChoiceAndServesTheNext)
{
    const QString bridge = environment.value(QStringLiteral("VESK_APP_SUPPORT_DIR")) + "/data/native-app-bridge";
    const QString ledgerPath = environment.value(QStringLiteral("XDG_CONFIG_HOME")) + "/vesk/privacy-consent.json";
    QProcess* app = start({});
    const QStringList main = waitForWindows(app);
    ASSERT_EQ(main.size(), 1) << app->readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(bridge + "/requests").exists(); }, launchTimeoutMs));

    // Dropped whole, as the runtime does: written aside, then renamed into the folder.
    const auto drop = [&](const QString& name, const QByteArray& json) {
        QFile file(bridge + "/." + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
        file.close();
        ASSERT_TRUE(QFile::rename(file.fileName(), bridge + "/requests/" + name));
    };
    const auto response = [&](const QString& name) {
        QJsonObject answer;
        [[maybe_unused]] const bool arrived = QTest::qWaitFor(
            [&] {
                QFile file(bridge + "/responses/" + name);
                answer
                    = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
                return !answer.isEmpty();
            },
            launchTimeoutMs);
        return answer;
    };
    const auto stateIn = [](const QJsonObject& answer, const QString& kind) {
        const QJsonObject report = answer.value("payload").toObject().value("report").toObject();
        for (const QJsonValue& entry : report.value("capabilities").toArray()) {
            if (entry.toObject().value("kind") == kind)
                return entry.toObject().value("state").toString();
        }
        return QString();
    };

    const struct {
        const char* kind;
        // How the user answers, given the question's window; false when it could not.
        std::function<bool(const QString& window)> answer;
        const char* state;
        const char* recorded;
    } cases[] = {
        {"calendar", [&](const QString&) { return clickButton(app, QStringLiteral("Allow")); }, "granted",
         "authorized"},
        {"contacts", [&](const QString&) { return clickButton(app, QStringLiteral("Don't Allow")); }, "denied",
         "denied"},
        {"reminders",
         [&](const QString& window) {
             // xdotool fails when the window it typed into closes before it is done, as this
             // one does on Escape: the response and the ledger below tell whether it was heard.
             // It fails between pressing the key and letting it go, and a key left down repeats
             // into every window that takes the focus later, on this display: the next
             // question of any test would be refused as it shows.
             run(QStringLiteral("xdotool"), {"key", "--window", window, "Escape"});
             run(QStringLiteral("xdotool"), {"keyup", "Escape"});
             return true;
         },
         "denied", "denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString name = QStringLiteral("ask-%1.json").arg(c.kind);
        drop(name, QStringLiteral(R"({"id":"%1","action":"request_capability","kind":"%1"})").arg(c.kind).toUtf8());
        const QStringList windows = waitForWindows(app, 2);
        ASSERT_EQ(windows.size(), 2) << app->readAllStandardError().toStdString();
        const QString question = windows.at(0) == main.first() ? windows.at(1) : windows.at(0);
        ASSERT_TRUE(c.answer(question));
        const QJsonObject answer = response(name);
        EXPECT_EQ(answer.value("ok"), true) << QJsonDocument(answer).toJson().toStdString();
        EXPECT_EQ(stateIn(answer, c.kind), c.state);
        QFile ledger(ledgerPath);
        ASSERT_TRUE(ledger.open(QIODevice::ReadOnly));
        EXPECT_EQ(QJsonDocument::fromJson(ledger.readAll()).object().value(c.kind), c.recorded);

        const QString next = QStringLiteral("status-%1.json").arg(c.kind);
        drop(next, R"({"id":"s","action":"status"})");
        EXPECT_EQ(response(next).value("ok"), true);

        // The answer can arrive before its window is gone from the screen: the next question
        // must not be taken for this one.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !run(QStringLiteral("xdotool"), {"search", "--all", "--onlyvisible", "--pid",
                                                        QString::number(app->processId()), "--name", "^Vesk$"})
                            .contains(question);
            },
            launchTimeoutMs));
    }
}

// The user quits while the application asks about Mail or Messages for a request: it ends at
// once, not after waiting on the worker that waits for the answer, records nothing, and
// leaves the request to be answered at its next start.
TEST_F(ShellApplicationProcess, QuitsAtOnceWithTheMailOrMessagesQuestionOpen)
{
    const QString bridge = environment.value(QStringLiteral("VESK_APP_SUPPORT_DIR")) + "/data/native-app-bridge";
    const QString ledgerPath = environment.value(QStringLiteral("XDG_CONFIG_HOME")) + "/vesk/privacy-consent.json";
    // Mail and Messages run when a process of ours runs their program: stand-ins that wait.
    const QString programs = root.filePath(QStringLiteral("programs"));
    ASSERT_TRUE(QDir().mkpath(programs));
    environment.insert(QStringLiteral("VESK_SCRIPT_RUNNER"), QStringLiteral("/usr/bin/true"));
    const struct {
        const char* kind;
        const char* variable;
    } cases[] = {{"mail", "VESK_MAIL_APP_PATH"}, {"messages", "VESK_MESSAGES_APP_PATH"}};
    QString left;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString program = programs + u'/' + QString::fromLatin1(c.kind);
        ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/sleep"), program));
        QProcess running;
        running.start(program, {QStringLiteral("600")});
        ASSERT_TRUE(running.waitForStarted());
        environment.insert(QString::fromLatin1(c.variable), program);

        QProcess* app = start({});
        ASSERT_EQ(waitForWindows(app).size(), 1) << app->readAllStandardError().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(bridge + "/requests").exists(); }, launchTimeoutMs));
        // The request the last run left is answered now.
        if (!left.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(bridge + "/responses/" + left); }, launchTimeoutMs));
        }
        const QString name = QStringLiteral("ask-%1.json").arg(c.kind);
        QFile request(bridge + "/." + name);
        ASSERT_TRUE(request.open(QIODevice::WriteOnly));
        request.write(QStringLiteral(R"({"id":"1","action":"request_capability","kind":"%1"})").arg(c.kind).toUtf8());
        request.close();
        ASSERT_TRUE(QFile::rename(request.fileName(), bridge + "/requests/" + name));
        ASSERT_EQ(waitForWindows(app, 2).size(), 2) << app->readAllStandardError().toStdString();

        app->terminate();
        ASSERT_TRUE(app->waitForFinished(launchTimeoutMs));
        EXPECT_EQ(app->exitStatus(), QProcess::NormalExit) << app->readAllStandardError().toStdString();
        EXPECT_EQ(app->exitCode(), 0);
        EXPECT_EQ(logLineCount("detached_work_unfinished"), 0);
        EXPECT_TRUE(QFile::exists(bridge + "/requests/" + name));
        EXPECT_FALSE(QFile::exists(bridge + "/responses/" + name));
        QFile ledger(ledgerPath);
        EXPECT_FALSE(ledger.open(QIODevice::ReadOnly)
                     && QJsonDocument::fromJson(ledger.readAll()).object().contains(c.kind));
        running.kill();
        running.waitForFinished();
        left = name;
    }
}

// The built application as an update leaves it in an install root: the release it replaced
// and the new one (each a copy of the built bundle), the new one current and on trial, as the
// updater's installation made it. Within a test it never runs long enough to count as sound.
class ShellApplicationTrial : public ShellApplicationProcess {
protected:
    void SetUp() override
    {
        ShellApplicationProcess::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(rootFolder.isValid());
        // Linked, not copied: the bundle is large, and neither release writes to itself.
        for (const QString& name : {replaced, installed}) {
            QDir().mkpath(versions + u'/' + name);
            ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {"-al", bundle, versions + u'/' + name + "/Vesk.app"}),
                      0);
        }
        ASSERT_TRUE(QFile::link(QStringLiteral("versions/") + installed, installRoot + QStringLiteral("/current")));
        QFile note(versions + u'/' + installed + QStringLiteral("/.glint-trial"));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write(R"({"replaced":"1.0.0-100"})");
        environment.insert(QStringLiteral("VESK_RELAUNCH_SOUND_RUN_MS"), QStringLiteral("600000"));
    }
    void TearDown() override
    {
        GlintRelaunch::finishHandOver(std::chrono::milliseconds(0));
        ShellApplicationProcess::TearDown();
    }

    QString currentRelease() const { return QFile::symLinkTarget(installRoot + QStringLiteral("/current")); }
    QStringList releases() const { return QDir(versions).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    // Beside the built bundle, on its file system.
    QTemporaryDir rootFolder{QStringLiteral(VESK_BINARY_DIR "/trial-XXXXXX")};
    const QString installRoot = rootFolder.filePath(QStringLiteral("vesk"));
    const QString versions = installRoot + QStringLiteral("/versions");
    const QString replaced = QStringLiteral("1.0.0-100");
    const QString installed = QStringLiteral("1.2.0-120");
    const QString installedProgram = installRoot + QStringLiteral("/current/Vesk.app/Contents/MacOS/VeskShellApp");
};

// The fixture's environment as this process's own while the updater's way of starting a
// release, which passes on the environment of the process that starts it, starts one.
class ProcessEnvironmentAs {
public:
    explicit ProcessEnvironmentAs(const QProcessEnvironment& environment)
    {
        for (const QString& key : environment.keys() + QStringList{QStringLiteral("QT_QPA_PLATFORM")})
            m_names.append(key.toLocal8Bit());
        for (const QByteArray& name : m_names) {
            const QString key = QString::fromLocal8Bit(name);
            m_variables.push_back(std::make_unique<vesk::testing::ScopedVariable>(
                name.constData(), environment.contains(key) ? std::optional(environment.value(key).toLocal8Bit())
                                                            : std::nullopt));
        }
    }

private:
    QList<QByteArray> m_names;
    std::vector<std::unique_ptr<vesk::testing::ScopedVariable>> m_variables;
};

// A second start, from the desktop's entry or a link, two seconds into the trial: it hands
// over to the release on trial, which runs on, current and whole.
TEST_F(ShellApplicationTrial, ASecondStartDuringTheTrialHandsOverAndLeavesTheReleaseAlone)
{
    QProcess* trial = start({}, installedProgram);
    ASSERT_EQ(waitForWindows(trial).size(), 1) << trial->readAllStandardError().toStdString();
    // As a user does it, a moment after the window came up.
    QTest::qWait(2000);
    QProcess* second = start({QStringLiteral("vesk://open")}, installedProgram);
    ASSERT_TRUE(second->waitForFinished(launchTimeoutMs));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    EXPECT_EQ(currentRelease(), versions + u'/' + installed);
    EXPECT_EQ(releases(), (QStringList{replaced, installed}));
    EXPECT_EQ(trial->state(), QProcess::Running);
    EXPECT_EQ(waitForWindows(trial).size(), 1);
}

// The user quits the new release (SIGTERM, as the end of a session sends it) once its window
// shows, well before it has run five seconds: the release that installed it and waits for its
// word hears that it stays, and the next start is of the new release still.
TEST_F(ShellApplicationTrial, AQuitInItsFirstSecondsKeepsTheNewRelease)
{
    std::optional<bool> up;
    int undone = 0;
    int committed = 0;
    QObject context;
    {
        const ProcessEnvironmentAs started(environment);
        GlintRelaunch::start(installedProgram, {"--relaunch-after-pid", QString::number(QCoreApplication::applicationPid())},
                             GlintRelaunch::confirmationBound, &context,
                             GlintRelaunch::HandOver{[&] { ++undone; }, [&] { ++committed; }},
                             [&](bool answer) { up = answer; });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return up.has_value(); }, launchTimeoutMs));
    ASSERT_EQ(up, std::optional<bool>(true));
    const QString pid = run(QStringLiteral("pgrep"),
                            {"-P", QString::number(QCoreApplication::applicationPid()), "-f", installedProgram});
    ASSERT_FALSE(pid.isEmpty());
    // Its window shows only once this process, waiting for its word, has let go.
    std::thread user([&] {
        const QDeadlineTimer deadline(launchTimeoutMs);
        while (run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", pid, "--name", "^Vesk$"}).isEmpty()
               && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(pid_t(pid.toLongLong()), SIGTERM);
    });
    const GlintRelaunch::Ending ending = GlintRelaunch::finishHandOver(std::chrono::milliseconds(launchTimeoutMs));
    user.join();
    EXPECT_EQ(ending, GlintRelaunch::Ending::handedOver);
    EXPECT_EQ(committed, 1);
    EXPECT_EQ(undone, 0);
    EXPECT_EQ(currentRelease(), versions + u'/' + installed);

    QProcess* again = start({}, installedProgram);
    ASSERT_EQ(waitForWindows(again).size(), 1) << again->readAllStandardError().toStdString();
    EXPECT_EQ(currentRelease(), versions + u'/' + installed);
    EXPECT_EQ(releases(), (QStringList{replaced, installed}));
}

} // namespace
} // namespace vesk
