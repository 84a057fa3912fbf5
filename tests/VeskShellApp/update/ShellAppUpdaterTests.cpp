/*
 * Tests ShellAppUpdater, which stands between a scripted Glint updater and an activation
 * coordinator. It turns the updater's user-driver calls into an AppUpdateLifecycle of stages, log
 * lines and answers to reply callbacks. make() builds the driver from a fake clock, the
 * coordinator, a desired-running query and an Environment whose makeUpdater keeps a raw pointer to
 * the updater it creates, and whose openURL, log and bringToFront only record. Tests call the
 * updater's user driver and delegate directly, then run settle() wherever an answer or stage
 * change is posted rather than made inside the call.
 */
#include "VeskShellApp/update/ShellAppUpdater.h"
#include "tests/VeskShellApp/support/ScriptedGlintUpdater.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace vesk;
using namespace vesk::testing;
using namespace std::chrono_literals;
using Stage = AppUpdateLifecycleStage;
using Choice = GlintUserUpdateChoice;

namespace {

const AppUpdateReleaseIdentity releaseT(QStringLiteral("1.2.0"), QStringLiteral("120"), QStringLiteral("stable"));
// The same version as releaseT with a different build, so consent for one must not carry over to
// the other.
const AppUpdateReleaseIdentity releaseU(QStringLiteral("1.2.0"), QStringLiteral("121"), QStringLiteral("stable"));
// How releaseT appears in every log line.
const QString targetT = QStringLiteral("targetVersion=1.2.0 targetBuild=120 channel=stable");

// versionString takes the build and displayVersionString the version, and the notes URL is built
// from the build.
GlintAppcastItem itemFor(const AppUpdateReleaseIdentity& release)
{
    GlintAppcastItem item;
    item.displayVersionString = release.version;
    item.versionString = release.build;
    item.releaseNotesURL = QUrl(QStringLiteral("https://releases.example/notes/") + release.build + ".html");
    return item;
}

void settle()
{
    processEventsUntil([] { return false; });
}

// What a reply box received: nothing yet, or each answer in turn.
struct Answers {
    QList<Choice> choices;
    // The callback captures `this`, so an Answers object must outlive any reply that still holds
    // it.
    GlintChoiceReply reply()
    {
        return [this](Choice choice) { choices.append(choice); };
    }
};

class ShellAppUpdaterTest : public ::testing::Test {
protected:
    // SetUp shares this same clock with the coordinator, so advancing it moves both the driver's
    // timers and the coordinator's preparation.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ScriptedActivationCoordinator> coordinator = std::make_shared<ScriptedActivationCoordinator>();
    QVariantMap info{
        {QStringLiteral("GlintFeedURL"), QStringLiteral("https://releases.example/stable/appcast.xml")},
        {QStringLiteral("GlintPublicEDKey"), QStringLiteral("c2lnbmluZyBrZXkgb2YgdGhpcnR5LXR3byBieXRlcw==")},
        {QStringLiteral("VeskReleaseChannel"), QStringLiteral(" stable\n")}};
    bool startFails = false;
    // Returned to the driver on each query. desiredRunningQueries counts the queries, which shows
    // whether a preparation asked.
    std::optional<bool> desiredRunning = true;
    int desiredRunningQueries = 0;
    QStringList lines;
    QList<QUrl> opened;
    int raised = 0;
    QList<Stage> stages;
    // Points to the updater that the current driver owns, so it is only valid until the next
    // make().
    ScriptedGlintUpdater* updater = nullptr;
    int updatersMade = 0;
    // Each make() replaces the driver, which destroys the old driver together with its updater.
    std::unique_ptr<ShellAppUpdater> driver;

    void SetUp() override { coordinator->clock = clock; }

    void make(bool withCoordinator = true)
    {
        ShellAppUpdater::Environment environment;
        environment.infoDictionary = info;
        environment.makeUpdater = [this](GlintUserDriver& userDriver, GlintUpdaterDelegate& delegate) {
            ++updatersMade;
            auto made = std::make_unique<ScriptedGlintUpdater>(userDriver, delegate, startFails);
            updater = made.get();
            return made;
        };
        environment.clock = clock;
        environment.openURL = [this](const QUrl& url) { opened.append(url); };
        environment.log = [this](const QString& line) { lines.append(line); };
        environment.bringToFront = [this] { ++raised; };
        driver = std::make_unique<ShellAppUpdater>(
            VeskServiceTransactionGate(),
            withCoordinator ? std::shared_ptr<AppUpdateActivationCoordinating>(coordinator) : nullptr,
            [this] {
                ++desiredRunningQueries;
                return desiredRunning;
            },
            environment);
        // Records each change as the signal arrives, so tests can check the whole sequence of
        // stages and not just the last one.
        QObject::connect(driver.get(), &ShellAppUpdating::lifecycleChanged, driver.get(),
                         [this] { stages.append(driver->lifecycle().stage); });
    }

