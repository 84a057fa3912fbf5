/*
 * Tests how the shell view model watches for the Telegram owner binding with a poll loop it starts
 * on reconciliation. The loop runs only when monitoring is enabled and the report awaits a
 * binding. The TelegramBinding fixture scripts a signed-in status with a bot token and injects
 * BindingScript's fetcher, so each poll is counted and answered from a shared flag.
 * buildWithReport then loads that status into the model. The tests drive the loop with the harness
 * clock, checking the poll timeline and its limit, the patched report once bound, and answers
 * dropped because their watch was stopped or replaced.
 */
#include "VeskShellCore/base/VeskShellError.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;
using namespace std::chrono_literals;

namespace {

// The binding as the runtime reports it, each poll counted.
struct BindingScript {
    // Shared pointers let the fetcher's captured copies and the test see one flag and one counter,
    // so flipping ownerBound changes every later answer.
    std::shared_ptr<bool> ownerBound = std::make_shared<bool>(false);
    std::shared_ptr<int> polls = std::make_shared<int>(0);

    // Each call counts a poll before answering, so the count includes polls whose answer is later
    // ignored.
    ShellViewModel::TelegramBindingStatusFetcher function() const
    {
        return [ownerBound = ownerBound, polls = polls] {
            ++*polls;
            return answer(*ownerBound);
        };
    }
    // Resolves at once with only ownerBound set.
    static QCoro::Task<PackagedTelegramBindingStatus> answer(bool ownerBound)
    {
        PackagedTelegramBindingStatus status;
        status.ownerBound = ownerBound;
        co_return status;
    }
};

PackagedServiceStatus awaitingBinding()
{
    PackagedServiceStatus status = serviceStatus();
    // Signed in with the bot token present, so the report awaits an owner binding.
    status.doctor = signedInDoctor();
    status.doctor.telegram.botTokenPresent = true;
    return status;
}

class TelegramBinding : public ::testing::Test {
protected:
    TelegramBinding()
    {
        // Installed before build() so the model is constructed with this fetcher.
        harness.dependencies().telegramBindingStatusFetcher = binding.function();
        harness.runtime->setRecord(QStringLiteral("bootstrap status"), awaitingBinding());
        harness.sessionStore->persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, true));
    }

    TestableShellViewModel& buildWithReport()
    {
        auto& model = harness.build();
        // Loads the scripted status so the model holds a report the watch can patch; the reading
        // must succeed.
        auto reading = model.refreshAssistantRuntimeAfterForeground();
        EXPECT_TRUE(awaitResult(reading));
        return model;
    }

    ShellViewModelHarness harness;
    BindingScript binding;
};

// Worked timeline: 48 polls with 47 sleeps between them, 29 of two seconds and then 18 of ten, 238
// seconds in all, with no sleep after the last poll.
TEST_F(TelegramBinding, PollsOnATimelineOfFortyEightAndThenEnds)
{
    auto& model = buildWithReport();
    model.setTelegramBindingMonitoringEnabled(true);
    model.reconcileTelegramBindingMonitoring();
    // Reconciliation only schedules the watch; the first poll runs once the event loop turns.
    EXPECT_EQ(*binding.polls, 0) << "the watch starts on a later turn";
    harness.settle([&] { return harness.clock->pendingSleeps() == 1; });
    EXPECT_EQ(*binding.polls, 1);
    // advanceToNextDeadline is false once nothing sleeps, which ends this loop after the final
    // poll.
    while (harness.clock->advanceToNextDeadline())
        harness.settle([&] { return harness.clock->pendingSleeps() == 1; });
    harness.settle();
    EXPECT_EQ(*binding.polls, 48);
    QList<std::chrono::milliseconds> expected(29, 2s);
    expected.append(QList<std::chrono::milliseconds>(18, 10s));
    EXPECT_EQ(harness.clock->sleeps(), expected);
    // A finished watch starts again, with a fresh count, at the next reconciliation.
    model.reconcileTelegramBindingMonitoring();
    harness.settle([&] { return *binding.polls == 49; });
    EXPECT_EQ(*binding.polls, 49);
    // Stops the restarted watch so no sleep outlives the test.
    model.setTelegramBindingMonitoringEnabled(false);
    model.reconcileTelegramBindingMonitoring();
}

