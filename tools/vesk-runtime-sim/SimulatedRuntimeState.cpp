/*
 * Maps one support folder to the simulator's file paths and reads and writes its state and
 * settings documents. The state file and its lock sit in a runtime-sim folder of their own, while
 * settings, health and logs sit under the support folder itself. Reads go through readDocument,
 * which names a damaged file in its error, and writes go through writeFile, which replaces a file
 * whole.
 */
#include "tools/vesk-runtime-sim/SimulatedRuntimeState.h"

#include "tools/vesk-runtime-sim/SimulatorFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vesk::sim {

SimulatedRuntimeFiles::SimulatedRuntimeFiles(QString supportFolder) : m_supportFolder(std::move(supportFolder)) {}

QString SimulatedRuntimeFiles::stateFolder() const
{
    return m_supportFolder + QStringLiteral("/runtime-sim");
}

QString SimulatedRuntimeFiles::stateFile() const
{
    return stateFolder() + QStringLiteral("/state.json");
}

QString SimulatedRuntimeFiles::settingsFile() const
{
    return m_supportFolder + QStringLiteral("/settings.json");
}

QString SimulatedRuntimeFiles::healthFile() const
{
    return m_supportFolder + QStringLiteral("/data/vesk-health.json");
}

QString SimulatedRuntimeFiles::logsFolder() const
{
    return m_supportFolder + QStringLiteral("/logs");
}

std::unique_ptr<QLockFile> SimulatedRuntimeFiles::lock() const
{
    // QLockFile cannot create its file in a missing folder, so the folder is made first.
    if (!QDir().mkpath(stateFolder()))
        throw SimulatorFailure(QStringLiteral("Cannot create the runtime state folder"));
    auto lock = std::make_unique<QLockFile>(stateFolder() + QStringLiteral("/state.lock"));
    // With no timeout given, lock() waits for as long as another holder keeps it.
    if (!lock->lock())
        throw SimulatorFailure(QStringLiteral("Cannot lock the runtime state"));
    // The lock is released when the caller drops the returned pointer.
    return lock;
}

namespace {

// A damaged file is named, so that whoever reads the error knows what to repair or remove.
template <class T>
T readDocument(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw SimulatorFailure(QStringLiteral("Cannot read ") + file.fileName());
    try {
        return json::decodeDocument<T>(file.readAll());
    } catch (const DecodingError& error) {
        throw SimulatorFailure(QStringLiteral("Damaged file %1: %2").arg(file.fileName(), error.description()));
    }
}

} // namespace

SimulatedRuntimeState SimulatedRuntimeFiles::loadState() const
{
    QFile file(stateFile());
    // A fresh state has no service, no connectors and nextMemoryId 1.
    if (!file.exists())
        return {};
    return readDocument<SimulatedRuntimeState>(file);
}

void SimulatedRuntimeFiles::saveState(const SimulatedRuntimeState& state) const
{
    writeFile(stateFile(), json::encodePretty(state));
}

bool SimulatedRuntimeFiles::settingsPresent() const
{
    return QFileInfo::exists(settingsFile());
}

PackagedSettings SimulatedRuntimeFiles::loadSettings() const
{
    QFile file(settingsFile());
    // Settings never saved read as an empty record of schema version 1.
    if (!file.exists()) {
        PackagedSettings fresh;
        fresh.schemaVersion = 1;
        return fresh;
    }
    return readDocument<PackagedSettings>(file);
}

void SimulatedRuntimeFiles::saveSettings(const PackagedSettings& settings) const
{
    writeFile(settingsFile(), json::encodePretty(settings));
}

void SimulatedRuntimeFiles::writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // A short write or failed open skips commit, so the old file stays untouched; the error gives
    // only the file name.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw SimulatorFailure(QStringLiteral("Cannot write ") + QFileInfo(path).fileName());
}

} // namespace vesk::sim