    GlintUserDriver& user() { return updater->userDriver; }

    // The updater reports `release` found; the test sees the answer.
    Answers& found(const AppUpdateReleaseIdentity& release, int stage, bool userInitiated, Answers& answers,
                   GlintAppcastItem item = {})
    {
        // An item with no versionString stands for "no item given" and is replaced by the default
        // one for the release.
        if (item.versionString.isEmpty())
            item = itemFor(release);
        user().showUpdateFound(item, GlintUpdateState{stage, userInitiated}, answers.reply());
        settle();
        return answers;
    }
};

} // namespace

// Each case removes or spoils a single entry. The driver must then stay unconfigured, make no
// updater, ignore beginUpdate and log nothing.
TEST_F(ShellAppUpdaterTest, StaysUnconfiguredWithoutBothEntries)
{
    const struct {
        const char* name;
        QString key;
        QVariant value;
    } cases[] = {
        {"no public key", QStringLiteral("GlintPublicEDKey"), QVariant()},
        {"feed of spaces", QStringLiteral("GlintFeedURL"), QStringLiteral("  \n ")},
        {"feed not a text", QStringLiteral("GlintFeedURL"), QVariant(42)},
    };
    const QVariantMap complete = info;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        info = complete;
        // An invalid QVariant in the table means the entry is removed rather than replaced.
        if (entry.value.isValid())
            info.insert(entry.key, entry.value);
        else
            info.remove(entry.key);
        // make() increments this counter, so it is reset before each case.
        updatersMade = 0;
        make();
        settle();
        EXPECT_FALSE(driver->isConfigured());
        EXPECT_FALSE(driver->canCheckForUpdates());
        EXPECT_EQ(driver->lifecycle(), AppUpdateLifecycle::idle);
        EXPECT_EQ(updatersMade, 0);
        driver->beginUpdate(releaseT);
        EXPECT_EQ(driver->lifecycle(), AppUpdateLifecycle::idle);
        EXPECT_TRUE(lines.isEmpty());
    }
}

TEST_F(ShellAppUpdaterTest, AFailedStartShowsAFinalFailureAndOneFixedLine)
{
    // The updater is made but fails to start. That is a final failure at checking, with no target
    // and no retry, and a later beginUpdate never reaches the updater.
    startFails = true;
    make();
    settle();
    EXPECT_FALSE(driver->isConfigured());
    EXPECT_FALSE(driver->canCheckForUpdates());
    EXPECT_EQ(driver->lifecycle().stage, Stage::failed);
    EXPECT_EQ(driver->lifecycle().failureStage, AppUpdateFailureStage::checking);
    EXPECT_FALSE(driver->lifecycle().target.has_value());
    EXPECT_FALSE(driver->lifecycle().canRetry);
    EXPECT_EQ(lines,
              QStringList{"shell-updater event=app-update.failed phase=checking errorClass=updater_configuration"});
    driver->beginUpdate(releaseT);
    EXPECT_EQ(updater->checks, 0);
}

TEST_F(ShellAppUpdaterTest, MirrorsTheUpdatersCanCheckValueWhenItIsHandled)
{
    make();
    EXPECT_TRUE(driver->isConfigured());
    EXPECT_TRUE(driver->canCheckForUpdates());
    updater->setCanCheck(false);
    // The change reaches the driver only when its notice is handled in the event loop.
    EXPECT_TRUE(driver->canCheckForUpdates());
    settle();
    EXPECT_FALSE(driver->canCheckForUpdates());
    // Two notices, handled after the value went back: the value read then counts.
    updater->setCanCheck(true);
    updater->setCanCheck(false);
    // Two notices are queued and the field is then set directly. After settling, the driver holds
    // the value it read while handling, true, not the false that the last notice was sent with.
    updater->canCheck = true;
    settle();
    EXPECT_TRUE(driver->canCheckForUpdates());
    EXPECT_EQ(driver->currentReleaseChannel(), QStringLiteral("stable"));
}

