/*
 * Decides whether a process id still names a running process: signal 0 says whether anything holds
 * the id, then the kernel's scheduler state decides whether that is only a zombie.
 * processIsAliveUsing takes both answers from an injected probe; processIsAlive uses one built
 * from the real system calls.
 */
#include "VeskShellCore/system/ProcessLiveness.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <limits>

namespace vesk {

namespace {

std::optional<char> readSchedulerState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "pid (command) S ...": the command may itself hold ") ", so the state follows the
    // last closing parenthesis.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    // The state letter sits two bytes past the parenthesis, as in ") S", so a line cut short there
    // gives no state.
    if (close < 0 || close + 2 >= line.size())
        return std::nullopt;
    return line.at(close + 2);
}

} // namespace

ProcessLivenessProbe ProcessLivenessProbe::system()
{
    // errno is read straight after kill fails, before another call can change it.
    return {[](pid_t pid) { return ::kill(pid, 0) == 0 ? 0 : errno; }, readSchedulerState};
}

bool processIsAliveUsing(qint64 pid, const ProcessLivenessProbe& probe)
{
    // Larger ids would wrap when narrowed to pid_t, and kill with 0 or a negative id addresses a
    // process group.
    if (pid < 1 || pid > std::numeric_limits<qint32>::max())
        return false;
    const int failure = probe.sendSignalZero(pid_t(pid));
    if (failure != 0 && failure != EPERM)
        return false;
    const std::optional<char> state = probe.schedulerState(pid_t(pid));
    // When stat cannot be read, the signal's answer stands.
    return !state || (*state != 'Z' && *state != 'X');
}

bool processIsAlive(qint64 pid)
{
    // Built once and kept for the life of the process.
    static const ProcessLivenessProbe probe = ProcessLivenessProbe::system();
    return processIsAliveUsing(pid, probe);
}

} // namespace vesk
