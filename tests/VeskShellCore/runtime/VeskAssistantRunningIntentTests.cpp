/*
 * Checks VeskAssistantRunningIntent::resolve against a table of cases. Each case fills a
 * PackagedServiceStatus, attaches a daemon runtime status only when the case names one, and
 * compares the verdict for a given durable flag. In these cases a set durable flag decides on its
 * own, and a live daemon counts as running even with nothing installed. An installed but stopped
 * service follows its enabled flag, and an unstated flag counts as running.
 */
#include "VeskShellCore/runtime/VeskAssistantRunningIntent.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

struct IntentCase {
    const char* name;
    bool installed;
    bool loaded;
    bool running;
    std::optional<bool> enabled;
    std::optional<bool> daemonProcessAlive; // none: no daemon runtime in the status
    std::optional<bool> durableWasRunning;
    bool expected;
    // Lets gtest print a failing parameter by its case name instead of its raw bytes.
    friend void PrintTo(const IntentCase& c, std::ostream* os) { *os << c.name; }
};

class RunningIntent : public ::testing::TestWithParam<IntentCase> {};

TEST_P(RunningIntent, Resolves)
{
    const auto& c = GetParam();
    PackagedServiceStatus status;
    status.installed = c.installed;
    status.loaded = c.loaded;
    status.running = c.running;
    status.enabled = c.enabled;
    // When the case has no value, the status keeps no daemon runtime at all. That is a different
    // input from a daemon runtime whose process is reported dead.
    if (c.daemonProcessAlive) {
        PackagedDaemonRuntimeStatus daemon;
        daemon.processAlive = *c.daemonProcessAlive;
        status.daemonRuntime = daemon;
    }
    EXPECT_EQ(VeskAssistantRunningIntent::resolve(status, c.durableWasRunning), c.expected);
}

// Fields follow IntentCase's order: installed, loaded, running, enabled, daemon alive, durable,
// expected. For example, the first case is installed, loaded, running and enabled, yet it resolves
// false because the durable flag is false.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunningIntent,
    ::testing::Values(
        IntentCase{"durable-false-beats-running", true, true, true, true, true, false, false},
        IntentCase{"durable-true-beats-not-installed", false, false, false, false, std::nullopt, true, true},
        IntentCase{"running", true, false, true, false, std::nullopt, std::nullopt, true},
        IntentCase{"loaded-only", true, true, false, false, std::nullopt, std::nullopt, true},
        IntentCase{"live-daemon-while-not-installed", false, false, false, false, true, std::nullopt, true},
        IntentCase{"dead-daemon-not-installed", false, false, false, std::nullopt, false, std::nullopt, false},
        IntentCase{"not-installed-not-running", false, false, false, true, std::nullopt, std::nullopt, false},
        IntentCase{"installed-stopped-enabled-unsaid", true, false, false, std::nullopt, std::nullopt, std::nullopt,
                   true},
        IntentCase{"installed-stopped-disabled", true, false, false, false, false, std::nullopt, false},
        IntentCase{"installed-stopped-enabled", true, false, false, true, std::nullopt, std::nullopt, true}));

} // namespace
