#include "VeskShellCore/auth/VeskAuthSessionRecords.h"

#include <cmath>

namespace vesk {

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 referenceDateMSecs = 978307200000;

// Far beyond any real date, yet safely inside qint64 milliseconds.
constexpr double largestReferenceSeconds = 1e15;

} // namespace

QDateTime VeskPendingAuthSession::ReferenceSeconds::decode(const QJsonValue& value)
{
    const double seconds = json::decode<double>(value);
    if (!std::isfinite(seconds) || std::fabs(seconds) > largestReferenceSeconds)
        throw DecodingError(DecodingError::Kind::typeMismatch, QString(), QStringLiteral("date"));
    return QDateTime::fromMSecsSinceEpoch(referenceDateMSecs + std::llround(seconds * 1000.0), Qt::UTC);
}

QJsonValue VeskPendingAuthSession::ReferenceSeconds::encode(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
}

} // namespace vesk
