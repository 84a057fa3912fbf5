#pragma once

#include "VeskShellCore/base/Error.h"

namespace vesk::sim {

// A command the simulated runtime refuses: printed as "Error: <description>" on standard
// error, with a non-zero exit status, as the real runtime reports its failures.
class SimulatorFailure : public Error {
public:
    explicit SimulatorFailure(QString description, int exitStatus = 1)
        : Error(std::move(description)), m_exitStatus(exitStatus)
    {}

    int exitStatus() const noexcept { return m_exitStatus; }

private:
    int m_exitStatus;
};

} // namespace vesk::sim
