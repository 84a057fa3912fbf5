#include "VeskShellCore/auth/VeskAuthSessionRecords.h"

#include <cmath>

namespace vesk {

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 referenceDateMSecs = 978307200000;

// Far beyond any real date, yet safely inside qint64 milliseconds.
constexpr double largestReferenceSeconds = 1e15;

double referenceSeconds(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
}

QDateTime dateFromReferenceSeconds(const json::ObjectReader& reader, QStringView key)
{
    const double seconds = reader.required<double>(key);
    if (!std::isfinite(seconds) || std::fabs(seconds) > largestReferenceSeconds)
        throw DecodingError(DecodingError::Kind::typeMismatch, key.toString(), QStringLiteral("date"));
    return QDateTime::fromMSecsSinceEpoch(referenceDateMSecs + std::llround(seconds * 1000.0), Qt::UTC);
}

} // namespace

VeskAuthAssistantResumeIntent VeskAuthAssistantResumeIntent::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    VeskAuthAssistantResumeIntent intent(false, false);
    intent.wasInstalled = reader.required<bool>(u"wasInstalled");
    intent.wasRunning = reader.required<bool>(u"wasRunning");
    return intent;
}

QJsonObject VeskAuthAssistantResumeIntent::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("wasInstalled"), wasInstalled)
        .set(QStringLiteral("wasRunning"), wasRunning)
        .object();
}

VeskAuthSignOutTransaction VeskAuthSignOutTransaction::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    return {reader.required<VeskAuthAssistantResumeIntent>(u"resumeIntent"),
            reader.required<VeskAuthSignOutPhase>(u"phase")};
}

QJsonObject VeskAuthSignOutTransaction::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("resumeIntent"), resumeIntent)
        .set(QStringLiteral("phase"), phase)
        .object();
}

VeskPendingAuthSession VeskPendingAuthSession::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    return {reader.required<QString>(u"email"), reader.required<QString>(u"codeVerifier"),
            reader.required<QString>(u"clientState"), dateFromReferenceSeconds(reader, u"createdAt"),
            reader.optional<VeskAuthAssistantResumeIntent>(u"assistantResumeIntent")};
}

QJsonObject VeskPendingAuthSession::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("email"), email)
        .set(QStringLiteral("codeVerifier"), codeVerifier)
        .set(QStringLiteral("clientState"), clientState)
        .set(QStringLiteral("createdAt"), referenceSeconds(createdAt))
        .set(QStringLiteral("assistantResumeIntent"), assistantResumeIntent)
        .object();
}

} // namespace vesk