TEST_F(ShellAppUpdaterTest, ABegunUpdateIsInstalledWithoutAskingAgain)
{
    make();
    driver->beginUpdate(releaseT);
    EXPECT_EQ(updater->checks, 1);
    EXPECT_EQ(driver->lifecycle().stage, Stage::checking);
    // A begun update cannot be cancelled until the updater shows a user-initiated check with a
    // cancel handler.
    EXPECT_FALSE(driver->lifecycle().canCancel);
    EXPECT_EQ(lines, QStringList{"shell-updater event=app-update.started " + targetT});

    int cancelled = 0;
    user().showUserInitiatedUpdateCheck([&] { ++cancelled; });
    EXPECT_TRUE(driver->lifecycle().canCancel);
    Answers answers;
    found(releaseT, 0, true, answers);
    EXPECT_EQ(stages.mid(stages.indexOf(Stage::available)).first(), Stage::available);
    EXPECT_EQ(driver->lifecycle().target, releaseT);
    // A user-initiated find of the exact target that was begun is installed without asking again.
    EXPECT_EQ(answers.choices, QList<Choice>{Choice::install});
    EXPECT_EQ(cancelled, 0);
    // The found update took the cancellation: nothing is left to cancel.
    driver->cancelUpdate();
    EXPECT_EQ(driver->lifecycle().stage, Stage::available);
}

TEST_F(ShellAppUpdaterTest, FoundUpdatesGoAheadOnlyWithConsent)
{
    // Builds an activation record for a release in a given phase, as the coordinator's stored
    // record.
    const auto record = [](const AppUpdateReleaseIdentity& release, AppUpdateActivationPhase phase) {
        return std::optional<AppUpdateActivationRecord>(activationRecordFor(release, phase));
    };
    // In short, the answer is install when a begun update finds its own release at stage 0 or 1
    // from a user check, or when a scheduled check finds a release whose stored record is
    // assistantStopped or glintHandoff for that same release. Every other case is dismissed, but
    // the stage still becomes available with the found release as target.
    const struct {
        const char* name;
        bool begun; // beginUpdate(T) first
        AppUpdateReleaseIdentity found;
        int stage;
        bool userInitiated;
        std::optional<AppUpdateActivationRecord> stored;
        // The coordinator fails when the driver asks it for the pending record.
        bool pendingRecordFails;
        Choice answer;
    } cases[] = {
        {"begun and found", true, releaseT, 1, true, std::nullopt, false, Choice::install},
        {"another build found", true, releaseU, 0, true, std::nullopt, false, Choice::dismiss},
        {"begun but found by a scheduled check", true, releaseT, 0, false, std::nullopt, false, Choice::dismiss},
        {"scheduled, stopped record", false, releaseT, 0, false,
         record(releaseT, AppUpdateActivationPhase::assistantStopped), false, Choice::install},
        {"scheduled, handed-over record", false, releaseT, 1, false,
         record(releaseT, AppUpdateActivationPhase::glintHandoff), false, Choice::install},
        {"scheduled, record still preparing", false, releaseT, 0, false,
         record(releaseT, AppUpdateActivationPhase::preparingRelaunch), false, Choice::dismiss},
        {"scheduled, record of another release", false, releaseT, 0, false,
         record(releaseU, AppUpdateActivationPhase::assistantStopped), false, Choice::dismiss},
        {"scheduled, unreadable record", false, releaseT, 0, false, std::nullopt, true, Choice::dismiss},
        {"stage 3 with consent", true, releaseT, 3, true, std::nullopt, false, Choice::dismiss},
        {"stage -1 with consent", true, releaseT, -1, true, std::nullopt, false, Choice::dismiss},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The coordinator outlives each make(), so its fields are set afresh for every case.
        coordinator->stored = entry.stored;
        coordinator->pendingRecordFails = entry.pendingRecordFails;
        make();
        if (entry.begun)
            driver->beginUpdate(releaseT);
        Answers answers;
        found(entry.found, entry.stage, entry.userInitiated, answers);
        EXPECT_EQ(answers.choices, QList<Choice>{entry.answer});
        EXPECT_EQ(driver->lifecycle().stage, Stage::available);
        EXPECT_EQ(driver->lifecycle().target, entry.found);
    }
}

// A dismissal of the wrong build ends the consent, so the begun release found next is dismissed as
// well.
TEST_F(ShellAppUpdaterTest, ADeclinedUpdateClearsTheConsent)
{
    make();
    driver->beginUpdate(releaseT);
    Answers first;
    found(releaseU, 0, true, first);
    EXPECT_EQ(first.choices, QList<Choice>{Choice::dismiss});
    Answers second;
    found(releaseT, 0, true, second);
    EXPECT_EQ(second.choices, QList<Choice>{Choice::dismiss});
}

