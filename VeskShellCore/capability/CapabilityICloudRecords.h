/*
 * Declares one result record per iCloud Drive operation: locating the root, listing, stat, reading
 * text, writing text, making a folder and exporting. The records are plain aggregates with no
 * behaviour; VESK_JSON_RECORD names the fields each one carries, in the order given. A listing
 * nests CapabilityICloudEntry values, and the entry fields it shares with the stat record
 * (sizeBytes, modifiedAtMs) have the same types.
 */
#pragma once

// The iCloud Drive results. Every result opens with the same head (brokerPath, bundlePath,
// scope, rootPath, containerIdentifier) and closes with `detail`; root-relative paths are
// taken under `rootPath`. Sizes and times are whole 64-bit numbers, times in milliseconds
// since 1970 (negative before it).

#include "VeskShellCore/base/Json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// `drive` is the user's own iCloud Drive folder, `appDocuments` the Documents folder of
// the application's container.
enum class CapabilityICloudScope {
    // Written as "drive" through the EnumStrings table below.
    drive,
    // Written as "app_documents", not the enumerator's camel-case name.
    appDocuments,
};

template <>
struct EnumStrings<CapabilityICloudScope> {
    static constexpr std::string_view typeName = "CapabilityICloudScope";
    // The array size must equal the number of rows; adding a scope means adding both the
    // enumerator and its text here.
    static constexpr std::array<std::pair<CapabilityICloudScope, std::string_view>, 2> entries{{
        {CapabilityICloudScope::drive, "drive"},
        {CapabilityICloudScope::appDocuments, "app_documents"},
    }};
};

// One child of a listed folder. `relativePath` is taken under the response's `rootPath`, not under
// the listed folder.
struct CapabilityICloudEntry {
    QString name{};
    QString relativePath{};
    bool isDirectory = false;
    // Optional, so a missing size stays distinct from a size of 0.
    std::optional<qint64> sizeBytes{};
    std::optional<qint64> modifiedAtMs{};

    VESK_JSON_RECORD(CapabilityICloudEntry, name, relativePath, isDirectory, sizeBytes, modifiedAtMs)
};

struct CapabilityICloudRootResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    // A default-constructed record reports the drive scope until the operation sets it.
    CapabilityICloudScope scope = CapabilityICloudScope::drive;
    QString rootPath{};
    QString containerIdentifier{};
    // Carried next to `documentsPath`, so a reader gets both the container and its Documents
    // folder.
    QString containerPath{};
    QString documentsPath{};
    QString detail{};

    VESK_JSON_RECORD(CapabilityICloudRootResponse, brokerPath, bundlePath, scope, rootPath, containerIdentifier,
                     containerPath, documentsPath, detail)
};

// `baseRelativePath` is absent when the root itself was listed.
struct CapabilityICloudListResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    CapabilityICloudScope scope = CapabilityICloudScope::drive;
    QString rootPath{};
    QString containerIdentifier{};
    std::optional<QString> baseRelativePath{};
    QString documentsPath{};
    // May be empty when the folder has no children.
    QList<CapabilityICloudEntry> entries{};
    QString detail{};

    VESK_JSON_RECORD(CapabilityICloudListResponse, brokerPath, bundlePath, scope, rootPath, containerIdentifier,
                     baseRelativePath, documentsPath, entries, detail)
};

// `relativePath` is absent when the root itself was asked about.
struct CapabilityICloudStatResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    CapabilityICloudScope scope = CapabilityICloudScope::drive;
    QString rootPath{};
    QString containerIdentifier{};
    std::optional<QString> relativePath{};
    // The full path of the item asked about, next to its root-relative form.
    QString path{};
    // A false `exists` is a normal answer, not a failure; with it `isDirectory` keeps its default
    // false.
    bool exists = false;
    bool isDirectory = false;
    std::optional<qint64> sizeBytes{};
    std::optional<qint64> modifiedAtMs{};
    QString detail{};

    VESK_JSON_RECORD(CapabilityICloudStatResponse, brokerPath, bundlePath, scope, rootPath, containerIdentifier,
                     relativePath, path, exists, isDirectory, sizeBytes, modifiedAtMs, detail)
};

struct CapabilityICloudReadTextResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    CapabilityICloudScope scope = CapabilityICloudScope::drive;
    QString rootPath{};
    QString containerIdentifier{};
    QString relativePath{};
    QString path{};
    // Holds the decoded text as UTF-16, so its QString length need not equal `sizeBytes`.
    QString text{};
    // A plain number, not optional: a read always reports a size, 0 for an empty file.
    qint64 sizeBytes = 0;
    QString detail{};

    VESK_JSON_RECORD(CapabilityICloudReadTextResponse, brokerPath, bundlePath, scope, rootPath, containerIdentifier,
                     relativePath, path, text, sizeBytes, detail)
};

struct CapabilityICloudWriteTextResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    CapabilityICloudScope scope = CapabilityICloudScope::drive;
    QString rootPath{};
    QString containerIdentifier{};
    QString relativePath{};
    QString path{};
    // The size of what was written, in bytes; it is not optional.
    qint64 sizeBytes = 0;
    QString detail{};

    VESK_JSON_RECORD(CapabilityICloudWriteTextResponse, brokerPath, bundlePath, scope, rootPath, containerIdentifier,
                     relativePath, path, sizeBytes, detail)
};

struct CapabilityICloudMakeDirectoryResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    CapabilityICloudScope scope = CapabilityICloudScope::drive;
    QString rootPath{};
    QString containerIdentifier{};
    QString relativePath{};
    // The full path of the folder, alongside its root-relative form.
    QString path{};
    QString detail{};

    VESK_JSON_RECORD(CapabilityICloudMakeDirectoryResponse, brokerPath, bundlePath, scope, rootPath,
                     containerIdentifier, relativePath, path, detail)
};

// A file carries `sizeBytes`, a folder `itemCount`.
struct CapabilityICloudExportResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    CapabilityICloudScope scope = CapabilityICloudScope::drive;
    QString rootPath{};
    QString containerIdentifier{};
    QString relativePath{};
    // `sourcePath` is the item inside the root; `exportedPath` is where its copy was placed.
    QString sourcePath{};
    QString exportedPath{};
    bool isDirectory = false;
    std::optional<qint64> sizeBytes{};
    // The count for an exported folder; a file leaves it empty and fills `sizeBytes` instead.
    std::optional<qint64> itemCount{};
    QString detail{};

    VESK_JSON_RECORD(CapabilityICloudExportResponse, brokerPath, bundlePath, scope, rootPath, containerIdentifier,
                     relativePath, sourcePath, exportedPath, isDirectory, sizeBytes, itemCount, detail)
};

} // namespace vesk
