/*
 * Keeps the one update-activation record as a JSON file and checks it on the way in and out. load
 * maps a file that will not decode either to unsupportedSchema, when it still names another
 * version, or to invalidRecord. save validates first, then writes a fresh uniquely named
 * temporary, syncs it, renames it over the record and flushes the folder. deleteRecord with an id
 * loads first, so a record of another update stays. Only the store's own refusals and the
 * exclusive-create and rename failures become AppUpdateActivationStoreError; other FileAccess
 * errors pass through unchanged.
 */
#include "VeskShellCore/update/AppUpdateActivationRecordStore.h"

#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/system/AccountHome.h"
#include "VeskShellCore/system/AtomicFile.h"

#include <QChar>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>


namespace vesk {

namespace {

// The one version load accepts and save writes; any other whole number found is reported with that
// number as the error's payload.
constexpr qint64 kSchemaVersion = 1;
// Owner-only permissions: read, write and search on the folder, read and write on the record and
// its temporaries.
constexpr uint kFolderMode = 0700;
constexpr uint kFileMode = 0600;

// Shared by the names save builds and the pattern isOwnTemporary matches, so the sweep can only
// ever remove files a save would have made.
QString temporaryPrefix()
{
    return QStringLiteral(".update-activation-");
}

// Only our own copies: named as a save names them.
bool isOwnTemporary(const char* name)
{
    // Upper-case hex only, because save upper-cases the UUID and drops the braces; a lower-case or
    // otherwise named file in the shared folder is never swept. Static, so it is compiled once.
    static const QRegularExpression ownName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(temporaryPrefix())
        + QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp")));
    return ownName.match(QFile::decodeName(name)).hasMatch();
}

// Picks scalars by Unicode category: letters, marks and numbers pass, along with the three listed
// punctuation marks. Spaces, other punctuation, symbols and controls fail, so "io_error.2" passes
// and "io error" fails on the space.
bool isAllowedErrorClassScalar(char32_t scalar)
{
    if (scalar == U'_' || scalar == U'-' || scalar == U'.')
        return true;
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}

// The schema version of a file that is not a readable record: set only when the top level
// is an object whose "schema_version" is a whole number.
std::optional<qint64> schemaVersionOf(const QByteArray& bytes)
{
    // Unparseable bytes give a null document, which is not an object, so they yield none and the
    // caller falls back to invalidRecord.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    try {
        // Any DecodingError from the reader yields none, so the version is trusted only when it
        // reads as an integer.
        return json::ObjectReader(document.object()).required<qint64>(u"schema_version");
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace

// The sentence depends only on the kind; invalidRecord takes the last branch.
AppUpdateActivationStoreError::AppUpdateActivationStoreError(Kind kind, qint64 payload)
    : Error(kind == Kind::unsupportedSchema
                ? QStringLiteral("Vesk found update recovery data from an unsupported version.")
            : kind == Kind::atomicReplacementFailed ? QStringLiteral("Vesk couldn't save update recovery data.")
                                                    : QStringLiteral("Vesk found invalid update recovery data.")),
      m_kind(kind),
      m_payload(payload)
{}

AppUpdateActivationStoreError AppUpdateActivationStoreError::unsupportedSchema(qint64 schemaVersion)
{
    return {Kind::unsupportedSchema, schemaVersion};
}

AppUpdateActivationStoreError AppUpdateActivationStoreError::atomicReplacementFailed(qint32 errorNumber)
{
    return {Kind::atomicReplacementFailed, errorNumber};
}

AppUpdateActivationStoreError AppUpdateActivationStoreError::invalidRecord()
{
    return {Kind::invalidRecord, 0};
}

// atomicReplacementFailed breaks out to the shared "runtime_operation_failed", which is also the
// answer for a value outside the enumerators.
QString AppUpdateActivationStoreError::errorClass() const
{
    switch (m_kind) {
    case Kind::unsupportedSchema: return QStringLiteral("unsupported_schema");
    case Kind::invalidRecord: return QStringLiteral("invalid_activation_record");
    case Kind::atomicReplacementFailed: break;
    }
    return QStringLiteral("runtime_operation_failed");
}

AppUpdateActivationRecordStore::AppUpdateActivationRecordStore(QString fileURL,
                                                               std::shared_ptr<const FileAccess> fileManager)
    : m_fileURL(std::move(fileURL)), m_fileManager(std::move(fileManager))
{}

QString AppUpdateActivationRecordStore::defaultFileURL()
{
    return defaultSupportFolder() + QStringLiteral("/update-activation.json");
}

// A missing file is no record rather than an error; a present file must decode, carry this schema
// and pass isValid, or load throws.
std::optional<AppUpdateActivationRecord> AppUpdateActivationRecordStore::load()
{
    if (!m_fileManager->exists(m_fileURL))
        return std::nullopt;
    const QByteArray bytes = m_fileManager->readAll(m_fileURL);
    std::optional<AppUpdateActivationRecord> record;
    try {
        record = AppUpdateActivationRecord::decodeFile(bytes);
    } catch (const DecodingError&) {
        // Another schema is refused as such even when the rest does not decode as ours.
        const std::optional<qint64> schemaVersion = schemaVersionOf(bytes);
        // A file with "schema_version": 2 that fails to decode throws unsupportedSchema(2); one
        // with version 1, or with no readable version, throws invalidRecord.
        if (schemaVersion && *schemaVersion != kSchemaVersion)
            throw AppUpdateActivationStoreError::unsupportedSchema(*schemaVersion);
        throw AppUpdateActivationStoreError::invalidRecord();
    }
    // A record that decodes but states another version is still refused, with the version it
    // states.
    if (record->schemaVersion != kSchemaVersion)
        throw AppUpdateActivationStoreError::unsupportedSchema(record->schemaVersion);
    if (!isValid(*record))
        throw AppUpdateActivationStoreError::invalidRecord();
    return record;
}

void AppUpdateActivationRecordStore::save(const AppUpdateActivationRecord& record)
{
    // Checked before anything touches the disk, so an invalid record can never replace a good one.
    if (record.schemaVersion != kSchemaVersion || !isValid(record))
        throw AppUpdateActivationStoreError::invalidRecord();

    // The folder is shared with the runtime's data and logs; it is narrowed to the owner
    // even when it existed before.
    const QString folder = QFileInfo(m_fileURL).path();
    m_fileManager->makeFolder(folder, kFolderMode);
    m_fileManager->setMode(folder, kFolderMode);

    const QByteArray bytes = record.encodedFile();

    // Sweeps temporaries that earlier interrupted saves left behind, before a new one is made.
    removeStaleTemporaries(folder, &isOwnTemporary);
    // A fresh UUID for each save keeps the exclusive create from meeting an existing name.
    const QString temporary = folder + u'/' + temporaryPrefix()
                              + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp");
    try {
        // Exclusive creation fails instead of reusing a path. The platform error number becomes
        // the payload, and nothing is cleaned up because nothing was created.
        m_fileManager->createExclusive(temporary, kFileMode);
    } catch (const PlatformError& error) {
        throw AppUpdateActivationStoreError::atomicReplacementFailed(qint32(error.code()));
    }

    try {
        m_fileManager->writeAndSync(temporary, bytes);
        m_fileManager->setMode(temporary, kFileMode);
        try {
            // The rename is the single step that swaps old for new, which is what lets a reader
            // see only one record or the other.
            m_fileManager->rename(temporary, m_fileURL);
        } catch (const PlatformError& error) {
            throw AppUpdateActivationStoreError::atomicReplacementFailed(qint32(error.code()));
        }
        // Without this a power cut could bring back the previous record after the
        // relaunch; a folder that cannot be flushed still holds the new record.
        try {
            m_fileManager->syncFolder(folder);
        } catch (const Error&) {}
        m_fileManager->setMode(m_fileURL, kFileMode);
    } catch (...) {
        // After the rename there is nothing left to remove, and the new record stays.
        try {
            m_fileManager->remove(temporary);
        } catch (const Error&) {}
        throw;
    }
}

// With an id, load can throw on an unreadable record, which leaves the file in place. A record of
// another id returns quietly.
void AppUpdateActivationRecordStore::deleteRecord(std::optional<QUuid> expectedUpdateID)
{
    if (!m_fileManager->exists(m_fileURL))
        return;
    if (expectedUpdateID) {
        const std::optional<AppUpdateActivationRecord> stored = load();
        if (!stored || stored->updateID != *expectedUpdateID)
            return;
    }
    m_fileManager->remove(m_fileURL);
}

// Each of the five text fields needs a character other than white space, so a channel of "  "
// fails. Zero recovery attempts is allowed, and an absent last error class passes.
bool AppUpdateActivationRecordStore::isValid(const AppUpdateActivationRecord& record)
{
    for (const QString* field :
         {&record.sourceVersion, &record.sourceBuild, &record.targetVersion, &record.targetBuild, &record.channel}) {
        if (text::trimmed(*field).isEmpty())
            return false;
    }
    return record.recoveryAttempts >= 0 && (!record.lastErrorClass || isBoundedErrorClass(*record.lastErrorClass));
}

bool AppUpdateActivationRecordStore::isBoundedErrorClass(const QString& errorClass)
{
    // The lower bound matters: all_of over no scalars would accept "".
    const qsizetype length = text::characterCount(errorClass);
    if (length < 1 || length > 80)
        return false;
    // Scalar by scalar: a letter outside the basic plane is one scalar, two UTF-16 units.
    const QList<uint> scalars = errorClass.toUcs4();
    return std::all_of(scalars.begin(), scalars.end(),
                       [](uint scalar) { return isAllowedErrorClassScalar(char32_t(scalar)); });
}

} // namespace vesk