TEST_F(ShellAppUpdaterTest, AnInformationOnlyUpdateIsDismissedAndShowsItsPage)
{
    make();
    driver->beginUpdate(releaseT);
    GlintAppcastItem item = itemFor(releaseT);
    // An information-only item is dismissed even with consent, but its page is kept and opened on
    // request.
    item.isInformationOnlyUpdate = true;
    item.infoURL = QUrl(QStringLiteral("https://releases.example/whats-new"));
    Answers answers;
    found(releaseT, 0, true, answers, item);
    EXPECT_EQ(answers.choices, QList<Choice>{Choice::dismiss});
    EXPECT_EQ(driver->lifecycle().informationURL, item.infoURL);
    driver->openInformationURL();
    driver->openReleaseNotes();
    // Each open call reaches openURL exactly once, in the order of the calls.
    EXPECT_EQ(opened, (QList<QUrl>{*item.infoURL, *item.releaseNotesURL}));
}

TEST_F(ShellAppUpdaterTest, AConsentedUpdateFoundInstallingIsAnsweredAfterItsPreparation)
{
    for (const bool prepareFails : {false, true}) {
        SCOPED_TRACE(prepareFails ? "failing preparation" : "good preparation");
        coordinator->stored.reset();
        // The stored record is cleared for each pass, and preparation is held for one second of
        // fake clock.
        coordinator->prepareFails = prepareFails;
        coordinator->preparationTime = 1s;
        make();
        driver->beginUpdate(releaseT);
        Answers answers;
        found(releaseT, 2, true, answers);
        // At stage 2 the answer waits for the preparation instead of coming at once.
        EXPECT_TRUE(answers.choices.isEmpty());
        clock->advance(1s);
        settle();
        // A good preparation answers install and moves to installing. A failed one answers skip
        // and leaves the update failed.
        EXPECT_EQ(answers.choices, QList<Choice>{prepareFails ? Choice::skip : Choice::install});
        EXPECT_EQ(driver->lifecycle().stage, prepareFails ? Stage::failed : Stage::installing);
    }
}

TEST_F(ShellAppUpdaterTest, ReadyToInstallPreparesTheAssistantFirst)
{
    make();
    driver->beginUpdate(releaseT);
    Answers found1;
    found(releaseT, 0, true, found1);
    lines.clear();
    stages.clear();

    Answers answers;
    user().showReadyToInstallAndRelaunch(answers.reply());
    // The answer is posted, not given inside the call.
    EXPECT_TRUE(answers.choices.isEmpty());
    settle();
    EXPECT_EQ(answers.choices, QList<Choice>{Choice::install});
    // Each report shows at once, so installing is the last word.
    EXPECT_EQ(stages, (QList<Stage>{Stage::preparing, Stage::preparing, Stage::stoppingAssistant, Stage::installing}));
    EXPECT_EQ(lines, (QStringList{"shell-updater event=app-update.preparing " + targetT,
                                  "shell-updater event=app-update.assistant-stop-started " + targetT}));
    // The record is read twice, the relaunch is prepared for build 120, and the handoff is then
    // marked, in that order.
    EXPECT_EQ(coordinator->calls,
              (QStringList{"pendingRecord", "pendingRecord", "prepareForRelaunch 120", "markGlintHandoff"}));
    // The single desired-running query is passed through to the coordinator unchanged.
    EXPECT_EQ(coordinator->lastDesiredRunning, std::optional<std::optional<bool>>(true));
    EXPECT_EQ(desiredRunningQueries, 1);

    user().showInstallingUpdate(true, [] { ADD_FAILURE() << "the retry is never called"; });
    EXPECT_EQ(lines.last(), "shell-updater event=app-update.glint-handoff " + targetT);
    int acknowledged = 0;
    // A relaunch report of false leaves the stage at installing and one of true moves it to
    // startingAssistant; both calls are acknowledged.
    user().showUpdateInstalledAndRelaunched(false, [&] { ++acknowledged; });
    EXPECT_EQ(driver->lifecycle().stage, Stage::installing);
    user().showUpdateInstalledAndRelaunched(true, [&] { ++acknowledged; });
    EXPECT_EQ(driver->lifecycle().stage, Stage::startingAssistant);
    EXPECT_EQ(acknowledged, 2);
}

// The stored record is already at glintHandoff for the same release, so readiness only marks the
// handoff again. There is no preparation and no desired-running query.
TEST_F(ShellAppUpdaterTest, APreparedRecordOfTheSameReleaseIsOnlyHandedOverAgain)
{
    coordinator->stored = activationRecordFor(releaseT, AppUpdateActivationPhase::glintHandoff);
    make();
    Answers answers;
    found(releaseT, 1, false, answers);
    coordinator->calls.clear();
    Answers ready;
    user().showReadyToInstallAndRelaunch(ready.reply());
    settle();
    EXPECT_EQ(ready.choices, QList<Choice>{Choice::install});
    EXPECT_EQ(coordinator->calls, (QStringList{"pendingRecord", "markGlintHandoff"}));
    EXPECT_EQ(desiredRunningQueries, 0);
}

