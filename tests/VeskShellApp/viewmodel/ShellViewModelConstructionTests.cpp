/*
 * Tests what ShellViewModel does while ShellViewModelHarness builds it: its starting state, how
 * failures to find the runtime or make the auth client turn into lastError and log lines, how
 * stored sign-in state is read, and which runtime copy counts as bundled with the app. Each test
 * replaces one dependency on the harness before build(), and the harness defaults cover everything
 * else. The tables run in loops with a fresh harness per case, and each failed expectation carries
 * the case name.
 */
#include "VeskShellCore/auth/VeskAuthError.h"
#include "VeskShellCore/base/VeskShellError.h"
#include "VeskShellCore/system/AccountHome.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

TEST(ShellViewModelConstruction, StartsEmptyWithoutRunningAnything)
{
    ShellViewModelHarness harness;
    // Construction alone starts nothing: no runtime calls are made and no log lines are written.
    auto& model = harness.build();
    EXPECT_TRUE(model.hasRuntime());
    EXPECT_TRUE(model.hasAuthClient());
    EXPECT_EQ(model.rootRoute(), ShellRootRoute::loading);
    EXPECT_EQ(model.selectedSection(), ShellSection::overview);
    EXPECT_EQ(model.onboardingStep(), OnboardingFlowStep::about);
    EXPECT_EQ(model.appReleaseState(), AppReleaseCheckState::idle());
    EXPECT_EQ(model.assistantLiveness(), VeskAssistantLiveness::unknown);
    EXPECT_FALSE(model.lastError());
    EXPECT_FALSE(model.hasPendingAuthRecovery());
    EXPECT_TRUE(model.form().installCoreTools);
    EXPECT_TRUE(harness.logLines.isEmpty());
    EXPECT_TRUE(harness.runtime->calls().isEmpty());
    // settle lets any queued work run. Zero sleeps on the clock then show that construction
    // started no background task.
    harness.settle();
    EXPECT_EQ(harness.clock->sleeps().size(), 0) << "no task";
}

TEST(ShellViewModelConstruction, ReportsWhatCouldNotBeMade)
{
    // Each locator throws a different kind of error, so the table can check whose text reaches the
    // user and whose reaches the log.
    const auto missingRuntime = []() -> VeskRuntimeDescriptor {
        throw VeskShellError::runtimeManifestNotFound({QStringLiteral("/a/manifest.json")});
    };
    const auto plainRuntimeFailure
        = []() -> VeskRuntimeDescriptor { throw Error(QStringLiteral("The local setup on this Mac is incomplete.")); };
    // A refusal names the file and what is wrong with it; a path in the home folder is written
    // from "~", which the debug log's redaction leaves readable.
    const auto refusedRuntime = []() -> VeskRuntimeDescriptor {
        throw VeskShellError::invalidManifest(QStringLiteral("manifest is writable by group or others at ")
                                              + accountHomeFolder() + QStringLiteral("/vesk/manifest.json"));
    };
    // A base URL with no scheme, padded with spaces, makes the auth client factory fail.
    const auto badSignIn = []() -> VeskAuthClient {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("VESK_AUTH_BASE_URL"), QStringLiteral(" no-scheme "));
        return VeskAuthClient(std::nullopt, environment);
    };
    struct Case {
        const char* name;
        ShellViewModel::RuntimeLocator locate;
        ShellViewModel::AuthClientFactory makeAuthClient;
        std::optional<QString> lastError;
        bool runtime;
        bool authClient;
        QStringList logged;
    };
    // The typed shell errors show this fixed sentence to the user and keep their detail for the
    // log. A plain Error's message is shown to the user as it is.
    const QString setupFallback = QStringLiteral("Vesk couldn't open the local setup on this Mac.");
    // A sign-in failure sets its own sentence but logs nothing. When both fail, lastError keeps
    // the runtime's sentence, and only the runtime failure is logged.
    const Case cases[] = {
        {"runtime missing: the locator's text names the manifest", missingRuntime, nullptr, setupFallback, false, true,
         {"shell-view-model event=runtime-unavailable reason=Unable to find a packaged Vesk runtime manifest. "
          "Checked: /a/manifest.json"}},
        {"runtime refused", refusedRuntime, nullptr, setupFallback, false, true,
         {"shell-view-model event=runtime-unavailable reason=Invalid packaged runtime manifest: manifest is writable "
          "by group or others at ~/vesk/manifest.json"}},
        {"runtime failure in plain words", plainRuntimeFailure, nullptr,
         QStringLiteral("The local setup on this Mac is incomplete."), false, true,
         {"shell-view-model event=runtime-unavailable reason=The local setup on this Mac is incomplete."}},
        {"sign-in base URL refused, in words that stay internal", nullptr, badSignIn,
         QStringLiteral("Vesk couldn't open sign-in on this Mac."), true, false, {}},
        {"both: the runtime's sentence wins", missingRuntime, badSignIn, setupFallback, false, false,
         {"shell-view-model event=runtime-unavailable reason=Unable to find a packaged Vesk runtime manifest. "
          "Checked: /a/manifest.json"}},
    };
    for (const Case& c : cases) {
        ShellViewModelHarness harness;
        // A null entry in a case keeps the harness's default dependency.
        if (c.locate)
            harness.dependencies().locateRuntime = c.locate;
        if (c.makeAuthClient)
            harness.dependencies().makeAuthClient = c.makeAuthClient;
        auto& model = harness.build();
        EXPECT_EQ(model.lastError(), c.lastError) << c.name;
        EXPECT_EQ(model.hasRuntime(), c.runtime) << c.name;
        EXPECT_EQ(model.hasAuthClient(), c.authClient) << c.name;
        EXPECT_EQ(harness.logLines, c.logged) << c.name;
    }
}

