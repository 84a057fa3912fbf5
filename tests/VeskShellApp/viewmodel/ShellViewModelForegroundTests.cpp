/*
 * Tests how the shell view model reacts to foreground checks and to capability requests, driving
 * it through the harness's fake runtime, capability service, clock and log. The fixture wires the
 * liveness and auth-invalidation probes to shared values that each test sets, and records a
 * signed-in status plus empty settings, connectors and memories replies. refreshed() builds a
 * model, runs one refresh and then clears the recorded calls, so every assertion sees only the
 * commands its own steps issued. Most tests walk a table of cases and tag each failure with the
 * case name.
 */
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;
using namespace std::chrono_literals;

namespace {

// Returns the given value at once, so the liveness fetcher answers without any wait.
QCoro::Task<VeskAssistantLiveness> answerLiveness(VeskAssistantLiveness liveness)
{
    co_return liveness;
}

// Bumps the shared counter on every read before answering, which lets the monitor tests count
// polls.
QCoro::Task<bool> answerMarker(std::shared_ptr<int> asked, bool present)
{
    ++*asked;
    co_return present;
}

// Only the capabilities list is filled; every other field of the report keeps its default.
CapabilityStatusReport reportWith(std::initializer_list<CapabilityStatus> statuses)
{
    CapabilityStatusReport report;
    report.capabilities = statuses;
    return report;
}

// Without a remediation the entry carries none, so a request that reads it falls back to the
// kind-and-state text.
CapabilityStatus status(CapabilityKind kind, CapabilityAuthorizationState state,
                        std::optional<QString> remediation = std::nullopt)
{
    CapabilityStatus entry;
    entry.kind = kind;
    entry.state = state;
    entry.remediation = std::move(remediation);
    return entry;
}

// The probes answer what the test puts into `liveness` and `marker`.
class Foreground : public ::testing::Test {
protected:
    // The probes capture the shared pointers, not their values, so a test that writes *liveness or
    // *marker after construction changes what the next fetch answers.
    Foreground()
    {
        harness.dependencies().assistantLivenessFetcher = [state = liveness] { return answerLiveness(*state); };
        harness.dependencies().authInvalidationFetcher
            = [asked = markerReads, present = marker] { return answerMarker(asked, *present); };
        // The baseline status is signed in, so a refresh starts from a signed-in model.
        PackagedServiceStatus running = serviceStatus(true, true);
        running.doctor = signedInDoctor();
        harness.runtime->setRecord(QStringLiteral("bootstrap status"), running);
        harness.runtime->setRecord(QStringLiteral("settings print"), PackagedSettings());
        harness.runtime->setRecord(QStringLiteral("bootstrap connectors"), PackagedConnectorCatalogReport());
        harness.runtime->setRecord(QStringLiteral("bootstrap memories"), PackagedMemoriesReport());
    }

    // The model is owned by the harness; clearing calls last keeps the refresh's own commands out
    // of later checks.
    TestableShellViewModel& refreshed()
    {
        auto& model = harness.build();
        harness.run(model.refreshInTransaction());
        harness.runtime->clearCalls();
        return model;
    }

