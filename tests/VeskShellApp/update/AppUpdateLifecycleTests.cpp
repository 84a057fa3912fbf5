/*
 * Tests AppUpdateLifecycleReducer::reduce, which maps a lifecycle value and an event to the next
 * value. The table starts each case from a fully set lifecycle, so every case shows which fields
 * an event keeps, sets or clears. Other tests cover the download progress arithmetic, extraction
 * clamping, failure data surviving progress, and the exact raw text of failure stages. They also
 * cover appUpdateTargetForPrimaryAction, which takes its target from a lifecycle offering one, or
 * else from an available release check.
 */
#include "VeskShellApp/update/AppUpdateLifecycle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesk;
using Event = AppUpdateLifecycleEvent;
using Stage = AppUpdateLifecycleStage;

namespace {

// Identities are built from version, build and channel.
const AppUpdateReleaseIdentity before(QStringLiteral("1.0.0"), QStringLiteral("10"), QStringLiteral("stable"));
const AppUpdateReleaseIdentity release(QStringLiteral("1.1.0"), QStringLiteral("11"), QStringLiteral("stable"));
const QUrl oldInfoURL(QStringLiteral("https://vesk.example/old"));
const QUrl oldNotes(QStringLiteral("https://vesk.example/old-notes"));
const QUrl infoURL(QStringLiteral("https://vesk.example/infoURL"));
const QUrl notes(QStringLiteral("https://vesk.example/notes"));

// Every field set, so that "kept" and "cleared" tell apart.
AppUpdateLifecycle everythingSet()
{
    // In order: stage, target, progress, canCancel, canRetry, failureStage, an info URL and the
    // release notes URL. The table's failure case adds a ninth field, the updater's reason text.
    return {Stage::failed, before, 0.5, true, true, AppUpdateFailureStage::downloading, oldInfoURL, oldNotes};
}

struct ReduceCase {
    const char* name;
    Event event;
    AppUpdateLifecycle expected;
};

class AppUpdateLifecycleReduce : public ::testing::TestWithParam<ReduceCase> {};

TEST_P(AppUpdateLifecycleReduce, FromAFullySetLifecycle)
{
    // Every case starts from the same fully set value, so each expected row shows the event's
    // whole effect.
    EXPECT_EQ(AppUpdateLifecycleReducer::reduce(everythingSet(), GetParam().event), GetParam().expected);
}

const auto none = std::nullopt;

// checking clears everything and takes canCancel from its argument. releaseNotesAvailable replaces
// only the notes URL. downloadStarted keeps the target and URLs but clears progress and failure.
// Download progress keeps the failure, while the extraction events turn cancelling off. Events
// that name a release set it as the target and clear the rest. cancelled sets canRetry. failed
// carries its stage, retry flag and optional reason. reset returns idle.
INSTANTIATE_TEST_SUITE_P(
    Table, AppUpdateLifecycleReduce,
    ::testing::Values(
        ReduceCase{"checking", Event::checking(true), {Stage::checking, none, none, true, false, none, none, none}},
        ReduceCase{"checkingNotCancellable",
                   Event::checking(false),
                   {Stage::checking, none, none, false, false, none, none, none}},
        ReduceCase{"updateAvailable",
                   Event::updateAvailable(release, infoURL, notes),
                   {Stage::available, release, none, false, false, none, infoURL, notes}},
        ReduceCase{"releaseNotesAvailable",
                   Event::releaseNotesAvailable(notes),
                   {Stage::failed, before, 0.5, true, true, AppUpdateFailureStage::downloading, oldInfoURL, notes}},
        ReduceCase{"downloadStarted",
                   Event::downloadStarted(),
                   {Stage::downloading, before, none, true, false, none, oldInfoURL, oldNotes}},
        ReduceCase{
            "downloadProgress",
            Event::downloadProgress(50, 200),
            {Stage::downloading, before, 0.25, true, true, AppUpdateFailureStage::downloading, oldInfoURL, oldNotes}},
        ReduceCase{
            "extractionStarted",
            Event::extractionStarted(),
            {Stage::preparing, before, none, false, true, AppUpdateFailureStage::downloading, oldInfoURL, oldNotes}},
        ReduceCase{
            "extractionProgress",
            Event::extractionProgress(0.75),
            {Stage::preparing, before, 0.75, false, true, AppUpdateFailureStage::downloading, oldInfoURL, oldNotes}},
        ReduceCase{"preparing",
                   Event::preparing(release),
                   {Stage::preparing, release, none, false, false, none, none, none}},
        ReduceCase{"stoppingAssistant",
                   Event::stoppingAssistant(release),
                   {Stage::stoppingAssistant, release, none, false, false, none, none, none}},
        ReduceCase{"installing",
                   Event::installing(release),
                   {Stage::installing, release, none, false, false, none, none, none}},
        ReduceCase{"startingAssistant",
                   Event::startingAssistant(release),
                   {Stage::startingAssistant, release, none, false, false, none, none, none}},
        ReduceCase{"finishing",
                   Event::finishing(release),
                   {Stage::finishing, release, none, false, false, none, none, none}},
        ReduceCase{"completed",
                   Event::completed(release),
                   {Stage::complete, release, none, false, false, none, none, none}},
        ReduceCase{"cancelledWithTarget",
                   Event::cancelled(release),
                   {Stage::cancelled, release, none, false, true, none, none, none}},
        ReduceCase{"cancelledWithoutTarget",
                   Event::cancelled(none),
                   {Stage::cancelled, none, none, false, true, none, none, none}},
        ReduceCase{"failed",
                   Event::failed(AppUpdateFailureStage::activation, release, false),
                   {Stage::failed, release, none, false, false, AppUpdateFailureStage::activation, none, none}},
        ReduceCase{"failedRetryableWithoutTarget",
                   Event::failed(AppUpdateFailureStage::checking, none, true),
                   {Stage::failed, none, none, false, true, AppUpdateFailureStage::checking, none, none}},
        ReduceCase{"failedWithTheUpdatersReason",
                   Event::failed(AppUpdateFailureStage::preparing, release, true,
                                 QStringLiteral("The update could not be unpacked: No space left on device.")),
                   {Stage::failed, release, none, false, true, AppUpdateFailureStage::preparing, none, none,
                    QStringLiteral("The update could not be unpacked: No space left on device.")}},
        ReduceCase{"permissionRequested",
                   Event::permissionRequested(),
                   {Stage::permission, none, none, false, false, none, none, none}},
        ReduceCase{"reset", Event::reset(), AppUpdateLifecycle::idle}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(AppUpdateLifecycle, IdleHasNothingSet)
{
    // Idle has every field empty or false.
    EXPECT_EQ(AppUpdateLifecycle::idle, (AppUpdateLifecycle{Stage::idle, none, none, false, false, none, none, none}));
}

TEST(AppUpdateLifecycle, ReleaseNotesInIdleStayIdle)
{
    AppUpdateLifecycle expected = AppUpdateLifecycle::idle;
    expected.releaseNotesURL = notes;
    // Release notes arriving while idle set only the notes URL; the stage stays idle.
    EXPECT_EQ(AppUpdateLifecycleReducer::reduce(AppUpdateLifecycle::idle, Event::releaseNotesAvailable(notes)),
              expected);
}

// Bytes received, the expected total if known, and the progress that must result.
struct DownloadCase {
    quint64 received;
    std::optional<quint64> expected;
    std::optional<double> progress;
};

TEST(AppUpdateLifecycle, DownloadProgressRule)
{
    const quint64 huge = std::numeric_limits<quint64>::max();
    // 50 of 200 gives 0.25, and 300 of 200 is capped at 1.0. A total of 0, or no total, gives no
    // progress. The quint64 maximum over 1, or over itself, must still give 1.0.
    for (const auto& c : {DownloadCase{50, 200, 0.25}, DownloadCase{300, 200, 1.0}, DownloadCase{200, 200, 1.0},
                          DownloadCase{0, 200, 0.0}, DownloadCase{50, 0, none}, DownloadCase{50, none, none},
                          DownloadCase{huge, 1, 1.0}, DownloadCase{huge, huge, 1.0}}) {
        const auto next = AppUpdateLifecycleReducer::reduce(AppUpdateLifecycle::idle,
                                                            Event::downloadProgress(c.received, c.expected));
        EXPECT_EQ(next.progress, c.progress) << c.received;
        EXPECT_EQ(next.stage, Stage::downloading);
        EXPECT_TRUE(next.canCancel);
    }
}

TEST(AppUpdateLifecycle, ExtractionProgressIsClamped)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN becomes 0, and the infinities clamp to 0 and 1. Values already in range, including both
    // ends, pass through unchanged.
    for (const auto& [given, expected] :
         {std::pair{1.5, 1.0}, std::pair{-0.2, 0.0}, std::pair{nan, 0.0}, std::pair{inf, 1.0}, std::pair{-inf, 0.0},
          std::pair{1.0, 1.0}, std::pair{0.0, 0.0}, std::pair{0.3, 0.3}}) {
        auto running = everythingSet();
        // Forcing canCancel on shows that extraction progress turns it off.
        running.canCancel = true;
        const auto next = AppUpdateLifecycleReducer::reduce(running, Event::extractionProgress(given));
        EXPECT_EQ(next.progress, expected) << given;
        EXPECT_FALSE(next.canCancel);
    }
}

TEST(AppUpdateLifecycle, FailureSurvivesProgressButNotANewDownload)
{
    const auto failed = AppUpdateLifecycleReducer::reduce(
        AppUpdateLifecycle::idle, Event::failed(AppUpdateFailureStage::downloading, release, true));
    // Progress after a failure keeps the failure stage and the retry flag. Only a fresh
    // downloadStarted clears them.
    const auto resumed = AppUpdateLifecycleReducer::reduce(failed, Event::downloadProgress(1, 2));
    EXPECT_EQ(resumed.stage, Stage::downloading);
    EXPECT_EQ(resumed.failureStage, AppUpdateFailureStage::downloading);
    EXPECT_TRUE(resumed.canRetry);
    const auto restarted = AppUpdateLifecycleReducer::reduce(resumed, Event::downloadStarted());
    EXPECT_EQ(restarted.failureStage, std::nullopt);
    EXPECT_FALSE(restarted.canRetry);
}

TEST(AppUpdateFailureStage, RawValuesAreExact)
{
    // Every case must round-trip through its raw text. Parsing is exact: a different case, another
    // word, empty text or a leading space all give std::nullopt.
    for (auto stage : allCases<AppUpdateFailureStage>())
        EXPECT_EQ(enumFromRawValue<AppUpdateFailureStage>(rawValue(stage)), stage);
    EXPECT_EQ(rawValue(AppUpdateFailureStage::activation), "activation");
    for (const char* text : {"Checking", "download", "", " installing"})
        EXPECT_EQ(enumFromRawValue<AppUpdateFailureStage>(QString::fromUtf8(text)), std::nullopt) << text;
}

// A manifest carrying only the identity's fields, enough to build an available check.
AppReleaseManifest manifestOf(const AppUpdateReleaseIdentity& identity)
{
    AppReleaseManifest manifest;
    manifest.schemaVersion = 1;
    manifest.version = identity.version;
    manifest.buildVersion = identity.build;
    manifest.channel = identity.channel;
    return manifest;
}

TEST(AppUpdateTargetForPrimaryAction, LifecycleFirstThenAnAvailableRelease)
{
    const AppUpdateReleaseIdentity checked(QStringLiteral("2.0.0"), QStringLiteral("20"), QStringLiteral("stable"));
    // The running metadata is default, since only the manifest's identity matters here.
    const auto availableCheck = AppReleaseCheckState::available({manifestOf(checked), AppReleaseMetadata{}});
    const std::vector<AppReleaseCheckState> otherChecks{AppReleaseCheckState::idle(), AppReleaseCheckState::checking(),
                                                        AppReleaseCheckState::current(manifestOf(checked)),
                                                        AppReleaseCheckState::unavailable("no"),
                                                        AppReleaseCheckState::failed("no")};

    AppUpdateLifecycle offered = AppUpdateLifecycle::idle;
    offered.stage = Stage::available;
    offered.target = release;
    // An available lifecycle with a target wins over every kind of check.
    EXPECT_EQ(appUpdateTargetForPrimaryAction(offered, availableCheck), release);
    for (const auto& check : otherChecks)
        EXPECT_EQ(appUpdateTargetForPrimaryAction(offered, check), release) << check.description().toStdString();

    // A lifecycle without an offered target leaves the decision to the release check.
    AppUpdateLifecycle untargeted = offered;
    untargeted.target.reset();
    AppUpdateLifecycle failed = everythingSet();
    // everythingSet has the target `before` but is in the failed stage, and it still falls to the
    // check. So only an offered target counts, and otherwise only an available check yields one.
    for (const auto& lifecycle : {untargeted, failed, AppUpdateLifecycle::idle}) {
        EXPECT_EQ(appUpdateTargetForPrimaryAction(lifecycle, availableCheck), checked);
        for (const auto& check : otherChecks)
            EXPECT_EQ(appUpdateTargetForPrimaryAction(lifecycle, check), std::nullopt)
                << check.description().toStdString();
    }
}

TEST(AppUpdateTargetForPrimaryAction, TrimsTheManifestsTexts)
{
    // Starts from a default identity's manifest, whose texts are then replaced by padded ones.
    const AppReleaseManifest padded = manifestOf({});
    AppReleaseManifest manifest = padded;
    manifest.version = " 2.0.0\n";
    manifest.buildVersion = "20 ";
    manifest.channel = "\tstable";
    const auto target = appUpdateTargetForPrimaryAction(
        AppUpdateLifecycle::idle, AppReleaseCheckState::available({manifest, AppReleaseMetadata{}}));
    // The target's version, build and channel are trimmed copies of the manifest's padded texts.
    EXPECT_EQ(target, AppUpdateReleaseIdentity("2.0.0", "20", "stable"));
    EXPECT_EQ(target->version, "2.0.0");
}

} // namespace
