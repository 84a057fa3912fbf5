/*
 * Tests the shell view model's state rules through ShellViewModelHarness. The harness runtime
 * answers each command text with whatever record, reply or failure was scripted for it, and its
 * test clock holds every sleep until the test advances time. Each test scripts the commands first,
 * then calls build(), then drives the model with run() and settle(), advancing the clock to reach
 * timer deadlines. The tests cover the four-second notice timer, how the root route and selected
 * section follow the status report and sign-in state, and the onboarding steps and summary. They
 * also cover sign-in labels, serialized service transactions, and cancelling sleeping loops when
 * the model is destroyed.
 */
#include "VeskShellCore/base/VeskShellError.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;
using namespace std::chrono_literals;

namespace {

// Worked timeline: a notice set at t=0 would clear at t=4s. Setting it again at t=3s moves the
// deadline to t=7s, so it is still up at t=6s and gone at t=7s.
TEST(ShellViewModelNotice, EveryAssignmentRestartsItsFourSeconds)
{
    ShellViewModelHarness harness;
    harness.runtime->setRecord(QStringLiteral("bootstrap status"), serviceStatus(false, false));
    harness.runtime->setRecord(QStringLiteral("settings print"), PackagedSettings());
    for (const char* command : {"bootstrap install-launch-agent", "bootstrap connectors", "bootstrap memories"})
        harness.runtime->setReply(QString::fromUtf8(command), serviceStatus().toJson());
    harness.runtime->setRecord(QStringLiteral("bootstrap connectors"), PackagedConnectorCatalogReport());
    harness.runtime->setRecord(QStringLiteral("bootstrap memories"), PackagedMemoriesReport());
    auto& model = harness.build();
    harness.run(model.installLaunchAgent());
    ASSERT_EQ(model.notice(), u"Installed the background assistant.");
    // Waits until the notice timer is the only sleep outstanding, so the advance below counts from
    // its start.
    harness.settle([&] { return harness.clock->pendingSleeps() == 1; });
    harness.clock->advance(3s);
    // The same text again, three seconds later: visible until four seconds after it.
    harness.run(model.installLaunchAgent());
    // Two recorded sleeps with only one pending shows the first timer was cancelled rather than
    // left running beside the new one.
    harness.settle([&] { return harness.clock->sleeps().size() == 2 && harness.clock->pendingSleeps() == 1; });
    harness.clock->advance(3s);
    harness.settle();
    // At t=6s the notice is six seconds past the first assignment but only three past the second.
    EXPECT_TRUE(model.notice());
    harness.clock->advance(1s);
    harness.settle([&] { return !model.notice(); });
    EXPECT_FALSE(model.notice());
    harness.settle();
    // Once the notice clears, no timer is left behind.
    EXPECT_EQ(harness.clock->pendingSleeps(), 0);
}

// A failed start removes the notice left by the successful one and cancels its timer instead of
// letting it fire later.
TEST(ShellViewModelNotice, AnErrorClearsTheNoticeAndItsTimer)
{
    ShellViewModelHarness harness;
    for (const char* command : {"bootstrap start", "bootstrap status"})
        harness.runtime->setRecord(QString::fromUtf8(command), serviceStatus());
    harness.runtime->setRecord(QStringLiteral("settings print"), PackagedSettings());
    harness.runtime->setRecord(QStringLiteral("bootstrap connectors"), PackagedConnectorCatalogReport());
    harness.runtime->setRecord(QStringLiteral("bootstrap memories"), PackagedMemoriesReport());
    auto& model = harness.build();
    harness.run(model.startService());
    // The first start succeeds and leaves a notice with its timer sleeping.
    harness.settle([&] { return harness.clock->pendingSleeps() == 1; });
    // Only the next start call fails, with a process failure.
    harness.runtime->failNext(QStringLiteral("bootstrap start"),
                              VeskShellError::processFailed({}, 1, QStringLiteral("Error: busy\n")));
    harness.run(model.startService());
    EXPECT_FALSE(model.notice());
    harness.settle();
    EXPECT_EQ(harness.clock->pendingSleeps(), 0);
}

TEST(ShellViewModelNavigation, FollowsTheRoute)
{
    // doctor left empty makes bootstrap status fail; refreshed says whether a refresh runs before
    // the route is read; pendingSignIn and grant seed the session store and the stored grant.
    struct Case {
        const char* name;
        std::optional<PackagedDoctorReport> doctor;
        bool refreshed;
        bool pendingSignIn;
        bool grant;
        ShellRootRoute route;
    };
    // A default-constructed report, which the table expects to route to signedOut.
    PackagedDoctorReport signedOut;
    // The rows show the priority. Without a refresh the route stays loading, and a failed status
    // wins even over a pending sign-in with a grant. A pending sign-in wins over both signed-in
    // and signed-out reports, and signedInDoctor(false) leads to onboarding.
    const Case cases[] = {
        {"loading", std::nullopt, false, false, false, ShellRootRoute::loading},
        {"no report after the refresh", std::nullopt, true, true, true, ShellRootRoute::needsAttention},
        {"pending with grant, signed in", signedInDoctor(), true, true, true, ShellRootRoute::magicLinkPending},
        {"signed in, setup open", signedInDoctor(false), true, false, false, ShellRootRoute::onboarding},
        {"signed in, set up", signedInDoctor(), true, false, false, ShellRootRoute::dashboard},
        {"signed out", signedOut, true, false, false, ShellRootRoute::signedOut},
        {"signed out, link pending", signedOut, true, true, false, ShellRootRoute::magicLinkPending},
    };
    for (const Case& c : cases) {
        ShellViewModelHarness harness;
        if (c.pendingSignIn)
            harness.sessionStore->prepareSignIn(QStringLiteral("kai@example.com"));
        if (c.grant)
            harness.storedGrant = QStringLiteral("grant");
        if (c.doctor) {
            PackagedServiceStatus status = serviceStatus();
            status.doctor = *c.doctor;
            harness.runtime->setRecord(QStringLiteral("bootstrap status"), status);
        } else {
            // Without a report the status command fails, so the refresh ends with no report at
            // all.
            harness.runtime->failNext(QStringLiteral("bootstrap status"), VeskShellError::processFailed({}, 1, {}));
        }
        harness.runtime->setRecord(QStringLiteral("settings print"), PackagedSettings());
        harness.runtime->setRecord(QStringLiteral("bootstrap connectors"), PackagedConnectorCatalogReport());
        harness.runtime->setRecord(QStringLiteral("bootstrap memories"), PackagedMemoriesReport());
        auto& model = harness.build();
        // Memories is selected first so each row shows whether normalization keeps it or replaces
        // it.
        model.setSelectedSection(ShellSection::memories);
        if (c.refreshed)
            harness.run(model.refreshInTransaction());
        model.normalizeNavigationSelection();
        EXPECT_EQ(model.rootRoute(), c.route) << c.name;
        // Only the dashboard keeps memories; onboarding forces its own section, and every other
        // route falls back to overview.
        const ShellSection expected = c.route == ShellRootRoute::dashboard    ? ShellSection::memories
                                      : c.route == ShellRootRoute::onboarding ? ShellSection::onboarding
                                                                              : ShellSection::overview;
        EXPECT_EQ(model.selectedSection(), expected) << c.name;
        // Normalizing into onboarding also moves the step to telegram.
        if (c.route == ShellRootRoute::onboarding) {
            EXPECT_EQ(model.onboardingStep(), OnboardingFlowStep::telegram) << c.name;
        }
        // The dashboard does not keep the onboarding section either; normalization resets it to
        // overview.
        if (c.route == ShellRootRoute::dashboard) {
            model.setSelectedSection(ShellSection::onboarding);
            model.normalizeNavigationSelection();
            EXPECT_EQ(model.selectedSection(), ShellSection::overview) << c.name;
        }
    }
}

TEST(ShellViewModelOnboardingSteps, MoveWithinTheFlow)
{
    ShellViewModelHarness harness;
    auto& model = harness.build();
    // A fresh model starts on the about step, and neither advancing nor going back moves it from
    // there.
    model.advanceOnboardingStep();
    EXPECT_EQ(model.onboardingStep(), OnboardingFlowStep::about) << "about lies outside the flow";
    model.goToPreviousOnboardingStep();
    EXPECT_EQ(model.onboardingStep(), OnboardingFlowStep::about);
    EXPECT_FALSE(model.telegramStepReady());
    // The token is judged after trimming, so whitespace alone leaves the step not ready.
    model.setFormText(OnboardingFormState::TextField::telegramBotToken, QStringLiteral("   "));
    EXPECT_FALSE(model.telegramStepReady()) << "blank counts as missing";
    model.setFormText(OnboardingFormState::TextField::telegramBotToken, QStringLiteral("123:abc"));
    EXPECT_TRUE(model.telegramStepReady());
    // With only a token entered, the summary marks the token ready and the rest as later or
    // optional.
    EXPECT_EQ(model.onboardingSummaryRows(), (QList<ShellSummaryRow>{{"Bot token", "Ready"},
                                                                     {"First Telegram message", "Needed after start"},
                                                                     {"Profile", "Vesk will ask naturally in chat"},
                                                                     {"Groups and topics", "Optional later"}}));
}

TEST(ShellViewModelSignInProgress, ShowsEachPresentationWhereItBelongs)
{
    ShellViewModelHarness harness;
    auto& model = harness.build();
    // With no form email the label falls back to generic text; an entered email is shown trimmed.
    EXPECT_EQ(model.pendingSignInEmailLabel(), u"your email");
    model.setFormText(OnboardingFormState::TextField::accountEmail, QStringLiteral(" kai@example.com "));
    EXPECT_EQ(model.pendingSignInEmailLabel(), u"kai@example.com");
    // Neither progress presentation shows while no sign-in is underway.
    EXPECT_FALSE(model.blockingAuthProgress());
    EXPECT_FALSE(model.inlineAuthProgress());
}

// Three transactions are requested at once. They run one at a time in order, a throwing body does
// not stall the ones behind it, and the count falls back to zero.
TEST(ShellViewModelTransactions, CountWaitersAndRecoverFromFailures)
{
    ShellViewModelHarness harness;
    auto& model = harness.build();
    using Owned = TestableShellViewModel::ServiceTransactionOwned;
    QStringList order;
    // The first holds the transaction for five seconds of test-clock time, keeping the other two
    // waiting.
    auto first = model.runServiceTransaction([&order, clock = harness.clock](Owned) {
        order.append(QStringLiteral("first"));
        return clock->sleep(5s, CancelToken());
    });
    auto failing = model.runServiceTransaction([&order](Owned) -> QCoro::Task<int> {
        order.append(QStringLiteral("failing"));
        throw VeskShellError::processFailed({}, 1, {});
    });
    auto last = model.runServiceTransaction([&order](Owned) {
        order.append(QStringLiteral("last"));
        return []() -> QCoro::Task<int> { co_return 7; }();
    });
    // All three count as pending right after they are requested, before any body has finished.
    EXPECT_EQ(model.pendingServiceTransactionCount(), 3);
    EXPECT_TRUE(model.serviceTransactionIsActive());
    harness.settle();
    // Settling alone runs only the first body; the others wait behind its sleep.
    EXPECT_EQ(order, QStringList{QStringLiteral("first")});
    harness.clock->advance(5s);
    awaitResult(first);
    // The failure reaches only its own awaiter, and the next transaction still runs.
    EXPECT_THROW(awaitResult(failing), VeskShellError);
    EXPECT_EQ(awaitResult(last), 7);
    EXPECT_EQ(order, (QStringList{"first", "failing", "last"}));
    EXPECT_EQ(model.pendingServiceTransactionCount(), 0);
    EXPECT_FALSE(model.serviceTransactionIsActive());
}

TEST(ShellViewModelLifetime, DestroyingItWhileItsLoopsSleepIsClean)
{
    ShellViewModelHarness harness;
    // The manifest URL gives release monitoring something to fetch. The fetch always throws and
    // the reconciler always returns nothing, so neither loop can finish.
    AppReleaseMetadata metadata = *harness.dependencies().appReleaseMetadata;
    metadata.manifestURL = QUrl(QStringLiteral("https://releases.vesk.invalid/stable/latest.json"));
    harness.dependencies().appReleaseMetadata = metadata;
    harness.dependencies().fetchManifest = [](QUrl) -> QCoro::Task<AppReleaseManifest> { throw Error("offline"); };
    harness.dependencies().assistantRuntimeReconciler
        = [](std::optional<bool>) -> QCoro::Task<std::optional<PackagedServiceStatus>> { co_return std::nullopt; };
    PackagedServiceStatus broken = serviceStatus();
    // An invalid plist keeps the started service in a broken state.
    broken.plistValid = false;
    harness.runtime->setRecord(QStringLiteral("bootstrap status"), broken);
    harness.runtime->setRecord(QStringLiteral("bootstrap start"), broken);
    harness.runtime->setRecord(QStringLiteral("settings print"), PackagedSettings());
    harness.runtime->setRecord(QStringLiteral("bootstrap connectors"), PackagedConnectorCatalogReport());
    harness.runtime->setRecord(QStringLiteral("bootstrap memories"), PackagedMemoriesReport());
    auto& model = harness.build();
    model.setAppReleaseMonitoringEnabled(true);
    harness.run(model.startService()); // a notice timer and a reconciliation retry
    // Three sleeps: the notice timer, the reconciliation retry, and one from the enabled release
    // monitoring after its failed fetch.
    harness.settle([&] { return harness.clock->pendingSleeps() == 3; });
    ASSERT_EQ(harness.clock->pendingSleeps(), 3);
    // Destroying the model must cancel every one of those sleeps.
    harness.destroyModel();
    harness.settle([&] { return harness.clock->pendingSleeps() == 0; });
    EXPECT_EQ(harness.clock->pendingSleeps(), 0);
    // Advancing a day past every deadline checks that nothing cancelled wakes against the
    // destroyed model.
    harness.clock->advance(24h);
}

} // namespace
