#include "tests/VeskShellApp/support/ShellViewModelHarness.h"

#include "tests/support/EventLoop.h"

namespace vesk::testing {

QCoro::Task<CapabilityStatusReport> FakeCapabilityManager::statusReport()
{
    ++statusReports;
    CapabilityStatusReport answer = report; // QCoro moves what co_return names
    co_return answer;
}

QCoro::Task<void> TestableShellViewModel::recoverLaunchState()
{
    auto transaction = runServiceTransaction([this](ServiceTransactionOwned owned) { return refresh(owned); });
    co_await transaction;
}

QCoro::Task<void> TestableShellViewModel::startSignIn()
{
    ADD_FAILURE() << "startSignIn is not exercised here";
    co_return;
}

QCoro::Task<void> TestableShellViewModel::resumePendingSignInIfNeeded()
{
    ADD_FAILURE() << "resumePendingSignInIfNeeded is not exercised here";
    co_return;
}

void TestableShellViewModel::clearPendingSignInRequest()
{
    ADD_FAILURE() << "clearPendingSignInRequest is not exercised here";
}

QCoro::Task<void> TestableShellViewModel::activateOnboarding()
{
    ADD_FAILURE() << "activateOnboarding is not exercised here";
    co_return;
}

QString TestableShellViewModel::telegramSetupSummary() const
{
    ADD_FAILURE() << "telegramSetupSummary is not exercised here";
    return {};
}

QString TestableShellViewModel::telegramGuideActionTitle() const
{
    ADD_FAILURE() << "telegramGuideActionTitle is not exercised here";
    return {};
}

void TestableShellViewModel::openRelevantTelegramGuide()
{
    ADD_FAILURE() << "openRelevantTelegramGuide is not exercised here";
}

namespace {

std::shared_ptr<VeskAuthSessionStore> storeIn(const QString& folder)
{
    return std::make_shared<VeskAuthSessionStore>(
        std::make_shared<QSettings>(folder + QStringLiteral("/defaults.ini"), QSettings::IniFormat));
}

} // namespace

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
    m_dependencies.makeRuntimeCommands = [runtime = runtime](const VeskRuntimeDescriptor&) { return runtime; };
    m_dependencies.makeAuthClient = [] { return VeskAuthClient(QUrl(QStringLiteral("https://auth.example.test"))); };
    m_dependencies.mainBundlePath = QStringLiteral("/Applications/Vesk.app");
    AppReleaseMetadata metadata;
    metadata.shortVersion = QStringLiteral("1.4.0");
    metadata.buildVersion = QStringLiteral("112");
    metadata.channel = QStringLiteral("stable");
    m_dependencies.appReleaseMetadata = metadata;
    m_dependencies.fetchManifest = [](QUrl) -> QCoro::Task<AppReleaseManifest> {
        ADD_FAILURE() << "no manifest fetch expected";
        co_return AppReleaseManifest();
    };
    m_dependencies.openURL = [this](const QUrl& url) { openedURLs.append(url); };
    m_dependencies.capabilityManager = capabilities;
    m_dependencies.log = [this](const QString& line) { logLines.append(line); };
    m_dependencies.assistantLivenessFetcher
        = []() -> QCoro::Task<VeskAssistantLiveness> { co_return VeskAssistantLiveness::unknown; };
    m_dependencies.authInvalidationFetcher = []() -> QCoro::Task<bool> { co_return false; };
}

TestableShellViewModel& ShellViewModelHarness::build()
{
    m_model = std::make_unique<TestableShellViewModel>(m_dependencies);
    return *m_model;
}

bool ShellViewModelHarness::settle(const std::function<bool()>& condition)
{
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

PackagedServiceStatus serviceStatus(bool installed, bool running)
{
    PackagedServiceStatus status;
    status.installed = installed;
    status.plistValid = installed;
    status.loaded = running;
    status.running = running;
    return status;
}

PackagedDoctorReport signedInDoctor(bool onboardingCompleted)
{
    PackagedDoctorReport doctor;
    doctor.auth.tokenPresent = true;
    doctor.onboarding.completed = onboardingCompleted;
    return doctor;
}

} // namespace vesk::testing