TEST(ShellViewModelConstruction, ReadsTheStoredSignInState)
{
    struct Case {
        const char* name;
        bool pendingSession;
        std::function<std::optional<QString>()> loadGrant;
        bool recovery;
    };
    // A stored grant with no pending sign-in means a recovery is pending. A keychain error while
    // loading the grant is absorbed: no recovery is flagged, and the pending session is still
    // reported.
    const Case cases[] = {
        {"nothing stored", false, [] { return std::nullopt; }, false},
        {"a grant without a pending sign-in", false, [] { return std::optional(QStringLiteral("grant")); }, true},
        {"a pending sign-in, keychain unreadable", true,
         []() -> std::optional<QString> { throw VeskShellError::keychainError(QStringLiteral("locked"), -25308); },
         false},
    };
    for (const Case& c : cases) {
        ShellViewModelHarness harness;
        if (c.pendingSession)
            harness.sessionStore->prepareSignIn(QStringLiteral("Kai@Example.com"));
        harness.dependencies().authRecoveryStore.loadGrant = c.loadGrant;
        auto& model = harness.build();
        EXPECT_EQ(model.hasPendingAuthRecovery(), c.recovery) << c.name;
        EXPECT_EQ(model.pendingAuthSession().has_value(), c.pendingSession) << c.name;
    }
}

TEST(ShellViewModelConstruction, OnlyTheCopyInsideTheRunningAppIsBundledWithIt)
{
    struct Case {
        VeskRuntimeDescriptor::Source source;
        const char* bundlePath;
        bool bundled;
    };
    // Only a bundled-resource source whose main bundle is at the exact "/Applications/Vesk.app"
    // path counts as bundled. The uppercase ".APP" case fails, so the comparison is
    // case-sensitive, and a build folder or any other source never counts.
    const Case cases[] = {
        {VeskRuntimeDescriptor::Source::bundledResource, "/Applications/Vesk.app", true},
        {VeskRuntimeDescriptor::Source::bundledResource, "/Applications/Vesk.APP", false},
        {VeskRuntimeDescriptor::Source::bundledResource, "/work/build", false},
        {VeskRuntimeDescriptor::Source::repoBuild, "/Applications/Vesk.app", false},
        {VeskRuntimeDescriptor::Source::explicitEnvironment, "/Applications/Vesk.app", false},
    };
    for (const Case& c : cases) {
        ShellViewModelHarness harness;
        harness.dependencies().locateRuntime = [source = c.source] {
            return VeskRuntimeDescriptor::forManifest(source, QStringLiteral("/opt/vesk-runtime/manifest.json"));
        };
        harness.dependencies().mainBundlePath = QString::fromUtf8(c.bundlePath);
        std::optional<bool> bundled;
        std::optional<AppUpdateReleaseIdentity> identity;
        // The coordinator factory only records the bundled flag and release identity it receives.
        // Returning an empty pointer is enough, since the test checks only those arguments.
        harness.dependencies().makeActivationCoordinator
            = [&](const VeskRuntimeDescriptor&, const AppUpdateReleaseIdentity& current, bool isBundled) {
                  bundled = isBundled;
                  identity = current;
                  return std::shared_ptr<AppUpdateActivationCoordinating>();
              };
        harness.build();
        EXPECT_EQ(bundled, c.bundled) << c.bundlePath;
        // The current release identity is the same in every case, so it depends on neither the
        // runtime source nor the bundle path.
        EXPECT_EQ(identity,
                  AppUpdateReleaseIdentity(QStringLiteral("1.4.0"), QStringLiteral("112"), QStringLiteral("stable")));
    }
}

} // namespace
