#pragma once

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/runtime/records/AppUpdateActivationRecord.h"
#include "VeskShellCore/system/FileAccess.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vesk {

// The store's own refusals; file-system and read failures reach callers as they are.
class AppUpdateActivationStoreError : public Error {
public:
    enum class Kind {
        unsupportedSchema,
        atomicReplacementFailed,
        invalidRecord,
    };

    static AppUpdateActivationStoreError unsupportedSchema(qint64 schemaVersion);
    static AppUpdateActivationStoreError atomicReplacementFailed(qint32 errorNumber);
    static AppUpdateActivationStoreError invalidRecord();

    Kind kind() const noexcept { return m_kind; }
    // The schema version found, or the POSIX error number; never part of the description.
    qint64 payload() const noexcept { return m_payload; }
    // "unsupported_schema", "runtime_operation_failed" or "invalid_activation_record".
    QString errorClass() const;

    friend bool operator==(const AppUpdateActivationStoreError& a, const AppUpdateActivationStoreError& b)
    {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload;
    }

private:
    AppUpdateActivationStoreError(Kind kind, qint64 payload);

    Kind m_kind;
    qint64 m_payload;
};

// Where the one record of an update in flight lives.
class AppUpdateActivationRecordStoring {
public:
    virtual ~AppUpdateActivationRecordStoring() = default;

    // The stored record, or none when nothing is stored.
    virtual std::optional<AppUpdateActivationRecord> load() = 0;
    // Replaces whatever was stored.
    virtual void save(const AppUpdateActivationRecord& record) = 0;
    // Without an id, removes whatever is stored; with one, only a record of that id, and a
    // record that does not load is an error and stays.
    virtual void deleteRecord(std::optional<QUuid> expectedUpdateID) = 0;
};

// The record in a JSON file, replaced atomically on every save so that a reader after a
// crash or a relaunch sees the old record or the new one, never a mixture. Validates what
// it writes and what it reads.
class AppUpdateActivationRecordStore final : public AppUpdateActivationRecordStoring {
public:
    explicit AppUpdateActivationRecordStore(QString fileURL = defaultFileURL(),
                                            std::shared_ptr<const FileAccess> fileManager
                                            = std::make_shared<FileAccess>());

    // "update-activation.json" in the shared support folder of the account's home, whatever
    // the environment says.
    static QString defaultFileURL();

    const QString& fileURL() const noexcept { return m_fileURL; }

    std::optional<AppUpdateActivationRecord> load() override;
    void save(const AppUpdateActivationRecord& record) override;
    void deleteRecord(std::optional<QUuid> expectedUpdateID) override;

    // Non-empty once trimmed, no negative attempt count, and an error class within bounds.
    static bool isValid(const AppUpdateActivationRecord& record);
    // 1 to 80 characters, each scalar a letter, mark or digit, or one of "_", "-" and ".".
    static bool isBoundedErrorClass(const QString& errorClass);

private:
    QString m_fileURL;
    std::shared_ptr<const FileAccess> m_fileManager;
};

} // namespace vesk