TEST_F(TelegramBinding, ABoundOwnerPatchesTheReportAndStopsTheWatch)
{
    auto& model = buildWithReport();
    model.setTelegramBindingMonitoringEnabled(true);
    model.reconcileTelegramBindingMonitoring();
    harness.settle([&] { return harness.clock->pendingSleeps() == 1; });
    *binding.ownerBound = true;
    harness.clock->advance(2s);
    harness.settle();
    EXPECT_EQ(*binding.polls, 2);
    ASSERT_TRUE(model.doctor());
    // The owner, owner-configured and allowlist flags are all set, the service status carries the
    // same doctor report, and no further sleep is scheduled.
    EXPECT_TRUE(model.doctor()->telegram.ownerBound);
    EXPECT_TRUE(model.doctor()->telegram.ownerConfigured);
    EXPECT_TRUE(model.doctor()->telegram.allowlistConfigured);
    EXPECT_EQ(model.serviceStatus()->doctor, *model.doctor());
    EXPECT_EQ(harness.clock->pendingSleeps(), 0);
    // A minute later the poll count is unchanged, so the watch has really ended.
    harness.clock->advance(1min);
    harness.settle();
    EXPECT_EQ(*binding.polls, 2);
}

TEST_F(TelegramBinding, APollAnsweredAfterTheWatchWasStoppedChangesNothing)
{
    auto& model = buildWithReport();
    model.setTelegramBindingMonitoringEnabled(true);
    model.reconcileTelegramBindingMonitoring();
    harness.settle([&] { return harness.clock->pendingSleeps() == 1; });
    *binding.ownerBound = true;
    // Monitoring is turned off while the watch sleeps; the poll that wakes finds it stopped.
    model.setTelegramBindingMonitoringEnabled(false);
    model.reconcileTelegramBindingMonitoring();
    harness.clock->advance(2s);
    harness.settle();
    EXPECT_EQ(*binding.polls, 1);
    EXPECT_FALSE(model.doctor()->telegram.ownerBound);
}

TEST_F(TelegramBinding, AStalePollOfAnOlderWatchIsDropped)
{
    // Without an injected fetcher, polls go through the runtime's telegram-binding-status command,
    // whose calls can be held and released.
    harness.dependencies().telegramBindingStatusFetcher = nullptr;
    harness.runtime->setRecord(QStringLiteral("bootstrap telegram-binding-status"), PackagedTelegramBindingStatus());
    auto& model = buildWithReport();
    PackagedTelegramBindingStatus bound;
    bound.ownerBound = true;
    // Both held polls will answer bound, so whether an answer is applied depends only on which
    // watch it belongs to.
    harness.runtime->setRecord(QStringLiteral("bootstrap telegram-binding-status"), bound);
    harness.runtime->holdNext(QStringLiteral("bootstrap telegram-binding-status"));
    model.setTelegramBindingMonitoringEnabled(true);
    model.reconcileTelegramBindingMonitoring();
    harness.settle([&] { return harness.runtime->heldCalls() == 1; });
    // A newer watch takes over while the first poll is out.
    model.setTelegramBindingMonitoringEnabled(false);
    model.reconcileTelegramBindingMonitoring();
    model.setTelegramBindingMonitoringEnabled(true);
    harness.runtime->holdNext(QStringLiteral("bootstrap telegram-binding-status"));
    model.reconcileTelegramBindingMonitoring();
    harness.settle([&] { return harness.runtime->heldCalls() == 2; });
    // The first release answers the first watch's poll, which is now stale.
    harness.runtime->release(QStringLiteral("bootstrap telegram-binding-status"));
    harness.settle();
    EXPECT_FALSE(model.doctor()->telegram.ownerBound) << "the older watch's answer is not applied";
    harness.runtime->release(QStringLiteral("bootstrap telegram-binding-status"));
    harness.settle([&] { return model.doctor()->telegram.ownerBound; });
    EXPECT_TRUE(model.doctor()->telegram.ownerBound);
}

TEST_F(TelegramBinding, NoWatchWithoutAnAwaitedBinding)
{
    // The plain status lacks the bot token that awaitingBinding sets, so no binding is awaited and
    // no poll runs.
    harness.runtime->setRecord(QStringLiteral("bootstrap status"), serviceStatus());
    auto& model = buildWithReport();
    model.setTelegramBindingMonitoringEnabled(true);
    model.reconcileTelegramBindingMonitoring();
    harness.settle();
    EXPECT_EQ(*binding.polls, 0);
}

} // namespace
