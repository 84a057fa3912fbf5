/*
 * Runs the view model against the simulated runtime that the build places in the app bundle, with
 * its state and logs kept in a temporary folder. The fixture points runtime location at the
 * bundled manifest and clears the harness's command factory. Its destructor stops any assistant a
 * test leaves running, then waits for the debug log to finish writing. One test walks through the
 * service lifecycle commands. The other follows a full user path: sign-in through a loopback HTTP
 * server and a real keyring entry, then onboarding, creating a memory, and signing out.
 */
#include "VeskShellCore/auth/KeychainStore.h"
#include "VeskShellCore/runtime/VeskRuntimeLocator.h"
#include "VeskShellCore/system/ShellDebugLogger.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedVariable.h"

#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

// The path to the manifest of the simulated runtime that the build places inside the bundle.
const QString simulatedManifest
    = QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/Resources/vesk-runtime/manifest.json");

// The view model over the simulated runtime the build puts into the bundle, its state in a
// temporary folder.
class ShellViewModelSimulatedRuntime : public ::testing::Test {
protected:
    ShellViewModelSimulatedRuntime()
    {
        // The locator resolves from an environment holding only the manifest variable, with the
        // temporary folder as its base, so the result depends on these two alone and not on the
        // process's own environment.
        harness.dependencies().locateRuntime = [folder = m_dir.path()] {
            QProcessEnvironment environment;
            environment.insert(QStringLiteral("VESK_RUNTIME_MANIFEST"), simulatedManifest);
            return VeskRuntimeLocator(std::make_shared<FileAccess>(), environment, folder).resolve(false);
        };
        harness.dependencies().makeRuntimeCommands = nullptr;
    }
    ~ShellViewModelSimulatedRuntime() override
    {
        // No assistant is left running, whatever the test did.
        if (harness.model().hasRuntime())
            harness.run(harness.model().stopService());
        // The log writes must end before the members are destroyed, because the temporary folder,
        // declared first, is removed last.
        ShellDebugLogger::waitUntilWritten();
    }

    // Declared first, so it exists before the two variables below use its path, and outlives them
    // and the harness.
    QTemporaryDir m_dir;
    // Both variables point at the same support folder inside the temporary directory.
    vesk::testing::ScopedVariable m_supportFolder{"VESK_RUNTIME_SIM_SUPPORT_DIR", m_dir.filePath("support").toUtf8()};
    vesk::testing::ScopedVariable m_logFolder{"VESK_APP_SUPPORT_DIR", m_dir.filePath("support").toUtf8()};
    ShellViewModelHarness harness;
};

TEST_F(ShellViewModelSimulatedRuntime, RefreshesASignedOutRuntimeAndRunsTheLifecycleCommands)
{
    auto& model = harness.build();
    ASSERT_TRUE(model.hasRuntime()) << model.lastError().value_or(QString()).toStdString();
    harness.run(model.recoverLaunchState());
    // A signed-out runtime refreshes in readiness-only mode, and the last log line records that.
    EXPECT_EQ(harness.logLines.last(), u"shell-view-model event=refresh ok mode=readiness-only");
    EXPECT_EQ(model.rootRoute(), ShellRootRoute::signedOut);
    EXPECT_FALSE(model.lastError());

    // Pairs a lifecycle command with the notice it must show and whether the assistant should be
    // running afterwards.
    struct Step {
        QCoro::Task<void> (ShellViewModel::*command)();
        const char* notice;
        bool running;
    };
    const Step steps[] = {
        {&ShellViewModel::installLaunchAgent, "Installed the background assistant.", true},
        {&ShellViewModel::stopService, "Stopped the background assistant.", false},
        {&ShellViewModel::startService, "Started the background assistant.", true},
        {&ShellViewModel::restartService, "Restarted the background assistant.", true},
    };
    // The steps share one model, so each one acts on the state the previous step left. After each
    // step the desired state is (true, running).
    for (const Step& step : steps) {
        harness.run((model.*step.command)());
        EXPECT_EQ(model.notice(), QString::fromUtf8(step.notice))
            << model.lastError().value_or(QString()).toStdString();
        ASSERT_TRUE(model.serviceStatus());
        EXPECT_TRUE(model.serviceStatus()->installed) << step.notice;
        EXPECT_EQ(model.serviceStatus()->running, step.running) << step.notice;
        EXPECT_EQ(harness.sessionStore->assistantDesiredState(), VeskAuthAssistantResumeIntent(true, step.running))
            << step.notice;
        EXPECT_FALSE(model.isLoading());
    }
}

