#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace vesk {

// What the liveness test asks of the system, injectable so tests can answer for processes
// they cannot create (another user's, an id nobody holds).
struct ProcessLivenessProbe {
    // Sends signal 0; returns 0 or the errno of the failure.
    std::function<int(pid_t pid)> sendSignalZero;
    // The state letter of /proc/<pid>/stat, or absent when it cannot be read.
    std::function<std::optional<char>(pid_t pid)> schedulerState;

    static ProcessLivenessProbe system();
};

// Whether a process with this id still runs. Ids outside 1..2147483647 never do; EPERM
// means it runs under another user. A process that has ended but that its parent has not
// reaped still answers signal 0, and an assistant we stopped may be such an orphan for
// good, so a zombie (state Z or X) counts as ended.
bool processIsAlive(qint64 pid);
bool processIsAliveUsing(qint64 pid, const ProcessLivenessProbe& probe);

} // namespace vesk
