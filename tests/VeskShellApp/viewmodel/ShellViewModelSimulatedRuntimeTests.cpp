#include "VeskShellCore/runtime/VeskRuntimeLocator.h"
#include "VeskShellCore/system/ShellDebugLogger.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

const QString simulatedManifest
    = QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/Resources/vesk-runtime/manifest.json");

// The view model over the simulated runtime the build puts into the bundle, its state in a
// temporary folder.
class ShellViewModelSimulatedRuntime : public ::testing::Test {
protected:
    ShellViewModelSimulatedRuntime()
    {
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
        ShellDebugLogger::waitUntilWritten();
    }

    QTemporaryDir m_dir;
    test::ScopedVariable m_supportFolder{"VESK_RUNTIME_SIM_SUPPORT_DIR", m_dir.filePath("support").toUtf8()};
    test::ScopedVariable m_logFolder{"VESK_APP_SUPPORT_DIR", m_dir.filePath("support").toUtf8()};
    ShellViewModelHarness harness;
};

TEST_F(ShellViewModelSimulatedRuntime, RefreshesASignedOutRuntimeAndRunsTheLifecycleCommands)
{
    auto& model = harness.build();
    ASSERT_TRUE(model.hasRuntime()) << model.lastError().value_or(QString()).toStdString();
    harness.run(model.recoverLaunchState());
    EXPECT_EQ(harness.logLines.last(), u"shell-view-model event=refresh ok mode=readiness-only");
    EXPECT_EQ(model.rootRoute(), ShellRootRoute::signedOut);
    EXPECT_FALSE(model.lastError());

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

} // namespace
