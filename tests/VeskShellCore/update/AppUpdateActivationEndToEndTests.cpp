/*
 * End-to-end tests of an update activation carried across a simulated relaunch. Each test first
 * prepares an update from release A to B and hands it off through handOffFromAToB. It then starts
 * a fresh coordinator as B, A or C and checks four things: the outcome of recoverAfterLaunch, the
 * activation record file, the outcomes the simulated runtime wrote to its state.json, and the
 * assistant's status. Coordinators share nothing in memory, only the record file and the runtime's
 * support folder, so each launch stands in for a new application process.
 */
#include "VeskShellCore/runtime/VeskRuntimeLocator.h"
#include "VeskShellCore/runtime/VeskShellClient.h"
#include "VeskShellCore/system/ProcessLiveness.h"
#include "VeskShellCore/system/ShellDebugLogger.h"
#include "VeskShellCore/update/AppUpdateActivationCoordinator.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScopedVariable.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using vesk::testing::awaitResult;

// Manifest inside the built bundle. SetUp passes it as VESK_RUNTIME_MANIFEST so the locator
// resolves the simulated runtime.
const QString kManifest = QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/Resources/vesk-runtime/manifest.json");

// Three releases on one channel: A is the source, B the target and C neither. Their builds differ,
// so identity checks can tell them apart.
const AppUpdateReleaseIdentity kReleaseA(QStringLiteral("1.0.0"), QStringLiteral("100"), QStringLiteral("stable"));
const AppUpdateReleaseIdentity kReleaseB(QStringLiteral("1.1.0"), QStringLiteral("110"), QStringLiteral("stable"));
const AppUpdateReleaseIdentity kReleaseC(QStringLiteral("1.2.0"), QStringLiteral("120"), QStringLiteral("stable"));

// An update carried across a relaunch with real runtime commands: the simulated runtime in
// the bundle, its assistant a real process, each release a client that names itself as
// the application's Info dictionary would.
class ActivationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A default QProcessEnvironment is empty, so resolution sees only the manifest variable
        // and the temporary directory, not the test process's environment.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("VESK_RUNTIME_MANIFEST"), kManifest);
        m_runtime = VeskRuntimeLocator(std::make_shared<FileAccess>(), environment, m_dir.path()).resolve(false);
    }
    void TearDown() override
    {
        // Stops the assistant whichever release left it running, then flushes the debug log before
        // the fixture's members, the temporary directory among them, are destroyed.
        awaitResult(client(kReleaseA).stopService());
        ShellDebugLogger::waitUntilWritten();
    }

    VeskShellClient client(const AppUpdateReleaseIdentity& release) const
    {
        // Keys a bundle's Info dictionary would carry. The lambda captures the map by value, so
        // the client keeps its identity after this call returns.
        const QVariantMap info{{QStringLiteral("CFBundleShortVersionString"), release.version},
                               {QStringLiteral("CFBundleVersion"), release.build},
                               {QStringLiteral("VeskReleaseChannel"), release.channel}};
        return VeskShellClient(m_runtime, [info] { return info; });
    }

    // A new application process of `release`: a coordinator of its own on the same files.
    std::shared_ptr<AppUpdateActivationCoordinator> launch(const AppUpdateReleaseIdentity& release) const
    {
        // Each launch builds a new record store on the same recordFile. A relaunch therefore sees
        // only what earlier coordinators wrote to disk.
        return std::make_shared<AppUpdateActivationCoordinator>(
            release, true, std::make_shared<AppUpdateActivationRecordStore>(recordFile()),
            AppUpdateActivationService(client(release)), AppUpdateActivationCoordinatorOptions(100, 100, 20ms, {0s}));
    }

    QString support() const { return m_dir.filePath(QStringLiteral("support")); }
    QString recordFile() const { return m_dir.filePath(QStringLiteral("home/update-activation.json")); }

    // Returns an empty array when the runtime never wrote its state file, so "nothing reported"
    // and "no file" read alike.
    QJsonArray recordedOutcomes() const
    {
        QFile state(support() + QStringLiteral("/runtime-sim/state.json"));
        if (!state.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(state.readAll()).object().value(QStringLiteral("updateActivations")).toArray();
    }

    // Release A runs the assistant, prepares the update to B and hands it to the framework.
    AppUpdateActivationRecord handOffFromAToB()
    {
        // The pid of the assistant running before the update is kept, so later checks can prove
        // that process died and a different one replaced it.
        const PackagedServiceStatus running = awaitResult(client(kReleaseA).activateService(true));
        EXPECT_TRUE(running.running);
        m_pidBeforeUpdate = running.daemonRuntime->pid.value_or(0);

        auto a = launch(kReleaseA);
        QList<AppUpdatePreparationProgress> progress;
        const AppUpdateActivationRecord prepared = awaitResult(a->prepareForRelaunch(
            kReleaseB, true, [&](AppUpdatePreparationProgress p) { progress.append(p); }, CancelToken()));
        // The preparation callback is expected to report progress exactly twice.
        EXPECT_EQ(progress.size(), 2);
        EXPECT_EQ(prepared.assistantPIDBeforeUpdate, m_pidBeforeUpdate);
        // After the handoff the assistant must be stopped and its process gone, with the record on
        // disk in the glintHandoff phase for the next launch to find.
        const AppUpdateActivationRecord handedOff = awaitResult(a->markGlintHandoff(prepared.updateID));

        EXPECT_FALSE(awaitResult(client(kReleaseA).serviceStatus()).running);
        EXPECT_FALSE(processIsAlive(m_pidBeforeUpdate));
        const std::optional<AppUpdateActivationRecord> stored = a->pendingRecord();
        EXPECT_EQ(stored->updateID, handedOff.updateID);
        EXPECT_EQ(stored->phase, AppUpdateActivationPhase::glintHandoff);
        return handedOff;
    }

    QTemporaryDir m_dir;
    // Declared after m_dir because members initialize in declaration order, so support() already
    // names a valid directory. The runtime's support files and the app's logs share that folder.
    vesk::testing::ScopedVariable m_supportFolder{"VESK_RUNTIME_SIM_SUPPORT_DIR", support().toUtf8()};
    vesk::testing::ScopedVariable m_logFolder{"VESK_APP_SUPPORT_DIR", support().toUtf8()};
    VeskRuntimeDescriptor m_runtime;
    qint64 m_pidBeforeUpdate = 0;
};

} // namespace

