/*
 * Checks how a process id is judged alive. A table drives processIsAliveUsing through an injected
 * probe whose signal-0 answer and process state are scripted. A forked child then checks
 * processIsAlive against real processes: alive, ended but unreaped, and reaped.
 */
#include "VeskShellCore/system/ProcessLiveness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesk;

TEST(ProcessLiveness, CountsExistingAndForeignProcessesButNotZombies)
{
    struct Case {
        qint64 pid;
        int failure; // what signal 0 reports; -1: must not be sent at all
        // The process state the probe reports for the pid; nullopt when there is none to read.
        std::optional<char> state;
        bool alive;
    };
    // Reading the table: ids of zero or below, and ids above 2'147'483'647, are refused before
    // signal 0 is sent. Their failure of -1 checks that the sender is never called. For ids in
    // range, ESRCH means gone, EPERM still counts as alive, and a state of 'Z' or 'X' means not
    // alive whatever signal 0 reports.
    const Case cases[] = {
        {0, -1, 'S', false},
        {-1, -1, 'S', false},
        {2'147'483'648, -1, 'S', false},
        {3'000'000'000, -1, 'S', false},
        {2'147'483'647, 0, 'S', true},
        {77, 0, 'R', true},
        {77, EPERM, 'S', true},
        {77, ESRCH, 'S', false},
        {77, 0, std::nullopt, true}, // no /proc entry to read: signal 0 decides
        {77, 0, 'Z', false},
        {77, EPERM, 'Z', false},
        {77, 0, 'X', false},
    };
    for (const Case& c : cases) {
        bool sent = false;
        // The first lambda stands in for sending signal 0 and returns the scripted errno (0 for
        // success). The second returns the scripted state.
        const ProcessLivenessProbe probe{[&](pid_t target) {
                                             sent = true;
                                             EXPECT_EQ(qint64(target), c.pid);
                                             return c.failure;
                                         },
                                         [&](pid_t) { return c.state; }};
        EXPECT_EQ(processIsAliveUsing(c.pid, probe), c.alive) << c.pid << " failure " << c.failure;
        // sent is set only inside the signal lambda, so this proves that out-of-range ids never
        // reach it.
        EXPECT_EQ(sent, c.failure != -1) << c.pid;
    }
}

TEST(ProcessLiveness, SeesOurselvesAndALiveChildButNotAnEndedUnreapedOne)
{
    EXPECT_TRUE(processIsAlive(::getpid()));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    // The child is blocked in pause, so it exists and is not a zombie.
    EXPECT_TRUE(processIsAlive(child));

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    // Wait for the end without reaping, so the child stays a zombie while we ask.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(::kill(child, 0), 0) << "an unreaped child still answers signal 0";
    // kill(child, 0) just succeeded, so only the zombie state can make this false.
    EXPECT_FALSE(processIsAlive(child));

    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // Once reaped, the pid no longer names any process.
    EXPECT_FALSE(processIsAlive(child));
}