    // Starts as unknown until a test writes a value.
    std::shared_ptr<VeskAssistantLiveness> liveness
        = std::make_shared<VeskAssistantLiveness>(VeskAssistantLiveness::unknown);
    // False means the probe reports no invalidation unless a test raises it.
    std::shared_ptr<bool> marker = std::make_shared<bool>(false);
    std::shared_ptr<int> markerReads = std::make_shared<int>(0);
    ShellViewModelHarness harness;
};

TEST_F(Foreground, ALivenessChangeThatContradictsTheStatusReReadsIt)
{
    PackagedServiceStatus agreeing = serviceStatus(true, true);
    agreeing.runtimeIdentityCurrent = true;
    PackagedServiceStatus unreported = serviceStatus(true, true);
    PackagedServiceStatus staleSpec = agreeing;
    staleSpec.launchSpecCurrent = false;
    struct Case {
        const char* name;
        PackagedServiceStatus status;
        VeskAssistantLiveness from;
        VeskAssistantLiveness to;
        bool reread;
    };
    using L = VeskAssistantLiveness;
    // Reread is true where the new liveness cannot be confirmed by the held status: running to
    // stopped against a status from serviceStatus(true, true), running while the runtime identity
    // is unreported, running with a stale launch spec, or unknown. It is false where the status
    // agrees or nothing changed.
    const Case cases[] = {
        {"stopped while running", serviceStatus(true, true), L::running, L::stopped, true},
        {"stopped and agreed", serviceStatus(true, false), L::unknown, L::stopped, false},
        {"running and agreed", agreeing, L::stopped, L::running, false},
        {"identity not reported", unreported, L::stopped, L::running, true},
        {"stale launch spec", staleSpec, L::stopped, L::running, true},
        {"unknown with a status", serviceStatus(true, true), L::running, L::unknown, true},
        {"no change", serviceStatus(true, true), L::stopped, L::stopped, false},
    };
    for (const Case& c : cases) {
        // A signed-in doctor is attached so that only the service fields differ between rows.
        PackagedServiceStatus held = c.status;
        held.doctor = signedInDoctor();
        harness.runtime->setRecord(QStringLiteral("bootstrap status"), held);
        // Each row gets a fresh model built on its own status, so no flag carries over from the
        // row before.
        auto& model = refreshed();
        // Sets the starting liveness directly, without going through the probe.
        model.publishAssistantLiveness(c.from);
        *liveness = c.to;
        harness.run(model.refreshForegroundStateIfNeededSilently());
        EXPECT_EQ(model.assistantLiveness(), c.to) << c.name;
        EXPECT_EQ(harness.runtime->commandLines().contains(QStringLiteral("bootstrap status")), c.reread) << c.name;
        // The flag clears once the status was read again.
        harness.runtime->clearCalls();
        // The same answer a second time must cause no runtime call at all, for every row.
        harness.run(model.refreshForegroundStateIfNeededSilently());
        EXPECT_TRUE(harness.runtime->calls().isEmpty()) << c.name;
    }
    // Across all rows only the first one moves from running to stopped, so exactly one such line
    // is expected.
    EXPECT_EQ(harness.logLinesStartingWith("shell-view-model event=assistant-liveness changed from=running to=stopped")
                  .size(),
              1);
}

// The marker stays raised from here on, so every foreground check sees an invalidation.
TEST_F(Foreground, AnInvalidationIsHandledOncePerAppearanceAndRetriedWhileLoading)
{
    auto& model = refreshed();
    *marker = true;

    // A save in progress holds the sign-in refresh back.
    harness.runtime->setRecord(QStringLiteral("bootstrap memory-create"), PackagedMemoryMutationEnvelope());
    harness.runtime->holdNext(QStringLiteral("bootstrap memory-create"));
    auto saving = model.createMemory(QStringLiteral("x"));
    // Waits until the create call is held, so the model is mid-save when the checks below run.
    harness.settle([&] { return harness.runtime->heldCalls() == 1; });
    harness.run(model.refreshForegroundStateIfNeededSilently());
    harness.run(model.refreshForegroundStateIfNeededSilently());
    // Both checks see the marker, but the save keeps them from acting: each one is logged and the
    // session stays signed in.
    EXPECT_EQ(harness.logLinesStartingWith("shell-view-model event=auth-invalidation observed").size(), 2);
    EXPECT_TRUE(model.isSignedIn());
    harness.runtime->release(QStringLiteral("bootstrap memory-create"));
    awaitResult(saving);
    // The status now reports no token, so the reread after the save ends the sign-in.
    PackagedServiceStatus invalidated = serviceStatus(true, true);
    invalidated.doctor = signedInDoctor();
    invalidated.doctor.auth.tokenPresent = false;
    harness.runtime->setRecord(QStringLiteral("bootstrap status"), invalidated);

    // The third sighting is the first one that is acted on, because no save is pending any more.
    harness.run(model.refreshForegroundStateIfNeededSilently());
    EXPECT_EQ(harness.logLinesStartingWith("shell-view-model event=auth-invalidation observed").size(), 3);
    EXPECT_FALSE(model.isSignedIn());
    EXPECT_EQ(model.notice(), u"Vesk access on this Mac ended. Sign in again to restore this Mac.");

    harness.runtime->clearCalls();
    harness.run(model.refreshForegroundStateIfNeededSilently()); // the marker stays: nothing more
    EXPECT_TRUE(harness.runtime->calls().isEmpty());
    *marker = false;
    // Lowering the marker ends this appearance, so raising it again counts as a new one.
    harness.run(model.refreshForegroundStateIfNeededSilently());
    *marker = true;
    harness.run(model.refreshForegroundStateIfNeededSilently());
    EXPECT_EQ(harness.logLinesStartingWith("shell-view-model event=auth-invalidation observed").size(), 4);
    // The new appearance reads the status and then the settings, and issues nothing else.
    EXPECT_EQ(harness.runtime->commandLines(), (QStringList{"bootstrap status", "settings print"}));
}

// The stored status has no signed-in doctor, so the prepared sign-in is still pending after the
// refresh.
TEST_F(Foreground, APendingSignInIsReReadOnlyWhileTheSceneIsActive)
{
    PackagedServiceStatus signedOut = serviceStatus(true, true);
    harness.runtime->setRecord(QStringLiteral("bootstrap status"), signedOut);
    harness.sessionStore->prepareSignIn(QStringLiteral("ada@example.org"));
    auto& model = refreshed();
    ASSERT_TRUE(model.shouldAutoRefreshForegroundState());
    // The model wants an auto-refresh, but while foreground auth refresh is off the check issues
    // no call.
    harness.run(model.refreshForegroundStateIfNeededSilently());
    EXPECT_TRUE(harness.runtime->calls().isEmpty());
    model.setForegroundAuthRefreshEnabled(true);
    const int reportsBefore = harness.capabilities->statusReports;
    // Once enabled, one check rereads status and settings and also reads capabilities once more.
    harness.run(model.refreshForegroundStateIfNeededSilently());
    EXPECT_EQ(harness.runtime->commandLines(), (QStringList{"bootstrap status", "settings print"}));
    EXPECT_EQ(harness.capabilities->statusReports, reportsBefore + 1);
}

TEST_F(Foreground, RestartingTheMonitorLeavesOneLoop)
{
    auto& model = refreshed();
    // Enabling twice in a row logs a second start, but the counts below show only one loop
    // polling.
    model.setForegroundMonitoringEnabled(true);
    model.setForegroundMonitoringEnabled(false);
    model.setForegroundMonitoringEnabled(true);
    model.setForegroundMonitoringEnabled(true);
    // The second settle makes sure that no extra loop adds a read after the first one.
    harness.settle([&] { return *markerReads >= 1; });
    harness.settle();
    EXPECT_EQ(*markerReads, 1);
    // One 2-second step gives exactly one more read; a second live loop would push the count
    // higher.
    harness.clock->advance(2s);
    harness.settle();
    EXPECT_EQ(*markerReads, 2);
    EXPECT_EQ(harness.logLinesStartingWith("shell-view-model event=foreground-monitoring"),
              (QStringList{"shell-view-model event=foreground-monitoring started",
                           "shell-view-model event=foreground-monitoring stopped",
                           "shell-view-model event=foreground-monitoring started",
                           "shell-view-model event=foreground-monitoring started"}));
    // After stopping, the same step adds no read.
    model.setForegroundMonitoringEnabled(false);
    harness.clock->advance(2s);
    harness.settle();
    EXPECT_EQ(*markerReads, 2);
}

// MARK: - Permissions

TEST_F(Foreground, ARequestSaysWhatHappensNextByKindAndState)
{
    using S = CapabilityAuthorizationState;
    struct Case {
        CapabilityKind kind;
        std::optional<CapabilityStatus> after;
        std::optional<QString> error;
        std::optional<QString> notice;
        // Watched is the expected isCapabilityGrantPending result after the request.
        bool watched;
    };
    // Granted shows a notice; not determined shows an error and starts a watch; denied shows an
    // error without a watch; an iCloud denial shows its own remediation; unavailable has its own
    // text; a missing mail entry reports that access could not be verified.
    const Case cases[] = {
        {CapabilityKind::calendar, status(CapabilityKind::calendar, S::granted), std::nullopt,
         QStringLiteral("Calendar is ready."), false},
        {CapabilityKind::calendar, status(CapabilityKind::calendar, S::notDetermined),
         QStringLiteral(
             "Calendar still needs approval. If macOS opened System Settings, finish there and return to Vesk."),
         std::nullopt, true},
        {CapabilityKind::calendar, status(CapabilityKind::calendar, S::denied),
         QStringLiteral("Calendar was denied by macOS. Enable it in System Settings, then return to Vesk."),
         std::nullopt, false},
        {CapabilityKind::iCloud, status(CapabilityKind::iCloud, S::denied, QStringLiteral("Sign in to iCloud first.")),
         QStringLiteral("Sign in to iCloud first."), std::nullopt, false},
        {CapabilityKind::iCloud, status(CapabilityKind::iCloud, S::unavailable),
         QStringLiteral("iCloud is not available right now."), std::nullopt, false},
        {CapabilityKind::mail, std::nullopt,
         QStringLiteral("Vesk could not verify Mail access. Try again from System Settings."), std::nullopt, false},
    };
    for (const Case& c : cases) {
        auto& model = refreshed();
        // A row without an after-state gets a report holding only a calendar grant, so the mail
        // row's kind is absent from it.
        harness.capabilities->afterRequest
            = c.after ? reportWith({*c.after}) : reportWith({status(CapabilityKind::calendar, S::granted)});
        harness.logLines.clear();
        harness.run(model.requestCapability(c.kind));
        EXPECT_EQ(model.lastError(), c.error) << rawValue(c.kind).toStdString();
        EXPECT_EQ(model.notice(), c.notice) << rawValue(c.kind).toStdString();
        EXPECT_EQ(model.isCapabilityGrantPending(c.kind), c.watched);
        EXPECT_FALSE(model.isLoading());
        // The first log line of each row shows before=(unknown), as no status for the kind was
        // known before the request.
        EXPECT_EQ(harness.logLines.first(), QStringLiteral("shell-view-model event=requestCapability start kind=")
                                                + rawValue(c.kind) + QStringLiteral(" before=(unknown)"));
        // A grant re-reads the sign-in state although the request itself is loading.
        EXPECT_EQ(harness.runtime->commandLines().contains(QStringLiteral("settings print")),
                  c.after && c.after->state == S::granted);
        // Both fake reports are reset so the next row starts from an empty report.
        harness.capabilities->report = CapabilityStatusReport();
        harness.capabilities->afterRequest.reset();
    }
}

TEST_F(Foreground, TheGrantWatchPollsEverySecondUntilTheGrantAndYieldsToANewerRequest)
{
    using S = CapabilityAuthorizationState;
    auto& model = refreshed();
    // Mail stays not determined after the request, so a watch for mail starts.
    harness.capabilities->afterRequest = reportWith({status(CapabilityKind::mail, S::notDetermined)});
    harness.run(model.requestCapability(CapabilityKind::mail));
    EXPECT_TRUE(model.isCapabilityGrantPending(CapabilityKind::mail));

    // A second request takes over: the mail watch ends at its next poll.
    harness.capabilities->afterRequest = reportWith(
        {status(CapabilityKind::mail, S::notDetermined), status(CapabilityKind::calendar, S::notDetermined)});
    // The calendar request replaces the mail watch even though mail is still not determined.
    harness.run(model.requestCapability(CapabilityKind::calendar));
    EXPECT_TRUE(model.isCapabilityGrantPending(CapabilityKind::calendar));
    // With afterRequest cleared, the watch's polls read capabilities->report.
    harness.capabilities->afterRequest.reset();
    harness.settle();

    const int before = harness.capabilities->statusReports;
    harness.clock->advance(1s);
    harness.settle();
    // One second produces one poll; the replaced mail watch adds none of its own.
    EXPECT_EQ(harness.capabilities->statusReports, before + 1);
    // No grant has been seen yet, so no notice is shown.
    EXPECT_FALSE(model.notice());

    harness.capabilities->report
        = reportWith({status(CapabilityKind::mail, S::granted), status(CapabilityKind::calendar, S::granted)});
    harness.clock->advance(1s);
    harness.settle([&] { return model.notice().has_value(); });
    // Both kinds are granted, but only calendar, the watched kind, is announced.
    EXPECT_EQ(model.notice(), u"Calendar is ready.");
    EXPECT_FALSE(model.pendingCapabilityGrant());
    EXPECT_EQ(harness.capabilities->statusReports, before + 2);
    // Ten more seconds add no poll, so the watch has stopped after the grant.
    harness.clock->advance(10s);
    harness.settle();
    EXPECT_EQ(harness.capabilities->statusReports, before + 2);
}

TEST_F(Foreground, TheWatchGivesUpAfterNinetyPollsAndAReturnSettlesIt)
{
    using S = CapabilityAuthorizationState;
    auto& model = refreshed();
    harness.capabilities->afterRequest = reportWith({status(CapabilityKind::contacts, S::notDetermined)});
    harness.run(model.requestCapability(CapabilityKind::contacts));
    harness.capabilities->afterRequest.reset();
    harness.settle();
    const int before = harness.capabilities->statusReports;
    // Ninety-five seconds are run, yet only 90 polls happen, so the watch gives up on its own.
    for (int second = 0; second < 95; ++second) {
        harness.clock->advance(1s);
        harness.settle();
    }
    EXPECT_EQ(harness.capabilities->statusReports, before + 90);
    // Giving up does not clear the pending grant.
    EXPECT_TRUE(model.isCapabilityGrantPending(CapabilityKind::contacts));

    harness.capabilities->report = reportWith({status(CapabilityKind::contacts, S::granted)});
    // A capability refresh that sees the grant clears the pending state without a notice.
    harness.run(model.refreshCapabilitiesOnly());
    EXPECT_FALSE(model.pendingCapabilityGrant());
    EXPECT_FALSE(model.notice());
}

TEST_F(Foreground, ACapabilityRefreshThatFailsShowsTheErrorAndStillReadsPermissions)
{
    auto& model = refreshed();
    harness.runtime->failNext(QStringLiteral("settings print"),
                              VeskShellError::processFailed(QStringLiteral("settings"), 1, QStringLiteral("busy")));
    // The status held before the failing refresh, compared below to show it is left as it was.
    const std::optional<PackagedServiceStatus> held = model.serviceStatus();
    const int before = harness.capabilities->statusReports;
    harness.run(model.refreshCapabilitiesOnly());
    EXPECT_TRUE(model.lastError());
    EXPECT_EQ(model.serviceStatus(), held);
    // The settings failure does not stop the capability report from being read.
    EXPECT_EQ(harness.capabilities->statusReports, before + 1);
    harness.run(model.refreshCapabilitiesOnly());
    // A refresh that succeeds clears the earlier error.
    EXPECT_FALSE(model.lastError());
}

} // namespace
