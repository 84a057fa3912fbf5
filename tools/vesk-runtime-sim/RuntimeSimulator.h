#pragma once

// Answers the runtime's `bootstrap` and `settings` command lines from the simulated state,
// with replies built from our own records so that each is sure to decode.

#include "VeskShellCore/runtime/records/PackagedConnectorRecords.h"
#include "VeskShellCore/runtime/records/PackagedDoctorReport.h"
#include "VeskShellCore/runtime/records/PackagedServiceStatus.h"
#include "tools/vesk-runtime-sim/SimulatedAssistantService.h"
#include "tools/vesk-runtime-sim/SimulatedRuntimeState.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

namespace vesk::sim {

class RuntimeSimulator {
public:
    // Reads the request document of a command that ends in "--stdin".
    using StandardInput = std::function<QByteArray()>;

    RuntimeSimulator(SimulatedRuntimeFiles files, SimulatedAssistantService service, QProcessEnvironment environment);

    // The commands it answers, one line each, as `--help` prints them.
    static QString usage();

    // The reply of one command line; throws SimulatorFailure for a command it refuses.
    QJsonObject run(const QStringList& arguments, const StandardInput& standardInput) const;

private:
    QJsonObject runBootstrap(const QString& command, const QStringList& operands, const StandardInput& input,
                             SimulatedRuntimeState& state) const;
    QJsonObject runSettings(const QString& command, const QStringList& operands, const StandardInput& input,
                            SimulatedRuntimeState& state) const;

    QJsonObject launchAgentReply(const QString& action, const SimulatedRuntimeState& state) const;
    QJsonObject connectorReply(const QString& action, const QString& id, const SimulatedRuntimeState& state) const;

    PackagedServiceStatus serviceStatus(const SimulatedRuntimeState& state) const;
    // The release identity the application passed to this command.
    PackagedRuntimeReleaseIdentity commandIdentity() const;
    // Starts the assistant unless it runs, as the release of this command.
    void startService(SimulatedRuntimeState& state) const;
    PackagedDoctorReport doctor(const SimulatedRuntimeState& state) const;
    PackagedConnectorStatus connector(const QString& id, const SimulatedRuntimeState& state) const;
    PackagedConnectorDetailReport connectorDetail(const QString& id, const SimulatedRuntimeState& state) const;

    QString label() const;
    QString plistPath() const;

    SimulatedRuntimeFiles m_files;
    SimulatedAssistantService m_service;
    QProcessEnvironment m_environment;
};

} // namespace vesk::sim
