#pragma once

// The simulated assistant: a process of our own program started with "serve", which keeps
// the health file fresh while the service runs and leaves as soon as the state no longer
// names it (a stop, or the whole support folder gone).

#include "tools/vesk-runtime-sim/SimulatedRuntimeState.h"

#include <QString>

namespace vesk::sim {

class SimulatedAssistantService {
public:
    // `program` is the simulator itself, started again to be the assistant.
    SimulatedAssistantService(SimulatedRuntimeFiles files, QString program);

    // Whether the recorded assistant process still runs.
    bool isRunning(const SimulatedRuntimeState& state) const;

    // Starts the assistant unless it runs, and records its process id in `state`.
    void start(SimulatedRuntimeState& state) const;
    // Ends the assistant if it runs and marks the health file as stopped.
    void stop(SimulatedRuntimeState& state) const;

    // The body of the assistant process; returns its exit status.
    int serve() const;

    static constexpr qint64 healthLifetimeMs = 5000;

private:
    void writeHealth(bool running, std::optional<qint64> pid) const;
    bool isOurAssistant(qint64 pid) const;

    SimulatedRuntimeFiles m_files;
    QString m_program;
};

} // namespace vesk::sim