TEST_F(ShellAppUpdaterTest, ARecordOfAnotherReleaseIsPreparedAfresh)
{
    // A stored record for build 121 does not count for build 120, so the relaunch is prepared
    // again.
    coordinator->stored = activationRecordFor(releaseU, AppUpdateActivationPhase::assistantStopped);
    make();
    driver->beginUpdate(releaseT);
    Answers answers;
    found(releaseT, 0, true, answers);
    Answers ready;
    user().showReadyToInstallAndRelaunch(ready.reply());
    settle();
    EXPECT_TRUE(coordinator->calls.contains("prepareForRelaunch 120"));
    EXPECT_EQ(ready.choices, QList<Choice>{Choice::install});
}

TEST_F(ShellAppUpdaterTest, ReadyToInstallWithoutATargetOrACoordinatorIsSkipped)
{
    make(false);
    Answers unknown;
    user().showReadyToInstallAndRelaunch(unknown.reply());
    // With no target the skip is given at once, before any event runs.
    EXPECT_EQ(unknown.choices, QList<Choice>{Choice::skip});

    driver->beginUpdate(releaseT);
    Answers answers;
    user().showReadyToInstallAndRelaunch(answers.reply());
    settle();
    EXPECT_EQ(answers.choices, QList<Choice>{Choice::skip});
    // With a target but no coordinator the skip comes after settling, as a retryable failure at
    // preparing.
    EXPECT_EQ(driver->lifecycle().failureStage, AppUpdateFailureStage::preparing);
    EXPECT_TRUE(driver->lifecycle().canRetry);
    EXPECT_EQ(lines.last(),
              "shell-updater event=app-update.failed " + targetT + " errorClass=activation_coordinator_unavailable");
}

TEST_F(ShellAppUpdaterTest, APostponedRelaunchWaitsForAGoodRetry)
{
    coordinator->prepareFails = true;
    make();
    int installs = 0;
    // Returning true postpones the relaunch. The driver holds the install handler until a
    // preparation succeeds.
    EXPECT_TRUE(updater->delegate.shouldPostponeRelaunchForUpdate(itemFor(releaseT), [&] { ++installs; }));
    settle();
    EXPECT_EQ(installs, 0);
    EXPECT_EQ(driver->lifecycle().stage, Stage::failed);
    EXPECT_EQ(driver->lifecycle().failureStage, AppUpdateFailureStage::preparing);
    EXPECT_TRUE(driver->lifecycle().canRetry);
    EXPECT_EQ(lines.last(),
              "shell-updater event=app-update.failed " + targetT + " errorClass=assistant_preparation_failed");

    coordinator->prepareFails = false;
    driver->retry();
    settle();
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(driver->lifecycle().stage, Stage::installing);
    // The handler is spent: a further retry begins an update instead.
    driver->retry();
    settle();
    EXPECT_EQ(installs, 1);
    // The one check comes from the second retry, which means the spent handler was not called
    // again.
    EXPECT_EQ(updater->checks, 1);
}

TEST_F(ShellAppUpdaterTest, UpdaterErrorsFailAtTheStageTheyInterrupt)
{
    // The failure stage depends on the stage the error interrupts. Preparing and stopping the
    // assistant both count as preparing; finishing and starting the assistant count as activation;
    // available and idle count as checking.
    const struct {
        Stage stage;
        AppUpdateFailureStage failure;
    } cases[] = {
        {Stage::downloading, AppUpdateFailureStage::downloading},
        {Stage::stoppingAssistant, AppUpdateFailureStage::preparing},
        {Stage::preparing, AppUpdateFailureStage::preparing},
        {Stage::installing, AppUpdateFailureStage::installing},
        {Stage::finishing, AppUpdateFailureStage::activation},
        {Stage::startingAssistant, AppUpdateFailureStage::activation},
        {Stage::available, AppUpdateFailureStage::checking},
        {Stage::idle, AppUpdateFailureStage::checking},
    };
    for (const auto& entry : cases) {
        // The stage is traced as an int because the enum has no printer here.
        SCOPED_TRACE(int(entry.stage));
        make();
        const auto record = activationRecordFor(releaseT, AppUpdateActivationPhase::assistantStopped);
        switch (entry.stage) {
        case Stage::downloading: user().showDownloadInitiated([] {}); break;
        case Stage::stoppingAssistant:
            // Holds the preparation for a second so the driver stays at stoppingAssistant.
            coordinator->preparationTime = 1s;
            updater->delegate.shouldPostponeRelaunchForUpdate(itemFor(releaseT), [] {});
            settle();
            break;
        case Stage::preparing: user().showDownloadDidStartExtractingUpdate(); break;
        case Stage::installing:
            driver->showPostLaunchRecovery(record);
            user().showInstallingUpdate(false, [] {});
            break;
        case Stage::finishing:
            // A glintHandoff record whose third argument is false leads to finishing, where the
            // same record with true would lead elsewhere.
            driver->showPostLaunchRecovery(
                activationRecordFor(releaseT, AppUpdateActivationPhase::glintHandoff, false));
            break;
        case Stage::startingAssistant: driver->showPostLaunchRecovery(record); break;
        case Stage::available: {
            Answers answers;
            found(releaseT, 0, false, answers);
            break;
        }
        default: break;
        }
        // ASSERT ends this pass if the setup did not reach the intended stage, so the mapping
        // below is not checked from the wrong stage.
        ASSERT_EQ(driver->lifecycle().stage, entry.stage);
        lines.clear();
        int acknowledged = 0;
        // The domain text plays no part in the expected class; the release-notes failure further
        // down expects the same class with no domain at all.
        user().showUpdaterError(GlintError{3072, QStringLiteral("any domain")}, [&] { ++acknowledged; });
        EXPECT_EQ(acknowledged, 1);
        EXPECT_EQ(driver->lifecycle().stage, Stage::failed);
        EXPECT_EQ(driver->lifecycle().failureStage, entry.failure);
        EXPECT_TRUE(driver->lifecycle().canRetry);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith("shell-updater event=app-update.failed"));
        EXPECT_TRUE(lines[0].endsWith(" errorClass=authorization_cancelled"));
        // Lets a held preparation end before its driver goes.
        clock->advance(1s);
        settle();
        // The coordinator is shared across passes, so the hold is removed before the next make().
        coordinator->preparationTime = 0s;
    }
}