// The whole road of a user, against the simulated runtime, a loopback sign-in service and the
// session's real keyring.
TEST_F(ShellViewModelSimulatedRuntime, SignsInSetsUpKeepsAMemoryAndSignsOut)
{
    vesk::testing::LoopbackHttpServer service;
    // A random suffix gives each run its own keyring service, so runs never read one another's
    // entries.
    const QString keychainService = QStringLiteral("VeskViewModelTest-") + QUuid::createUuid().toString(QUuid::Id128);
    harness.dependencies().authRecoveryStore = VeskAuthRecoveryStore(KeychainStore(keychainService));
    harness.dependencies().makeAuthClient = [url = service.baseUrl()] { return VeskAuthClient(url); };
    auto& model = harness.build();
    ASSERT_TRUE(model.hasRuntime()) << model.lastError().value_or(QString()).toStdString();
    harness.run(model.recoverLaunchState());
    EXPECT_EQ(model.rootRoute(), ShellRootRoute::signedOut);

    // The server answers requests in the order replies were queued: this one answers the start
    // request, the next one answers the redeem.
    service.enqueue(vesk::testing::LoopbackHttpServer::json(200, "OK", R"({"ok":true,"status":"sent"})"));
    model.setFormText(OnboardingFormState::TextField::accountEmail, QStringLiteral("Ada@Example.org"));
    harness.run(model.startSignIn());
    EXPECT_EQ(model.rootRoute(), ShellRootRoute::magicLinkPending);

    service.enqueue(vesk::testing::LoopbackHttpServer::json(200, "OK", redeemReply()));
    harness.run(model.handleIncomingURL(QUrl(QStringLiteral("vesk://auth/callback?grant=e2e-grant"))));
    EXPECT_EQ(model.notice(), u"Signed in to Vesk. Add your Telegram bot token next.")
        << model.lastError().value_or(QString()).toStdString();
    ASSERT_EQ(service.requests().size(), 2);
    EXPECT_EQ(service.requests().at(0).target, "/v1/auth/start");
    EXPECT_EQ(service.requests().at(1).target, "/v1/auth/redeem");
    EXPECT_EQ(QJsonDocument::fromJson(service.requests().at(1).body).object()[QStringLiteral("grant")], "e2e-grant");
    ASSERT_TRUE(model.doctor());
    EXPECT_TRUE(model.doctor()->auth.tokenPresent);
    EXPECT_TRUE(model.doctor()->provider.apiKeyPresent);
    // The email keeps the case it was typed in.
    EXPECT_EQ(model.doctor()->auth.accountEmail, u"Ada@Example.org");
    EXPECT_EQ(model.rootRoute(), ShellRootRoute::onboarding);
    // Reads the keyring directly. Empty output means the redeem grant was removed once it was
    // used.
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"), keychainService,
                                                 QStringLiteral("account"), QStringLiteral("VESK_AUTH_REDEEM_GRANT")});
    ASSERT_TRUE(lookup.waitForFinished(10000));
    EXPECT_TRUE(lookup.readAllStandardOutput().isEmpty()); // no grant left behind

    model.setFormText(OnboardingFormState::TextField::telegramBotToken,
                      QStringLiteral("123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw"));
    harness.run(model.activateOnboarding());
    EXPECT_EQ(model.notice(), u"Vesk is ready. Open Telegram and send your bot a message to begin.")
        << model.lastError().value_or(QString()).toStdString();
    EXPECT_EQ(model.rootRoute(), ShellRootRoute::dashboard);
    ASSERT_TRUE(model.serviceStatus());
    EXPECT_TRUE(model.serviceStatus()->running);

    // A memory round-trips through the runtime: creating it and then reading the report returns
    // exactly one entry with the same text.
    EXPECT_TRUE(awaitResult(model.createMemory(QStringLiteral("Call me Kai"))));
    ASSERT_TRUE(model.memoriesReport());
    ASSERT_EQ(model.memoriesReport()->memories.size(), 1);
    EXPECT_EQ(model.memoriesReport()->memories.first().text, u"Call me Kai");

    harness.run(model.signOut());
    EXPECT_EQ(model.notice(), u"Signed out on this Mac and stopped the background assistant.")
        << model.lastError().value_or(QString()).toStdString();
    EXPECT_EQ(model.rootRoute(), ShellRootRoute::signedOut);
    // A fresh refresh after sign-out confirms against the runtime that the credentials are gone
    // and the assistant is stopped.
    harness.run(model.refreshInTransaction());
    EXPECT_FALSE(model.doctor()->auth.tokenPresent);
    EXPECT_FALSE(model.doctor()->provider.apiKeyPresent);
    EXPECT_FALSE(model.serviceStatus()->running);
}

} // namespace
