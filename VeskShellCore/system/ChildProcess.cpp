#include "VeskShellCore/system/ChildProcess.h"

#include <QElapsedTimer>
#include <QProcess>

namespace vesk {

ProcessLaunchError::ProcessLaunchError(QString description) : Error(std::move(description)) {}

ChildProcessOutcome runChildProcess(const ChildProcessSpec& spec)
{
    QProcess process;
    process.setProgram(spec.program);
    process.setArguments(spec.arguments);
    process.setWorkingDirectory(spec.workingFolder);
    process.setProcessEnvironment(spec.environment);
    if (!spec.standardInput)
        process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start();
    if (!process.waitForStarted(-1))
        throw ProcessLaunchError(process.errorString());

    QElapsedTimer elapsed;
    elapsed.start();
    if (spec.standardInput) {
        // Buffered by QProcess and written while the wait below also drains both outputs;
        // the pipe is closed once the buffer is empty. A child that exits first makes the
        // write fail quietly (Qt ignores SIGPIPE), which only drops the rest of the input.
        process.write(*spec.standardInput);
        process.closeWriteChannel();
    }
    ChildProcessOutcome outcome;
    if (!process.waitForFinished(spec.timeLimit ? int(spec.timeLimit->count()) : -1)
        && process.state() != QProcess::NotRunning) {
        outcome.timedOut = true;
        process.kill();
        process.waitForFinished(-1);
    }

    outcome.standardOutput = process.readAllStandardOutput();
    outcome.standardError = process.readAllStandardError();
    outcome.exitStatus = process.exitCode();
    outcome.durationMs = elapsed.nsecsElapsed() / 1'000'000;
    return outcome;
}

} // namespace vesk
