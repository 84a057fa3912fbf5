#pragma once

#include "VeskShellCore/base/Error.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace vesk {

// A program that could not be started at all (missing, not executable, bad working
// folder). The description is the platform's own wording.
class ProcessLaunchError : public Error {
public:
    explicit ProcessLaunchError(QString description);
};

struct ChildProcessSpec {
    QString program;
    QStringList arguments;
    QString workingFolder;
    QProcessEnvironment environment;
    // Absent: the child shares our standard input and gets no pipe. Present, even empty:
    // a pipe that carries these bytes and is then closed, so the child sees end of input.
    std::optional<QByteArray> standardInput;
    // Absent: the child may run as long as it likes (runtime commands do). Present: a child
    // still running when it passes is killed and the outcome says so.
    std::optional<std::chrono::milliseconds> timeLimit;
};

struct ChildProcessOutcome {
    QByteArray standardOutput;
    QByteArray standardError;
    // The exit status, or the signal's number when a signal ended the child.
    int exitStatus = 0;
    // From just after the start until both outputs were read, on the monotonic clock.
    qint64 durationMs = 0;
    // The child outlived the spec's time limit and was killed; the outputs hold what it wrote.
    bool timedOut = false;
};

// Runs one program to its end, blocking the calling thread (call it from a thread of its
// own). Input is written while both outputs are drained, so no amount of data on any pipe
// can stall the child or us. A child that stops reading its input early does not fail
// the run; its exit status decides. Throws ProcessLaunchError when the program cannot
// start.
ChildProcessOutcome runChildProcess(const ChildProcessSpec& spec);

} // namespace vesk
