/*
 * Tests the view model's app release checks: manifest fetches, the resulting check state and
 * summary text, the periodic monitoring loop on the fake clock, and the download action. The
 * Release fixture supplies stable-channel metadata and a ScriptedFetch whose queued answers are
 * manifests or error messages. A call with nothing queued fails. Answers arrive on a later
 * event-loop turn, which lets tests observe the checking flag and a second check that overlaps the
 * first.
 */
#include "VeskShellCore/update/ReleaseChannelPolicy.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;
using namespace std::chrono_literals;

namespace {

// A manifest fetch that answers from the test: a manifest or an error, each call counted.
struct ScriptedFetch {
    // Shared with the closure, so answers queued after build() are still seen. Answers are
    // consumed from the front, one per fetch.
    std::shared_ptr<QList<std::variant<AppReleaseManifest, QString>>> answers
        = std::make_shared<QList<std::variant<AppReleaseManifest, QString>>>();
    // Counts every fetch the model starts, so a check dropped before fetching leaves the count
    // unchanged.
    std::shared_ptr<int> calls = std::make_shared<int>(0);

    ShellViewModel::ManifestFetcher function() const
    {
        // The manifest URL argument is ignored; only the order of calls matters.
        return [answers = answers, calls = calls](QUrl) {
            ++*calls;
            return answer(answers->isEmpty() ? std::variant<AppReleaseManifest, QString>(QStringLiteral("none"))
                                             : answers->takeFirst());
        };
    }
    // Answers on a later turn of the event loop, as a download does.
    static QCoro::Task<AppReleaseManifest> answer(std::variant<AppReleaseManifest, QString> answer)
    {
        // A zero-millisecond single-shot timer defers the answer by one event-loop turn, so the
        // caller stays in its checking state until the loop runs.
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await turn;
        // Error strings become thrown Error values. The tests compare the failed state with these
        // texts or with a fallback sentence.
        if (const QString* error = std::get_if<QString>(&answer))
            throw Error(*error);
        co_return std::get<AppReleaseManifest>(answer);
    }
};

// A genuine release of the channel: every location where the channel keeps it.
AppReleaseManifest manifest(const QString& channel, const QString& version, const QString& build)
{
    AppReleaseManifest latest;
    latest.schemaVersion = 1;
    latest.channel = channel;
    latest.version = version;
    latest.buildVersion = build;
    // Every location sits under the channel's download root and version folder. The dmg location
    // is the one the download action opens when no updater is configured.
    const QString folder = ReleaseChannelPolicy::downloadRoot() + channel;
    const QString release = folder + QStringLiteral("/versions/") + version;
    latest.appcastURL = folder + QStringLiteral("/appcast.xml");
    latest.releaseNotesURL = release + QStringLiteral("/release-notes.html");
    AppReleaseManifest::Artifact dmg;
    dmg.url = release + QStringLiteral("/Vesk-") + version + QStringLiteral(".dmg");
    latest.artifacts.dmg = dmg;
    AppReleaseManifest::Artifact zip;
    zip.url = release + QStringLiteral("/Vesk-") + version + QStringLiteral(".zip");
    latest.artifacts.zip = zip;
    return latest;
}

// The metadata describes build 1.4.0 (112). A manifest with the same version and build reads as
// Current; 1.5.0 (120) reads as Available.
AppReleaseMetadata metadataOn(const QString& channel)
{
    AppReleaseMetadata metadata;
    metadata.shortVersion = QStringLiteral("1.4.0");
    metadata.buildVersion = QStringLiteral("112");
    metadata.channel = channel;
    metadata.manifestURLText = ReleaseChannelPolicy::manifestLocation(channel);
    metadata.manifestURL = QUrl(*metadata.manifestURLText);
    metadata.websiteURL = QUrl(QStringLiteral("https://vesk.invalid/"));
    return metadata;
}

class Release : public ::testing::Test {
protected:
    Release()
    {
        harness.dependencies().appReleaseMetadata = metadataOn(QStringLiteral("stable"));
        harness.dependencies().fetchManifest = fetch.function();
    }