TEST_F(ShellAppUpdaterTest, AnUpdaterErrorLogsItsClassAndRecoversAPendingAssistant)
{
    make();
    driver->beginUpdate(releaseT);
    lines.clear();
    // The error's sentence becomes failureDetail, and the code gives the class
    // glint_operation_failed.
    user().showUpdaterError(GlintError{-1, QStringLiteral("The feed could not be read.")}, [] {});
    EXPECT_EQ(lines,
              QStringList{"shell-updater event=app-update.failed " + targetT + " errorClass=glint_operation_failed"});
    EXPECT_EQ(driver->lifecycle().failureDetail, std::optional<QString>("The feed could not be read."));
    settle();
    // Nothing pending: the failure stays.
    EXPECT_EQ(coordinator->calls, QStringList{"recoverAfterLaunch"});
    EXPECT_EQ(driver->lifecycle().failureStage, AppUpdateFailureStage::checking);

    // Now the recovery reports that the source was restored, so the next error ends as an
    // installation failure.
    coordinator->recoveryOutcome = AppUpdateActivationOutcome::restoredSource(
        activationRecordFor(releaseT, AppUpdateActivationPhase::recoveringAfterRelaunch));
    user().showUpdaterError(GlintError{5, {}}, [] {});
    EXPECT_EQ(driver->lifecycle().failureDetail, std::nullopt) << "no sentence, no detail";
    settle();
    EXPECT_EQ(driver->lifecycle().failureStage, AppUpdateFailureStage::installing);
    EXPECT_TRUE(lines.last().endsWith(" errorClass=install_not_activated"));
}

TEST_F(ShellAppUpdaterTest, CountsDownloadedBytesWithoutWrappingAround)
{
    make();
    user().showDownloadInitiated([] {});
    EXPECT_EQ(driver->lifecycle().stage, Stage::downloading);
    user().showDownloadDidReceiveExpectedContentLength(0);
    user().showDownloadDidReceiveData(50);
    // An expected length of 0 gives no progress at all instead of a division by zero.
    EXPECT_FALSE(driver->lifecycle().progress.has_value());
    user().showDownloadDidReceiveExpectedContentLength(200);
    user().showDownloadDidReceiveData(50);
    // 0.25 is 50/200, so the bytes received before a usable length was set are not counted.
    EXPECT_EQ(driver->lifecycle().progress, 0.25);
    // Adding the largest quint64 and then 10 more would wrap to 59 bytes, which is 0.295. The
    // expected 1.0 shows the count held at its ceiling instead.
    user().showDownloadDidReceiveData(std::numeric_limits<quint64>::max());
    user().showDownloadDidReceiveData(10);
    EXPECT_EQ(driver->lifecycle().progress, 1.0);
}

