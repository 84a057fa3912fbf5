/*
 * Implements the fakes a shell view model test builds on and the harness that wires them in. The
 * harness constructor fills a Dependencies value with a fake clock, the scripted runtime, the fake
 * capability manager and a session store in a temporary folder. It also adds lambdas that record
 * log lines and opened URLs into the harness's own fields. A test may change these through
 * dependencies() before build() creates the model from them. The fake coordinator serves only the
 * calls the view model makes and fails the test on the others, while free helpers build records
 * and a sign-in reply with fixed values.
 */
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"

#include "tests/support/EventLoop.h"

#include <QCoro/QCoroFuture>

namespace vesk::testing {

QCoro::Task<CapabilityStatusReport> FakeCapabilityManager::statusReport()
{
    // Counting calls lets a test check how many times the model asked for a report.
    ++statusReports;
    CapabilityStatusReport answer = report; // QCoro moves what co_return names
    co_return answer;
}

QCoro::Task<CapabilityStatusReport> FakeCapabilityManager::request(CapabilityKind kind)
{
    requests.append(kind);
    // When afterRequest is set, a request overwrites `report` with it, so later statusReport calls
    // also see the state after the request.
    if (afterRequest)
        report = *afterRequest;
    CapabilityStatusReport answer = report;
    co_return answer;
}

std::optional<AppUpdateActivationRecord> FakeActivationCoordinator::pendingRecord()
{
    calls.append(QStringLiteral("pendingRecord"));
    return record;
}

std::optional<AppUpdateActivationRecord> FakeActivationCoordinator::suppressAssistantResumeAfterSignOut()
{
    calls.append(QStringLiteral("suppressAssistantResumeAfterSignOut"));
    // Changes the stored record itself, so a later pendingRecord also returns assistantWasRunning
    // as false.
    if (record)
        record->assistantWasRunning = false;
    return record;
}

QCoro::Task<AppUpdateActivationRecord> FakeActivationCoordinator::prepareForRelaunch(AppUpdateReleaseIdentity,
                                                                                     std::optional<bool>,
                                                                                     ProgressHandler, CancelToken)
{
    // ADD_FAILURE records a failure without stopping the test, so the coroutine still completes
    // with an empty record.
    ADD_FAILURE() << "prepareForRelaunch is not the view model's";
    co_return AppUpdateActivationRecord();
}

QCoro::Task<AppUpdateActivationRecord> FakeActivationCoordinator::markGlintHandoff(QUuid)
{
    ADD_FAILURE() << "markGlintHandoff is not the view model's";
    co_return AppUpdateActivationRecord();
}

QCoro::Task<AppUpdateActivationOutcome> FakeActivationCoordinator::recoverAfterLaunch(std::optional<QUuid> expected)
{
    // Logs the expected ID without braces, or "any" when none was given, so a test can assert
    // which update the model asked to recover.
    calls.append(QStringLiteral("recoverAfterLaunch ")
                 + (expected ? expected->toString(QUuid::WithoutBraces) : QStringLiteral("any")));
    // The outcome is copied before any wait, so changing `outcome` while the recovery is held does
    // not change what this call returns.
    AppUpdateActivationOutcome answer = outcome;
    // The task stays suspended until the test finishes the promise, so the model sees the recovery
    // as still running.
    if (recoveryHeld) {
        QFuture<void> released = recoveryHeld->future();
        co_await released;
    }
    co_return answer;
}

QCoro::Task<AppUpdateRuntimeReconciliationOutcome>
FakeActivationCoordinator::reconcileCurrentRuntime(std::optional<bool>, CancelToken)
{
    ADD_FAILURE() << "no runtime reconciliation expected";
    co_return AppUpdateRuntimeReconciliationOutcome::notInstalled();
}

QCoro::Task<void> TestableShellViewModel::refreshInTransaction()
{
    // Runs refresh inside runServiceTransaction, which supplies the ServiceTransactionOwned token
    // that refresh takes.
    auto transaction = runServiceTransaction([this](ServiceTransactionOwned owned) { return refresh(owned); });
    co_await transaction;
}

namespace {

// The store's settings are an INI file in the temporary folder, so each harness starts with empty
// sign-in state.
std::shared_ptr<VeskAuthSessionStore> storeIn(const QString& folder)
{
    return std::make_shared<VeskAuthSessionStore>(
        std::make_shared<QSettings>(folder + QStringLiteral("/defaults.ini"), QSettings::IniFormat));
}

} // namespace

// m_folder is declared before the other members, so it exists when sessionStore is built from its
// path. The recovery store reads, writes and clears storedGrant, where a test can seed or inspect
// it.
ShellViewModelHarness::ShellViewModelHarness()
    : sessionStore(storeIn(m_folder.path())),
      m_dependencies(sessionStore,
                     VeskAuthRecoveryStore([this] { return storedGrant; },
                                           [this](const QString& grant) { storedGrant = grant; },
                                           [this] { storedGrant.reset(); }),
                     VeskServiceTransactionGate())
{
    m_dependencies.clock = clock;
    m_dependencies.locateRuntime = [] {
        return VeskRuntimeDescriptor::forManifest(VeskRuntimeDescriptor::Source::repoBuild,
                                                  QStringLiteral("/opt/vesk-runtime/manifest.json"));
    };
    // The runtime pointer is captured by value, so every descriptor yields the same scripted
    // runtime whatever its manifest path.
    m_dependencies.makeRuntimeCommands = [runtime = runtime](const VeskRuntimeDescriptor&) { return runtime; };
    m_dependencies.makeAuthClient = [] { return VeskAuthClient(QUrl(QStringLiteral("https://auth.example.test"))); };
    m_dependencies.mainBundlePath = QStringLiteral("/Applications/Vesk.app");
    AppReleaseMetadata metadata;
    metadata.shortVersion = QStringLiteral("1.4.0");
    metadata.buildVersion = QStringLiteral("112");
    metadata.channel = QStringLiteral("stable");
    m_dependencies.appReleaseMetadata = metadata;
    // A manifest fetch fails the test; a test that needs one replaces this before build().
    m_dependencies.fetchManifest = [](QUrl) -> QCoro::Task<AppReleaseManifest> {
        ADD_FAILURE() << "no manifest fetch expected";
        co_return AppReleaseManifest();
    };
    m_dependencies.openURL = [this](const QUrl& url) { openedURLs.append(url); };
    m_dependencies.capabilityManager = capabilities;
    m_dependencies.log = [this](const QString& line) { logLines.append(line); };
    // Liveness is unknown and sign-in is never invalidated unless a test replaces these fetchers.
    m_dependencies.assistantLivenessFetcher
        = []() -> QCoro::Task<VeskAssistantLiveness> { co_return VeskAssistantLiveness::unknown; };
    m_dependencies.authInvalidationFetcher = []() -> QCoro::Task<bool> { co_return false; };
    // None, unless a test brings its own: the real one would reach the home folder.
    m_dependencies.makeActivationCoordinator
        = [](const VeskRuntimeDescriptor&, const AppUpdateReleaseIdentity&, bool) { return nullptr; };
}

TestableShellViewModel& ShellViewModelHarness::build()
{
    // Each call builds a fresh model from the current dependencies and destroys any earlier one.
    // model() is valid only after build().
    m_model = std::make_unique<TestableShellViewModel>(m_dependencies);
    return *m_model;
}

bool ShellViewModelHarness::settle(const std::function<bool()>& condition)
{
    // Scripted runtime answers and held recoveries are delivered only while events are processed
    // here.
    return processEventsUntil(condition);
}

void ShellViewModelHarness::run(QCoro::Task<void> task)
{
    awaitResult(task);
}

QStringList ShellViewModelHarness::logLinesStartingWith(const QString& prefix) const
{
    QStringList lines;
    for (const QString& line : logLines) {
        if (line.startsWith(prefix))
            lines.append(line);
    }
    return lines;
}

// plistValid follows `installed` and loaded follows `running`, so serviceStatus(true, false) is
// installed with a valid plist but neither loaded nor running.
PackagedServiceStatus serviceStatus(bool installed, bool running)
{
    PackagedServiceStatus status;
    status.installed = installed;
    status.plistValid = installed;
    status.loaded = running;
    status.running = running;
    return status;
}

// Only the token-present and onboarding flags are set; every other field keeps its default.
PackagedDoctorReport signedInDoctor(bool onboardingCompleted)
{
    PackagedDoctorReport doctor;
    doctor.auth.tokenPresent = true;
    doctor.onboarding.completed = onboardingCompleted;
    return doctor;
}

QByteArray redeemReply()
{
    // The account and user values carry leading and trailing spaces, which lets a test check how
    // the model handles them.
    return R"({
        "ok": true, "account_email": " Ada@Example.org ", "user_id": " user-1 ", "device_id": "device-1",
        "auth_token": "tok-secret", "auth_token_expires_at": 1893456000, "openrouter_api_key": "or-secret",
        "openrouter_key_hash": "hash-1",
        "runtime_key": {"id": "key-1", "label": "Mac", "weekly_limit_usd": 12.5, "limit_reset": "weekly",
                        "guardrail_id": "guard-1"}
    })";
}

// The target, 1.4.0 (112) on "stable", matches the harness's app metadata, so a record from this
// helper describes an update to the build that is running.
AppUpdateActivationRecord updateRecord(AppUpdateActivationPhase phase, bool wasInstalled, bool wasRunning)
{
    AppUpdateActivationRecord record;
    record.schemaVersion = 1;
    record.updateID = QUuid(QStringLiteral("{6f1c2f0e-7a55-4f7e-9c1d-2b7c1d0e9a11}"));
    record.sourceVersion = QStringLiteral("1.3.0");
    record.sourceBuild = QStringLiteral("111");
    record.targetVersion = QStringLiteral("1.4.0");
    record.targetBuild = QStringLiteral("112");
    record.channel = QStringLiteral("stable");
    record.assistantWasInstalled = wasInstalled;
    record.assistantWasRunning = wasRunning;
    record.phase = phase;
    return record;
}

} // namespace vesk::testing