TEST_F(ActivationEndToEnd, TheNewReleaseBringsTheAssistantBackAsItselfAndTellsTheRuntime)
{
    const AppUpdateActivationRecord handedOff = handOffFromAToB();

    // Only B matches the handed-off target. Completion deletes the record file and reports exactly
    // one outcome to the runtime.
    const AppUpdateActivationOutcome outcome = awaitResult(launch(kReleaseB)->recoverAfterLaunch(std::nullopt));
    ASSERT_EQ(outcome.kind(), AppUpdateActivationOutcome::Kind::completed)
        << outcome.errorClass().value_or("").toStdString();
    EXPECT_FALSE(QFile::exists(recordFile()));

    const QJsonArray outcomes = recordedOutcomes();
    ASSERT_EQ(outcomes.size(), 1);
    const QJsonObject reported = outcomes.first().toObject();
    // QJsonObject keeps its keys sorted, so the expected list is in alphabetical order.
    EXPECT_EQ(reported.keys(), (QStringList{"assistant_was_running", "channel", "recovery_attempts", "source_build",
                                            "source_version", "target_build", "target_version", "update_id"}));
    // The runtime receives the update ID as a lowercase UUID without braces.
    EXPECT_EQ(reported.value("update_id").toString(), handedOff.updateID.toString(QUuid::WithoutBraces).toLower());
    // One attempt, matching the single recoverAfterLaunch call.
    EXPECT_EQ(reported.value("recovery_attempts").toInteger(), 1);
    EXPECT_EQ(reported.value("target_build").toString(), "110");

    const PackagedServiceStatus after = awaitResult(client(kReleaseB).serviceStatus());
    EXPECT_TRUE(after.running);
    ASSERT_TRUE(after.daemonRuntime && after.daemonRuntime->pid && after.daemonRuntime->identity);
    // A new assistant process that carries B's build, 110.
    EXPECT_NE(*after.daemonRuntime->pid, m_pidBeforeUpdate);
    EXPECT_EQ(after.daemonRuntime->identity->appBuildVersion, "110");
    EXPECT_EQ(after.runtimeIdentityCurrent, true);
    // Identity currency is judged against the asking client's release, so A's client sees a
    // mismatch.
    EXPECT_EQ(awaitResult(client(kReleaseA).serviceStatus()).runtimeIdentityCurrent, false)
        << "the assistant is B's now";
}

