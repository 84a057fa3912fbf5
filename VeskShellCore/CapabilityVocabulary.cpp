#include "CapabilityVocabulary.h"

namespace vesk {

CapabilityStatus CapabilityStatus::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    CapabilityStatus status;
    status.kind = reader.required<CapabilityKind>(u"kind");
    status.state = reader.required<CapabilityAuthorizationState>(u"state");
    status.detail = reader.required<QString>(u"detail");
    status.remediation = reader.optional<QString>(u"remediation");
    status.sharedAuthorizationWith = reader.optional<CapabilityKind>(u"sharedAuthorizationWith");
    return status;
}

QJsonObject CapabilityStatus::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("kind"), kind)
        .set(QStringLiteral("state"), state)
        .set(QStringLiteral("detail"), detail)
        .set(QStringLiteral("remediation"), remediation)
        .set(QStringLiteral("sharedAuthorizationWith"), sharedAuthorizationWith)
        .object();
}

} // namespace vesk