TEST_F(ShellAppUpdaterTest, PermissionRequestsAreAnsweredOnceWithoutASystemProfile)
{
    make();
    QList<GlintUpdatePermissionResponse> first;
    QList<GlintUpdatePermissionResponse> second;
    user().showUpdatePermissionRequest([&](GlintUpdatePermissionResponse response) { first.append(response); });
    user().showUpdatePermissionRequest([&](GlintUpdatePermissionResponse response) { second.append(response); });
    // A second request answers the one still waiting with {false, false} at once.
    EXPECT_EQ(first, (QList<GlintUpdatePermissionResponse>{{false, false}}));
    EXPECT_EQ(driver->lifecycle().stage, Stage::permission);

    driver->respondToPermission(true);
    EXPECT_EQ(second, (QList<GlintUpdatePermissionResponse>{{true, false}}));
    EXPECT_EQ(driver->lifecycle(), AppUpdateLifecycle::idle);
    // The second request has already been answered, so this response goes nowhere.
    driver->respondToPermission(false);
    EXPECT_EQ(second.size(), 1);

    // A dismissal answers a waiting request with automatic checks off and leaves the stage.
    QList<GlintUpdatePermissionResponse> third;
    user().showUpdatePermissionRequest([&](GlintUpdatePermissionResponse response) { third.append(response); });
    user().dismissUpdateInstallation();
    EXPECT_EQ(third, (QList<GlintUpdatePermissionResponse>{{false, false}}));
    EXPECT_EQ(driver->lifecycle().stage, Stage::permission);
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(ShellAppUpdaterTest, CancelsOnlyAWaitingCheckOrDownload)
{
    make();
    driver->cancelUpdate();
    EXPECT_EQ(driver->lifecycle(), AppUpdateLifecycle::idle);
    EXPECT_TRUE(lines.isEmpty());

    driver->beginUpdate(releaseT);
    int firstCancelled = 0;
    int secondCancelled = 0;
    // The first user check is cancelled as soon as a second one is shown.
    user().showUserInitiatedUpdateCheck([&] { ++firstCancelled; });
    // A second check cancels the first.
    user().showUserInitiatedUpdateCheck([&] { ++secondCancelled; });
    EXPECT_EQ(firstCancelled, 1);
    driver->cancelUpdate();
    // Cancelling twice calls the waiting handler only once.
    driver->cancelUpdate();
    EXPECT_EQ(secondCancelled, 1);
    EXPECT_EQ(driver->lifecycle().stage, Stage::cancelled);
    // A cancellation keeps its target and can be retried.
    EXPECT_TRUE(driver->lifecycle().canRetry);
    EXPECT_EQ(driver->lifecycle().target, releaseT);
    EXPECT_EQ(lines.last(), "shell-updater event=app-update.cancelled " + targetT);
    // The consent went with it.
    Answers answers;
    found(releaseT, 0, true, answers);
    EXPECT_EQ(answers.choices, QList<Choice>{Choice::dismiss});
}

TEST_F(ShellAppUpdaterTest, ACheckThatFindsNothingReturnsToIdleQuietly)
{
    make();
    driver->checkForUpdates();
    EXPECT_EQ(updater->checks, 1);
    int acknowledged = 0;
    // A check that finds nothing is acknowledged and returns to idle without a log line.
    user().showUpdateNotFound(GlintError{}, [&] { ++acknowledged; });
    EXPECT_EQ(acknowledged, 1);
    EXPECT_EQ(driver->lifecycle(), AppUpdateLifecycle::idle);
    // A failure to fetch release notes only logs a line; the lifecycle is not changed.
    user().showUpdateReleaseNotesFailedToDownload(GlintError{3072, {}});
    EXPECT_EQ(lines, QStringList{"shell-updater event=app-update.release-notes-unavailable "
                                 "errorClass=authorization_cancelled"});
    user().showUpdateInFocus();
    EXPECT_EQ(raised, 1);
}

TEST_F(ShellAppUpdaterTest, ACompletedUpdateReturnsToIdleAfterFourQuietSeconds)
{
    make();
    const auto record = activationRecordFor(releaseT, AppUpdateActivationPhase::recoveringAfterRelaunch);
    // The completed line includes the record's updateID ahead of the target.
    driver->showPostLaunchOutcome(AppUpdateActivationOutcome::completed(record));
    EXPECT_EQ(driver->lifecycle().stage, Stage::complete);
    EXPECT_EQ(lines, QStringList{"shell-updater event=app-update.completed "
                                 "updateID=6f1c1f4e-2d6b-4f7e-9a3c-0b8d5e2a7c11 "
                                 + targetT});
    settle();
    clock->advance(3999ms);
    settle();
    EXPECT_EQ(driver->lifecycle().stage, Stage::complete);
    // The return to idle happens at exactly 4000 ms of fake clock, and not at 3999.
    clock->advance(1ms);
    settle();
    EXPECT_EQ(driver->lifecycle(), AppUpdateLifecycle::idle);

    driver->showPostLaunchOutcome(AppUpdateActivationOutcome::completed(record));
    settle();
    clock->advance(2s);
    // A check begun during the quiet period is not replaced by idle when the four seconds run out.
    driver->checkForUpdates();
    settle();
    clock->advance(5s);
    settle();
    EXPECT_EQ(driver->lifecycle().stage, Stage::checking);
}

TEST_F(ShellAppUpdaterTest, ShowsEveryPostLaunchOutcome)
{
    const auto record = activationRecordFor(releaseT, AppUpdateActivationPhase::recoveringAfterRelaunch);
    const QString head = "shell-updater event=app-update.failed updateID=6f1c1f4e-2d6b-4f7e-9a3c-0b8d5e2a7c11 "
                         + targetT + " errorClass=";
    const struct {
        AppUpdateActivationOutcome outcome;
        AppUpdateFailureStage failure;
        QString errorClass;
    } cases[] = {
        {AppUpdateActivationOutcome::restoredSource(record), AppUpdateFailureStage::installing,
         "install_not_activated"},
        {AppUpdateActivationOutcome::waitingForExpectedBundle(record), AppUpdateFailureStage::activation,
         "bundle_identity_mismatch"},
        {AppUpdateActivationOutcome::failed(record, "assistant_start_timeout"), AppUpdateFailureStage::activation,
         "assistant_start_timeout"},
    };
    // Every failed outcome keeps the record's release as its target and can be retried; the
    // errorClass depends on the outcome.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.errorClass.toStdString());
        make();
        driver->showPostLaunchOutcome(entry.outcome);
        EXPECT_EQ(driver->lifecycle().stage, Stage::failed);
        EXPECT_EQ(driver->lifecycle().failureStage, entry.failure);
        EXPECT_EQ(driver->lifecycle().target, releaseT);
        EXPECT_TRUE(driver->lifecycle().canRetry);
        EXPECT_EQ(lines.last(), head + entry.errorClass);
    }
    lines.clear();
    make();
    // No pending update leaves the driver idle and logs nothing.
    driver->showPostLaunchOutcome(AppUpdateActivationOutcome::noPendingUpdate());
    EXPECT_EQ(driver->lifecycle(), AppUpdateLifecycle::idle);
    EXPECT_TRUE(lines.isEmpty());

    // The same glintHandoff record shows as finishing when its fourth argument is false and as
    // startingAssistant when it is true, and neither shows a log line.
    driver->showPostLaunchRecovery(activationRecordFor(releaseT, AppUpdateActivationPhase::glintHandoff, true, false));
    EXPECT_EQ(driver->lifecycle().stage, Stage::finishing);
    driver->showPostLaunchRecovery(activationRecordFor(releaseT, AppUpdateActivationPhase::glintHandoff, true, true));
    EXPECT_EQ(driver->lifecycle().stage, Stage::startingAssistant);
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(ShellAppUpdaterTest, RetryTakesTheFirstBranchThatApplies)
{
    // A failed activation is recovered again; with nothing pending it stays starting.
    make();
    const auto record = activationRecordFor(releaseT, AppUpdateActivationPhase::activationFailed);
    driver->showPostLaunchOutcome(AppUpdateActivationOutcome::failed(record, "assistant_start_timeout"));
    // With a failed activation, retry asks the coordinator to recover. When the recovery has
    // nothing pending, the stage stays at startingAssistant.
    driver->retry();
    settle();
    EXPECT_EQ(coordinator->calls, QStringList{"recoverAfterLaunch"});
    EXPECT_EQ(driver->lifecycle().stage, Stage::startingAssistant);
    // Once recovery reports the activation as completed, the same retry ends at complete.
    coordinator->recoveryOutcome = AppUpdateActivationOutcome::completed(record);
    driver->showPostLaunchOutcome(AppUpdateActivationOutcome::failed(record, "assistant_start_timeout"));
    driver->retry();
    settle();
    EXPECT_EQ(driver->lifecycle().stage, Stage::complete);

    // A failed installation with a target begins that update again.
    make();
    driver->showPostLaunchOutcome(AppUpdateActivationOutcome::restoredSource(record));
    // A failed installation that has a target begins that update again, with one check and a
    // started line.
    driver->retry();
    EXPECT_EQ(updater->checks, 1);
    EXPECT_EQ(lines.last(), "shell-updater event=app-update.started " + targetT);

    // Without any release it checks.
    make();
    user().showUpdaterError(GlintError{}, [] {});
    // With no target at all, retry starts a plain check.
    driver->retry();
    EXPECT_EQ(updater->checks, 1);
    EXPECT_EQ(driver->lifecycle().stage, Stage::checking);
}