// After the update the new release reconciles the runtime, as every refresh does, with the
// core tools never installed (nobody went through the setup here). What does not match is
// repaired by activation, the assistant then a new process as the reconciliation's wait asks,
// and from then on the runtime is current: no reconciliation fails and retries for good.
TEST_F(ActivationEndToEnd, TheNewReleaseFindsTheRuntimeCurrentOnceActivated)
{
    handOffFromAToB();
    auto b = launch(kReleaseB);
    ASSERT_EQ(awaitResult(b->recoverAfterLaunch(std::nullopt)).kind(), AppUpdateActivationOutcome::Kind::completed);
    // Two refreshes, so the second shows the first left nothing that needed repair again.
    for (int refresh = 1; refresh <= 2; ++refresh) {
        SCOPED_TRACE(refresh);
        std::optional<AppUpdateRuntimeReconciliationOutcome> reconciled;
        // A thrown error counts as a failure and leaves the optional empty, which the assertion
        // below then stops on.
        EXPECT_NO_THROW(reconciled = awaitResult(b->reconcileCurrentRuntime(true, CancelToken())));
        ASSERT_TRUE(reconciled.has_value());
        EXPECT_EQ(reconciled->kind(), AppUpdateRuntimeReconciliationOutcome::Kind::current);
    }
    const PackagedServiceStatus after = awaitResult(client(kReleaseB).serviceStatus());
    EXPECT_TRUE(after.running);
    EXPECT_TRUE(after.doctor.requiredPlatformToolsReady());
    EXPECT_EQ(after.runtimeIdentityCurrent, true);
}

TEST_F(ActivationEndToEnd, TheOldReleaseComingBackRestoresTheAssistantWithoutReporting)
{
    handOffFromAToB();

    // The source release relaunching takes the update back: the record is removed, nothing is
    // reported, and the assistant returns with build 100.
    const AppUpdateActivationOutcome outcome = awaitResult(launch(kReleaseA)->recoverAfterLaunch(std::nullopt));
    EXPECT_EQ(outcome.kind(), AppUpdateActivationOutcome::Kind::restoredSource)
        << outcome.errorClass().value_or("").toStdString();
    EXPECT_FALSE(QFile::exists(recordFile()));
    EXPECT_TRUE(recordedOutcomes().isEmpty());
    const PackagedServiceStatus after = awaitResult(client(kReleaseA).serviceStatus());
    EXPECT_TRUE(after.running);
    EXPECT_EQ(after.daemonRuntime->identity->appBuildVersion, "100");
}

TEST_F(ActivationEndToEnd, AThirdReleaseLeavesTheAssistantStoppedAndTheRecordWaiting)
{
    handOffFromAToB();

    // C matches neither release, so recovery waits instead of activating.
    const AppUpdateActivationOutcome outcome = awaitResult(launch(kReleaseC)->recoverAfterLaunch(std::nullopt));
    ASSERT_EQ(outcome.kind(), AppUpdateActivationOutcome::Kind::waitingForExpectedBundle);
    // A second C coordinator reads the same file, showing the failed record persisted with its
    // error class.
    const std::optional<AppUpdateActivationRecord> stored = launch(kReleaseC)->pendingRecord();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->phase, AppUpdateActivationPhase::activationFailed);
    EXPECT_EQ(stored->lastErrorClass, "bundle_identity_mismatch");
    // The assistant stopped at handoff stays stopped while the record waits.
    EXPECT_FALSE(awaitResult(client(kReleaseC).serviceStatus()).running);
}

} // namespace vesk
