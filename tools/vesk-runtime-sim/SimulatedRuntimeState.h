#pragma once

// What the simulated runtime remembers between commands, kept in its own folder below the
// support folder. Secrets are remembered by name only: their values are never written down.

#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/runtime/records/PackagedMemoryRecords.h"
#include "VeskShellCore/runtime/records/PackagedServiceStatus.h"
#include "VeskShellCore/runtime/records/PackagedSettings.h"

#include <QJsonObject>
#include <QList>
#include <QLockFile>
#include <QMap>
#include <QString>

#include <optional>

namespace vesk::sim {

struct SimulatedConnector {
    bool installed = false;
    std::optional<QString> accountEmail;
    bool apiKeyPresent = false;

    VESK_JSON_RECORD(SimulatedConnector, installed, accountEmail, apiKeyPresent)
};

struct SimulatedRuntimeState {
    bool launchAgentInstalled = false;
    // The assistant process while the service runs.
    std::optional<qint64> servicePid;
    // The release of the application whose command started that process: the assistant
    // keeps it for life, so a command from another release sees a stale runtime.
    std::optional<PackagedRuntimeReleaseIdentity> serviceIdentity;
    bool onboardingCompleted = false;
    bool coreToolsInstalled = false;
    bool telegramOwnerBound = false;
    QList<QString> secretNames;
    QList<PackagedMemoryRecord> memories;
    qint64 nextMemoryId = 1;
    QMap<QString, SimulatedConnector> connectors;
    // The update outcomes the application reported, newest last.
    QList<QJsonObject> updateActivations;

    VESK_JSON_RECORD(SimulatedRuntimeState, launchAgentInstalled, servicePid, serviceIdentity, onboardingCompleted,
                     coreToolsInstalled, telegramOwnerBound, secretNames, memories, nextMemoryId, connectors,
                     updateActivations)
};

// The files of one simulated runtime. Every command holds the lock from reading to writing,
// so commands that overlap see each other's changes whole.
class SimulatedRuntimeFiles {
public:
    explicit SimulatedRuntimeFiles(QString supportFolder);

    const QString& supportFolder() const noexcept { return m_supportFolder; }
    QString stateFolder() const;
    QString stateFile() const;
    QString settingsFile() const;
    QString healthFile() const;
    QString logsFolder() const;

    // Blocks until no other command of this runtime holds the lock.
    std::unique_ptr<QLockFile> lock() const;

    // A missing state file is the state of a fresh installation; a damaged one is an error.
    SimulatedRuntimeState loadState() const;
    void saveState(const SimulatedRuntimeState& state) const;

    bool settingsPresent() const;
    PackagedSettings loadSettings() const;
    void saveSettings(const PackagedSettings& settings) const;

    // Written whole, through a temporary file renamed into place.
    static void writeFile(const QString& path, const QByteArray& bytes);

private:
    QString m_supportFolder;
};

} // namespace vesk::sim
