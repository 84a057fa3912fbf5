#include "VeskShellCore/runtime/records/AppUpdateActivationRecord.h"

#include "VeskShellCore/base/Text.h"

#include <QRegularExpression>

namespace vesk {

namespace {

const QString kUpdateID = QStringLiteral("update_id");
const QString kCreatedAt = QStringLiteral("created_at");
const QString kUpdatedAt = QStringLiteral("updated_at");

QUuid decodeUuid(const json::ObjectReader& reader, const QString& key)
{
    // Only the canonical 36-character form, in either letter case: no braces, no URN.
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = reader.required<QString>(key);
    if (!canonical.match(text).hasMatch())
        throw DecodingError(DecodingError::Kind::corruptedData, key, QStringLiteral("UUID"));
    return QUuid::fromString(text);
}

QString encodeUuid(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// An internet date-time with whole seconds; a fractional part is refused, not dropped.
const QRegularExpression& internetDateTime()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    return pattern;
}

QString encodeDate(const QDateTime& date)
{
    // Qt::ISODate writes whole seconds, so the sub-second part is dropped here.
    return date.toUTC().toString(Qt::ISODate);
}

QDateTime decodeDate(const json::ObjectReader& reader, const QString& key)
{
    const QString text = reader.required<QString>(key);
    QDateTime date;
    if (internetDateTime().match(text).hasMatch())
        date = QDateTime::fromString(text, Qt::ISODate).toUTC();
    // An offset can carry a date past a year's four digits in UTC, where it has no written
    // form; such a record could be read but never written back.
    if (!date.isValid() || !internetDateTime().match(encodeDate(date)).hasMatch())
        throw DecodingError(DecodingError::Kind::corruptedData, key,
                            QStringLiteral("ISO 8601 date-time without fractional seconds"));
    return date;
}

} // namespace

AppUpdateReleaseIdentity::AppUpdateReleaseIdentity(const QString& version, const QString& build, const QString& channel)
    : version(text::trimmed(version)), build(text::trimmed(build)), channel(text::trimmed(channel))
{}

AppUpdateActivationRecord::AppUpdateActivationRecord(
    qint64 schemaVersion, QUuid updateID, const AppUpdateReleaseIdentity& source,
    const AppUpdateReleaseIdentity& target, bool assistantWasInstalled, bool assistantWasRunning,
    std::optional<qint64> assistantPIDBeforeUpdate, AppUpdateActivationPhase phase, QDateTime createdAt,
    QDateTime updatedAt, qint64 recoveryAttempts, std::optional<QString> lastErrorClass)
    : schemaVersion(schemaVersion),
      updateID(updateID),
      sourceVersion(source.version),
      sourceBuild(source.build),
      targetVersion(target.version),
      targetBuild(target.build),
      channel(target.channel),
      assistantWasInstalled(assistantWasInstalled),
      assistantWasRunning(assistantWasRunning),
      assistantPIDBeforeUpdate(assistantPIDBeforeUpdate),
      phase(phase),
      createdAt(std::move(createdAt)),
      updatedAt(std::move(updatedAt)),
      recoveryAttempts(recoveryAttempts),
      lastErrorClass(std::move(lastErrorClass))
{}

AppUpdateReleaseIdentity AppUpdateActivationRecord::sourceIdentity() const
{
    return AppUpdateReleaseIdentity(sourceVersion, sourceBuild, channel);
}

AppUpdateReleaseIdentity AppUpdateActivationRecord::targetIdentity() const
{
    return AppUpdateReleaseIdentity(targetVersion, targetBuild, channel);
}

AppUpdateActivationRecord AppUpdateActivationRecord::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    AppUpdateActivationRecord record;
    record.schemaVersion = reader.required<qint64>(u"schema_version");
    record.updateID = decodeUuid(reader, kUpdateID);
    record.sourceVersion = reader.required<QString>(u"source_version");
    record.sourceBuild = reader.required<QString>(u"source_build");
    record.targetVersion = reader.required<QString>(u"target_version");
    record.targetBuild = reader.required<QString>(u"target_build");
    record.channel = reader.required<QString>(u"channel");
    record.assistantWasInstalled = reader.required<bool>(u"assistant_was_installed");
    record.assistantWasRunning = reader.required<bool>(u"assistant_was_running");
    record.assistantPIDBeforeUpdate = reader.optional<qint64>(u"assistant_pid_before_update");
    record.phase = reader.required<AppUpdateActivationPhase>(u"phase");
    record.createdAt = decodeDate(reader, kCreatedAt);
    record.updatedAt = decodeDate(reader, kUpdatedAt);
    record.recoveryAttempts = reader.required<qint64>(u"recovery_attempts");
    record.lastErrorClass = reader.optional<QString>(u"last_error_class");
    return record;
}

QJsonObject AppUpdateActivationRecord::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("schema_version"), schemaVersion)
        .set(kUpdateID, encodeUuid(updateID))
        .set(QStringLiteral("source_version"), sourceVersion)
        .set(QStringLiteral("source_build"), sourceBuild)
        .set(QStringLiteral("target_version"), targetVersion)
        .set(QStringLiteral("target_build"), targetBuild)
        .set(QStringLiteral("channel"), channel)
        .set(QStringLiteral("assistant_was_installed"), assistantWasInstalled)
        .set(QStringLiteral("assistant_was_running"), assistantWasRunning)
        .set(QStringLiteral("assistant_pid_before_update"), assistantPIDBeforeUpdate)
        .set(QStringLiteral("phase"), phase)
        .set(kCreatedAt, encodeDate(createdAt))
        .set(kUpdatedAt, encodeDate(updatedAt))
        .set(QStringLiteral("recovery_attempts"), recoveryAttempts)
        .set(QStringLiteral("last_error_class"), lastErrorClass)
        .object();
}

QByteArray AppUpdateActivationRecord::encodedFile() const
{
    // The indented writer sorts the keys, leaves slashes plain and ends with a line feed.
    return json::encodePretty(toJson());
}

AppUpdateActivationRecord AppUpdateActivationRecord::decodeFile(const QByteArray& bytes)
{
    return json::decodeDocument<AppUpdateActivationRecord>(bytes);
}

} // namespace vesk
