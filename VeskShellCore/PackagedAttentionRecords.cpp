/*
 * Reads and writes the runtime's attention summary, whose events list holds events that may each
 * carry a decision policy and a proactive delivery block. The outer fromJson asks the reader for
 * the nested record types by type, so decoding a status walks down into every event and its
 * optional parts. Each toJson writes the same keys its fromJson reads, so renaming a key means
 * changing both, plus fields() in the header if equality should see it.
 */
#include "PackagedAttentionRecords.h"

namespace vesk {

// All six keys are required, the two flags included, so a policy object missing any of them cannot
// be decoded.
PackagedAttentionDecisionPolicy PackagedAttentionDecisionPolicy::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedAttentionDecisionPolicy policy;
    policy.version = reader.required<QString>(u"version");
    policy.action = reader.required<QString>(u"action");
    policy.interruptionLevel = reader.required<QString>(u"interruptionLevel");
    policy.reason = reader.required<QString>(u"reason");
    policy.autonomousActionAllowed = reader.required<bool>(u"autonomousActionAllowed");
    policy.requiresUserInput = reader.required<bool>(u"requiresUserInput");
    return policy;
}

QJsonObject PackagedAttentionDecisionPolicy::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("version"), version)
        .set(QStringLiteral("action"), action)
        .set(QStringLiteral("interruptionLevel"), interruptionLevel)
        .set(QStringLiteral("reason"), reason)
        .set(QStringLiteral("autonomousActionAllowed"), autonomousActionAllowed)
        .set(QStringLiteral("requiresUserInput"), requiresUserInput)
        .object();
}

// Only mode and channel may be left out. The four flags and the version, status and reason strings
// are all required.
PackagedAttentionProactiveDelivery PackagedAttentionProactiveDelivery::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedAttentionProactiveDelivery delivery;
    delivery.version = reader.required<QString>(u"version");
    delivery.status = reader.required<QString>(u"status");
    delivery.mode = reader.optional<QString>(u"mode");
    delivery.channel = reader.optional<QString>(u"channel");
    delivery.dryRun = reader.required<bool>(u"dryRun");
    delivery.willSend = reader.required<bool>(u"willSend");
    delivery.requiresConversation = reader.required<bool>(u"requiresConversation");
    delivery.requiresQuietHoursPolicy = reader.required<bool>(u"requiresQuietHoursPolicy");
    delivery.reason = reader.required<QString>(u"reason");
    return delivery;
}

QJsonObject PackagedAttentionProactiveDelivery::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("version"), version)
        .set(QStringLiteral("status"), status)
        .set(QStringLiteral("mode"), mode)
        .set(QStringLiteral("channel"), channel)
        .set(QStringLiteral("dryRun"), dryRun)
        .set(QStringLiteral("willSend"), willSend)
        .set(QStringLiteral("requiresConversation"), requiresConversation)
        .set(QStringLiteral("requiresQuietHoursPolicy"), requiresQuietHoursPolicy)
        .set(QStringLiteral("reason"), reason)
        .object();
}

// id, updatedAt and the two optional times are read as qint64, which Json.cpp's integer decoder
// accepts only as whole numbers: 7 or 7.0 pass, 7.5 throws a type mismatch.
PackagedAttentionEvent PackagedAttentionEvent::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedAttentionEvent event;
    event.id = reader.required<qint64>(u"id");
    // conversationId is optional, so an event need not belong to a conversation.
    event.conversationId = reader.optional<QString>(u"conversationId");
    event.eventType = reader.required<QString>(u"eventType");
    event.status = reader.required<QString>(u"status");
    event.severity = reader.required<QString>(u"severity");
    event.sourceKind = reader.required<QString>(u"sourceKind");
    event.sourceId = reader.required<QString>(u"sourceId");
    event.subject = reader.optional<QString>(u"subject");
    event.summary = reader.required<QString>(u"summary");
    // attentionAt and dueAt may each be absent, while updatedAt must always be present.
    event.attentionAt = reader.optional<qint64>(u"attentionAt");
    event.dueAt = reader.optional<qint64>(u"dueAt");
    event.updatedAt = reader.required<qint64>(u"updatedAt");
    // When present, each of these objects must meet all of its own type's required keys; the event
    // itself does not require them.
    event.decisionPolicy = reader.optional<PackagedAttentionDecisionPolicy>(u"decisionPolicy");
    event.proactiveDelivery = reader.optional<PackagedAttentionProactiveDelivery>(u"proactiveDelivery");
    return event;
}

QJsonObject PackagedAttentionEvent::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("conversationId"), conversationId)
        .set(QStringLiteral("eventType"), eventType)
        .set(QStringLiteral("status"), status)
        .set(QStringLiteral("severity"), severity)
        .set(QStringLiteral("sourceKind"), sourceKind)
        .set(QStringLiteral("sourceId"), sourceId)
        .set(QStringLiteral("subject"), subject)
        .set(QStringLiteral("summary"), summary)
        .set(QStringLiteral("attentionAt"), attentionAt)
        .set(QStringLiteral("dueAt"), dueAt)
        .set(QStringLiteral("updatedAt"), updatedAt)
        .set(QStringLiteral("decisionPolicy"), decisionPolicy)
        .set(QStringLiteral("proactiveDelivery"), proactiveDelivery)
        .object();
}

// The local is named summary, but it is the whole status: three counts, two tallies keyed by
// string and the events list.
PackagedAttentionStatus PackagedAttentionStatus::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedAttentionStatus summary;
    summary.activeCount = reader.required<qint64>(u"activeCount");
    summary.highCount = reader.required<qint64>(u"highCount");
    summary.urgentCount = reader.required<qint64>(u"urgentCount");
    // Each tally is a JSON object whose values must be integers, read into a QMap keyed by the
    // object's keys.
    summary.byType = reader.required<QMap<QString, qint64>>(u"byType");
    summary.bySeverity = reader.required<QMap<QString, qint64>>(u"bySeverity");
    // events is required, so a status with no events must still send the key, as an empty array.
    summary.events = reader.required<QList<PackagedAttentionEvent>>(u"events");
    return summary;
}

// Optional members of nested events go back out through the same writer, so the keys written match
// the keys read.
QJsonObject PackagedAttentionStatus::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("activeCount"), activeCount)
        .set(QStringLiteral("highCount"), highCount)
        .set(QStringLiteral("urgentCount"), urgentCount)
        .set(QStringLiteral("byType"), byType)
        .set(QStringLiteral("bySeverity"), bySeverity)
        .set(QStringLiteral("events"), events)
        .object();
}

} // namespace vesk
