/*
 * Reads and writes the memory records the runtime reports: single memories, the conversation a new
 * memory would be filed under, the report listing memories, and the reply to a change to one
 * memory. The report and the change reply both hold records and an optional create target, and
 * their fromJson ask the reader for those nested types by type. Each toJson writes exactly the
 * keys its fromJson reads.
 */
#include "PackagedMemoryRecords.h"

namespace vesk {

// The record carries its conversation's title and short title, both required, with only the
// subtitle optional. The three times and id are read as whole qint64 values.
PackagedMemoryRecord PackagedMemoryRecord::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedMemoryRecord memory;
    memory.id = reader.required<qint64>(u"id");
    memory.conversationId = reader.required<QString>(u"conversationId");
    memory.conversationTitle = reader.required<QString>(u"conversationTitle");
    memory.conversationShortTitle = reader.required<QString>(u"conversationShortTitle");
    memory.conversationSubtitle = reader.optional<QString>(u"conversationSubtitle");
    memory.text = reader.required<QString>(u"text");
    memory.kind = reader.required<QString>(u"kind");
    memory.source = reader.required<QString>(u"source");
    memory.pinned = reader.required<bool>(u"pinned");
    memory.createdAt = reader.required<qint64>(u"createdAt");
    memory.updatedAt = reader.required<qint64>(u"updatedAt");
    // lastUsedAt may be absent, while createdAt and updatedAt must both be present.
    memory.lastUsedAt = reader.optional<qint64>(u"lastUsedAt");
    return memory;
}

QJsonObject PackagedMemoryRecord::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("conversationId"), conversationId)
        .set(QStringLiteral("conversationTitle"), conversationTitle)
        .set(QStringLiteral("conversationShortTitle"), conversationShortTitle)
        .set(QStringLiteral("conversationSubtitle"), conversationSubtitle)
        .set(QStringLiteral("text"), text)
        .set(QStringLiteral("kind"), kind)
        .set(QStringLiteral("source"), source)
        .set(QStringLiteral("pinned"), pinned)
        .set(QStringLiteral("createdAt"), createdAt)
        .set(QStringLiteral("updatedAt"), updatedAt)
        .set(QStringLiteral("lastUsedAt"), lastUsedAt)
        .object();
}

// Carries the same conversation fields as a record, with source, but no id, text, kind or times.
PackagedMemoryCreateTarget PackagedMemoryCreateTarget::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedMemoryCreateTarget target;
    target.conversationId = reader.required<QString>(u"conversationId");
    target.source = reader.required<QString>(u"source");
    target.conversationTitle = reader.required<QString>(u"conversationTitle");
    target.conversationShortTitle = reader.required<QString>(u"conversationShortTitle");
    // Like the record's subtitle, this is the only conversation field that may be left out.
    target.conversationSubtitle = reader.optional<QString>(u"conversationSubtitle");
    return target;
}

QJsonObject PackagedMemoryCreateTarget::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("conversationId"), conversationId)
        .set(QStringLiteral("source"), source)
        .set(QStringLiteral("conversationTitle"), conversationTitle)
        .set(QStringLiteral("conversationShortTitle"), conversationShortTitle)
        .set(QStringLiteral("conversationSubtitle"), conversationSubtitle)
        .object();
}

// memories is required even when empty; createTarget may be absent, in which case the report names
// no conversation to create into.
PackagedMemoriesReport PackagedMemoriesReport::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedMemoriesReport report;
    report.runtimeMode = reader.required<QString>(u"runtimeMode");
    report.memories = reader.required<QList<PackagedMemoryRecord>>(u"memories");
    report.createTarget = reader.optional<PackagedMemoryCreateTarget>(u"createTarget");
    return report;
}

QJsonObject PackagedMemoriesReport::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("runtimeMode"), runtimeMode)
        .set(QStringLiteral("memories"), memories)
        .set(QStringLiteral("createTarget"), createTarget)
        .object();
}

// Decoding does not look at ok: memory is required whatever ok holds, and only message and
// createTarget may be missing.
PackagedMemoryMutationEnvelope PackagedMemoryMutationEnvelope::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedMemoryMutationEnvelope envelope;
    envelope.ok = reader.required<bool>(u"ok");
    envelope.runtimeMode = reader.required<QString>(u"runtimeMode");
    envelope.action = reader.required<QString>(u"action");
    envelope.status = reader.required<QString>(u"status");
    envelope.message = reader.optional<QString>(u"message");
    // A single record, decoded with the same required keys as an entry in the report's memories
    // list.
    envelope.memory = reader.required<PackagedMemoryRecord>(u"memory");
    envelope.createTarget = reader.optional<PackagedMemoryCreateTarget>(u"createTarget");
    return envelope;
}

// ok, action and status are written back as read, so the envelope round-trips unchanged.
QJsonObject PackagedMemoryMutationEnvelope::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("ok"), ok)
        .set(QStringLiteral("runtimeMode"), runtimeMode)
        .set(QStringLiteral("action"), action)
        .set(QStringLiteral("status"), status)
        .set(QStringLiteral("message"), message)
        .set(QStringLiteral("memory"), memory)
        .set(QStringLiteral("createTarget"), createTarget)
        .object();
}

} // namespace vesk
