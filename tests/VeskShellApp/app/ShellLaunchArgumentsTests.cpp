/*
 * Tests ShellLaunchArguments::parse, which accepts vesk links in any letter case, the
 * system-settings link and a single positive --relaunch-after-pid, and rejects anything else as a
 * usage error. It also tests waitForRelaunchingProcess, which polls an injected liveness check and
 * sleeps 100 ms between polls, for at most 100 sleeps.
 */
#include "VeskShellApp/app/ShellLaunchArguments.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ShellLaunchArguments, AcceptsOurLinksAndTheRelaunchPid)
{
    struct Case {
        QStringList arguments;
        std::optional<QStringList> urls; // none: a usage error
        std::optional<qint64> pid;
    };
    const Case cases[] = {
        {{}, QStringList(), std::nullopt},
        {{"vesk://auth/callback?grant=a", "X-Apple.SystemPreferences:com.apple.preference.security?Privacy_Calendars"},
         QStringList({"vesk://auth/callback?grant=a",
                      "X-Apple.SystemPreferences:com.apple.preference.security?Privacy_Calendars"}),
         std::nullopt},
        {{"--relaunch-after-pid", "4242", "VESK://A"}, QStringList({"VESK://A"}), 4242},
        {{"https://example.org"}, std::nullopt, std::nullopt},
        {{"/tmp/file.txt"}, std::nullopt, std::nullopt},
        {{"--help"}, std::nullopt, std::nullopt},
        {{"--relaunch-after-pid"}, std::nullopt, std::nullopt},
        {{"--relaunch-after-pid", "abc"}, std::nullopt, std::nullopt},
        {{"--relaunch-after-pid", "0"}, std::nullopt, std::nullopt},
        {{"--relaunch-after-pid", "1", "--relaunch-after-pid", "2"}, std::nullopt, std::nullopt},
        {{"vesk-other://a"}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<ShellLaunchArguments> parsed = ShellLaunchArguments::parse(c.arguments);
        // Set before the assertion so that a failure names the arguments.
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        ASSERT_EQ(parsed.has_value(), c.urls.has_value());
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->urls, *c.urls);
        EXPECT_EQ(parsed->relaunchAfterPid, c.pid);
    }
}

TEST(ShellLaunchArguments, WaitsForTheRelaunchingProcessAtMostTenSeconds)
{
    struct Case {
        int aliveFor; // polls answered "alive"
        int expectedSleeps;
    };
    // A process dead at the first poll causes no sleep; one alive for 3 polls causes 3 sleeps; one
    // that never dies is given up on after 100 sleeps, ten seconds.
    for (const Case c : {Case{0, 0}, Case{3, 3}, Case{1000, 100}}) {
        int asked = 0;
        std::chrono::milliseconds slept{};
        int sleeps = 0;
        ShellLaunchArguments::waitForRelaunchingProcess(
            77,
            [&](qint64 pid) {
                EXPECT_EQ(pid, 77);
                // Answers alive for the first aliveFor polls, then dead.
                return asked++ < c.aliveFor;
            },
            [&](std::chrono::milliseconds duration) {
                slept += duration;
                ++sleeps;
            });
        EXPECT_EQ(sleeps, c.expectedSleeps);
        EXPECT_EQ(slept, std::chrono::milliseconds(100 * c.expectedSleeps));
    }
}

} // namespace
} // namespace vesk
