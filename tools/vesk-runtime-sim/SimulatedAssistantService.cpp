#include "tools/vesk-runtime-sim/SimulatedAssistantService.h"

#include "tools/vesk-runtime-sim/SimulatorFailure.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace vesk::sim {

namespace {

const QString kServeCommand = QStringLiteral("serve");

bool processExists(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Waits up to two seconds for `condition`.
template <class Condition>
void waitUntil(Condition condition)
{
    for (int attempt = 0; attempt < 200 && !condition(); ++attempt)
        QThread::msleep(10);
}

} // namespace

SimulatedAssistantService::SimulatedAssistantService(SimulatedRuntimeFiles files, QString program)
    : m_files(std::move(files)), m_program(std::move(program))
{}

bool SimulatedAssistantService::isOurAssistant(qint64 pid) const
{
    // A recorded id may since have passed to another program; only ours is ever signalled.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!processExists(pid) || !cmdline.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> arguments = cmdline.readAll().split('\0');
    return arguments.size() >= 2 && arguments.at(0) == m_program.toUtf8() && arguments.at(1) == kServeCommand.toUtf8();
}

bool SimulatedAssistantService::isRunning(const SimulatedRuntimeState& state) const
{
    return state.servicePid && isOurAssistant(*state.servicePid);
}

void SimulatedAssistantService::start(SimulatedRuntimeState& state) const
{
    if (isRunning(state))
        return;
    // The assistant leaves when there is no state file, so there must be one before it looks.
    m_files.saveState(state);
    QProcess process;
    process.setProgram(m_program);
    process.setArguments({kServeCommand});
    // The command that starts the assistant must not leave it holding the caller's pipes,
    // or the caller would wait for the assistant's end to read our reply.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw SimulatorFailure(QStringLiteral("Cannot start the assistant: ") + process.errorString());
    // Until the new process has become the assistant, its command line is still ours, and
    // a status asked for right after the start would call the service stopped.
    waitUntil([&] { return isOurAssistant(pid); });
    state.servicePid = pid;
    // Saved before the assistant's first look at the state, so it finds itself named there.
    m_files.saveState(state);
    writeHealth(true, pid);
}

void SimulatedAssistantService::stop(SimulatedRuntimeState& state) const
{
    const std::optional<qint64> pid = state.servicePid;
    state.servicePid.reset();
    m_files.saveState(state);
    if (pid && isOurAssistant(*pid)) {
        ::kill(pid_t(*pid), SIGTERM);
        // Watched through its command line rather than its id: an ended assistant whose
        // parent has not reaped it yet still holds the id, but no longer a command line.
        waitUntil([&] { return !isOurAssistant(*pid); });
    }
    writeHealth(false, std::nullopt);
}

int SimulatedAssistantService::serve() const
{
    const qint64 ownPid = ::getpid();
    // The starting command names us in the state only once we run; until then (two seconds
    // at most) not being named is no reason to leave.
    QElapsedTimer sinceStart;
    sinceStart.start();
    bool named = false;
    for (;;) {
        SimulatedRuntimeState state;
        try {
            if (!QFile::exists(m_files.stateFile()))
                return 0;
            state = m_files.loadState();
        } catch (const std::exception&) {
            return 1;
        }
        if (state.servicePid == ownPid) {
            named = true;
            writeHealth(true, ownPid);
        } else if (named || sinceStart.elapsed() > 2000) {
            return 0;
        }
        QThread::msleep(named ? 500 : 10);
    }
}

void SimulatedAssistantService::writeHealth(bool running, std::optional<qint64> pid) const
{
    json::ObjectWriter health;
    health.set(QStringLiteral("schemaVersion"), qint64(1)).set(QStringLiteral("running"), running);
    health.set(QStringLiteral("pid"), pid);
    if (running)
        health.set(QStringLiteral("expiresAtMs"), QDateTime::currentMSecsSinceEpoch() + healthLifetimeMs);
    SimulatedRuntimeFiles::writeFile(m_files.healthFile(), json::encodePretty(health.object()));
}

} // namespace vesk::sim
