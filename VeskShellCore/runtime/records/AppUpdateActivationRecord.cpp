#include "VeskShellCore/runtime/records/AppUpdateActivationRecord.h"

#include "VeskShellCore/base/Text.h"

#include <QRegularExpression>

namespace vesk {

namespace {

// An internet date-time with whole seconds; a fractional part is refused, not dropped.
const QRegularExpression& internetDateTime()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    return pattern;
}

} // namespace

QUuid AppUpdateActivationRecord::UuidText::decode(const QJsonValue& value)
{
    // Only the canonical 36-character form, in either letter case: no braces, no URN.
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = json::decode<QString>(value);
    if (!canonical.match(text).hasMatch())
        throw DecodingError(DecodingError::Kind::corruptedData, QString(), QStringLiteral("UUID"));
    return QUuid::fromString(text);
}

QJsonValue AppUpdateActivationRecord::UuidText::encode(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QDateTime AppUpdateActivationRecord::DateText::decode(const QJsonValue& value)
{
    const QString text = json::decode<QString>(value);
    QDateTime date;
    if (internetDateTime().match(text).hasMatch())
        date = QDateTime::fromString(text, Qt::ISODate).toUTC();
    // An offset can carry a date past a year's four digits in UTC, where it has no written
    // form; such a record could be read but never written back.
    if (!date.isValid() || !internetDateTime().match(encode(date).toString()).hasMatch())
        throw DecodingError(DecodingError::Kind::corruptedData, QString(),
                            QStringLiteral("ISO 8601 date-time without fractional seconds"));
    return date;
}

QJsonValue AppUpdateActivationRecord::DateText::encode(const QDateTime& date)
{
    // Qt::ISODate writes whole seconds, so the sub-second part is dropped here.
    return date.toUTC().toString(Qt::ISODate);
}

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
