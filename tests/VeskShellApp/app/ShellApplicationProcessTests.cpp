// The built application as a user starts it: under the tests' X server, with every folder it
// writes in a temporary place and no assistant started.

#include "VeskShellCore/auth/VeskAuthSessionStore.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::LoopbackHttpServer;

const QString bundle = QStringLiteral(VESK_BINARY_DIR "/Vesk.app");
const QString program = bundle + QStringLiteral("/Contents/MacOS/VeskShellApp");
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

    QProcess* start(const QStringList& arguments)
    {
        auto* process = new QProcess;
        launched.append(process);
        process->setProcessEnvironment(environment);
        process->start(program, arguments);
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

    void seedPendingSignIn() const
    {
        const auto defaults = std::make_shared<QSettings>(environment.value(QStringLiteral("XDG_CONFIG_HOME"))
                                                              + QStringLiteral("/ai.velbrin.vesk.conf"),
                                                          QSettings::NativeFormat);
        VeskAuthSessionStore(defaults).prepareSignIn(QStringLiteral("ada@example.org"));
    }

    QTemporaryDir folder;
    QDir root{folder.path()};
    QProcessEnvironment environment;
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

} // namespace
} // namespace vesk