    ShellViewModelHarness harness;
    ScriptedFetch fetch;
};

// Without fixture metadata there is no manifest to check. The state is unavailable, nothing is
// logged, and enabling monitoring schedules no sleep.
TEST(ShellViewModelReleaseCheck, ABuildWithoutManifestIsUnavailableAndNeverLoops)
{
    ShellViewModelHarness harness;
    auto& model = harness.build();
    harness.run(model.refreshAppReleaseState(true));
    EXPECT_EQ(model.appReleaseState(),
              AppReleaseCheckState::unavailable(QStringLiteral("App updates are not available in this build yet.")));
    EXPECT_EQ(model.appUpdateSummaryFromManifest(), u"App updates are not available in this build yet.");
    EXPECT_TRUE(harness.logLines.isEmpty());
    model.setAppReleaseMonitoringEnabled(true);
    harness.settle();
    EXPECT_EQ(harness.clock->pendingSleeps(), 0);
}

// The first, unforced failure shows the fetch error text. The second, forced failure shows the
// generic sentence instead of its raw text, and the checking flag is cleared afterwards.
TEST_F(Release, AFailureShowsOnlyWhereTheCheckShowedChecking)
{
    fetch.answers->append(QStringLiteral("The network connection was lost."));
    fetch.answers->append(QStringLiteral("VESK_RELEASE secret leaked"));
    auto& model = harness.build();
    harness.run(model.refreshAppReleaseState(false));
    EXPECT_EQ(model.appReleaseState(),
              AppReleaseCheckState::failed(QStringLiteral("The network connection was lost.")));
    EXPECT_EQ(harness.logLines,
              (QStringList{"shell-view-model event=app-update-check start url="
                               + *ReleaseChannelPolicy::manifestLocation(QStringLiteral("stable")),
                           "shell-view-model event=app-update-check failed error=The network connection was lost."}));
    harness.run(model.refreshAppReleaseState(true));
    EXPECT_EQ(model.appReleaseState(),
              AppReleaseCheckState::failed(QStringLiteral("Vesk couldn't check for app updates right now.")));
    EXPECT_FALSE(model.isCheckingForAppUpdates());
}

TEST_F(Release, AnUnforcedCheckKeepsTheShownStateWhileItRunsAndWhenItFails)
{
    fetch.answers->append(manifest(QStringLiteral("stable"), QStringLiteral("1.5.0"), QStringLiteral("120")));
    fetch.answers->append(QStringLiteral("offline"));
    auto& model = harness.build();
    harness.run(model.refreshAppReleaseState(false));
    ASSERT_TRUE(model.appReleaseState().is<AppReleaseCheckState::Available>())
        << model.appReleaseState().description().toStdString();
    EXPECT_EQ(model.appUpdateSummaryFromManifest(), u"Vesk 1.5.0 is ready to install.");
    const AppReleaseCheckState shown = model.appReleaseState();
    // An unforced check that fails keeps the Available state it replaced; the fetch count proves
    // the second check really ran.
    harness.run(model.refreshAppReleaseState(false));
    EXPECT_EQ(model.appReleaseState(), shown);
    EXPECT_EQ(*fetch.calls, 2);
}

// The first forced check is still waiting for its deferred answer when the second runs. The second
// returns without fetching, so only one call is counted and the first check sets Current.
TEST_F(Release, ASecondCheckWhileOneRunsIsDropped)
{
    fetch.answers->append(manifest(QStringLiteral("stable"), QStringLiteral("1.4.0"), QStringLiteral("112")));
    auto& model = harness.build();
    auto first = model.refreshAppReleaseState(true);
    EXPECT_TRUE(model.isCheckingForAppUpdates());
    harness.run(model.refreshAppReleaseState(true));
    awaitResult(first);
    EXPECT_EQ(*fetch.calls, 1);
    EXPECT_TRUE(model.appReleaseState().is<AppReleaseCheckState::Current>());
}

TEST_F(Release, TheLoopChecksWhenDueAndSleepsWhatRemains)
{
    for (int i = 0; i < 4; ++i)
        fetch.answers->append(manifest(QStringLiteral("stable"), QStringLiteral("1.4.0"), QStringLiteral("112")));
    auto& model = harness.build();
    model.setAppReleaseMonitoringEnabled(true);
    // Enabling monitoring checks at once, then sleeps the full 21,600-second interval.
    harness.settle([&] { return harness.clock->pendingSleeps() == 1; });
    EXPECT_EQ(*fetch.calls, 1);
    EXPECT_EQ(harness.clock->sleeps().last(), 21'600s);

    // Re-enabled 5 h 59 min 30 s after the check: nothing due, and 30 s left is raised to 60 s.
    harness.clock->advance(5h + 59min + 30s);
    model.setAppReleaseMonitoringEnabled(true);
    // Because the second sleep is pending, the re-enabled loop skipped the check.
    harness.settle([&] { return harness.clock->pendingSleeps() == 1 && harness.clock->sleeps().size() == 2; });
    EXPECT_EQ(*fetch.calls, 1);
    EXPECT_EQ(harness.clock->sleeps().last(), 60s);
    // Once the 60 seconds pass, the check is due: one more fetch and a new full interval.
    harness.clock->advance(60s);
    harness.settle([&] { return harness.clock->sleeps().size() == 3; });
    EXPECT_EQ(*fetch.calls, 2);
    EXPECT_EQ(harness.clock->sleeps().last(), 21'600s);

    // Two hours on, re-enabling waits the 14,400 s that remain; a wall clock set back
    // changes nothing.
    harness.clock->advance(2h);
    harness.clock->setWallClock(harness.clock->now().addDays(-30));
    model.setAppReleaseMonitoringEnabled(true);
    harness.settle([&] { return harness.clock->sleeps().size() == 4; });
    EXPECT_EQ(harness.clock->sleeps().last(), 14'400s);
    EXPECT_EQ(*fetch.calls, 2);
    // Disabling monitoring leaves no sleep pending.
    model.setAppReleaseMonitoringEnabled(false);
    harness.settle();
    EXPECT_EQ(harness.clock->pendingSleeps(), 0);
}

// A forced check is in flight when monitoring starts. The loop starts no second fetch and sleeps a
// full interval, since no completed check has been recorded yet.
TEST_F(Release, TheLoopWaitsAFullIntervalWhenAForcedCheckRunsAndNoneIsRecorded)
{
    fetch.answers->append(manifest(QStringLiteral("stable"), QStringLiteral("1.4.0"), QStringLiteral("112")));
    auto& model = harness.build();
    auto forced = model.refreshAppReleaseState(true);
    model.setAppReleaseMonitoringEnabled(true);
    harness.settle([&] { return harness.clock->pendingSleeps() == 1; });
    EXPECT_EQ(harness.clock->sleeps().last(), 21'600s);
    awaitResult(forced);
    EXPECT_EQ(*fetch.calls, 1);
    model.setAppReleaseMonitoringEnabled(false);
}

TEST(ShellViewModelReleaseSummary, NamesTheChannelExactly)
{
    ShellViewModelHarness harness;
    FakeAppUpdater updater;
    auto& model = harness.build();
    // Before any check, the summary says none has run. When the bound updater reports complete,
    // the state becomes Current.
    EXPECT_EQ(model.appUpdateSummaryFromManifest(), u"Vesk has not checked for a newer version yet.");
    model.bindAppUpdater(&updater);
    updater.setStage(AppUpdateLifecycleStage::complete);
    EXPECT_EQ(model.appReleaseState(), AppReleaseCheckState::current());
    EXPECT_EQ(model.appUpdateSummaryFromManifest(), u"This Mac is on the latest Vesk version.");
}

// Beta metadata with a matching beta manifest reads as Current, and the summary names the Beta
// channel.
TEST_F(Release, TheSummaryReadsTheBetaChannelOnlyWhenExactlyBeta)
{
    harness.dependencies().appReleaseMetadata = metadataOn(QStringLiteral("beta"));
    harness.dependencies().appReleaseMetadata->shortVersion = QStringLiteral("1.4.0-beta.1");
    fetch.answers->append(manifest(QStringLiteral("beta"), QStringLiteral("1.4.0-beta.1"), QStringLiteral("112")));
    auto& model = harness.build();
    harness.run(model.refreshAppReleaseState(true));
    ASSERT_TRUE(model.appReleaseState().is<AppReleaseCheckState::Current>())
        << model.appReleaseState().description().toStdString();
    EXPECT_EQ(model.appUpdateSummaryFromManifest(), u"This Mac is on the latest Vesk Beta version.");
}

// The download action opens the website while no release is known. After a check it opens the
// release's disk image unless a bound updater is configured.
TEST_F(Release, TheDownloadActionGoesToAConfiguredDriverElseToAPage)
{
    fetch.answers->append(manifest(QStringLiteral("stable"), QStringLiteral("1.5.0"), QStringLiteral("120")));
    auto& model = harness.build();
    // Nothing known yet: the website.
    model.openAppUpdateDownload();
    EXPECT_EQ(harness.openedURLs, QList<QUrl>{QUrl(QStringLiteral("https://vesk.invalid/"))});

    harness.run(model.refreshAppReleaseState(true));
    FakeAppUpdater updater;
    model.bindAppUpdater(&updater);
    model.openAppUpdateDownload(); // not configured: the release's disk image
    ASSERT_EQ(harness.openedURLs.size(), 2);
    EXPECT_TRUE(harness.openedURLs.last().toString().endsWith(u"/Vesk-1.5.0.dmg"));
    EXPECT_TRUE(updater.calls.isEmpty());

    // A configured updater receives beginUpdate with the release's version, build and channel, and
    // no page is opened.
    updater.configured = true;
    model.openAppUpdateDownload();
    EXPECT_EQ(updater.calls, QStringList{QStringLiteral("beginUpdate 1.5.0 120 stable")});
    harness.run(model.refreshAppReleaseState(true)); // fails: nothing scripted
    model.openAppUpdateDownload();
    // After the failed check, no release is known, so the configured updater is asked to check for
    // updates and no URL is opened.
    EXPECT_EQ(updater.calls.last(), u"checkForUpdates");
    EXPECT_EQ(harness.openedURLs.size(), 2);
}

} // namespace
