#pragma once

// The user's memories as the runtime lists them (`bootstrap memories`) and as it answers a
// change to one (`bootstrap memory-create --stdin`, `bootstrap memory-update <id> --stdin`).

#include "VeskShellCore/base/Json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// Identified by `id`. `updatedAt` and `lastUsedAt` are milliseconds since the Unix epoch;
// `createdAt` is carried in the runtime's own unit and never read.
struct PackagedMemoryRecord {
    qint64 id = 0;
    QString conversationId;
    QString conversationTitle;
    QString conversationShortTitle;
    std::optional<QString> conversationSubtitle;
    QString text;
    QString kind;
    QString source;
    bool pinned = false;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    std::optional<qint64> lastUsedAt;

    VESK_JSON_RECORD(PackagedMemoryRecord, id, conversationId, conversationTitle, conversationShortTitle,
                     conversationSubtitle, text, kind, source, pinned, createdAt, updatedAt, lastUsedAt)
};

struct PackagedMemoryCreateTarget {
    QString conversationId;
    QString source;
    QString conversationTitle;
    QString conversationShortTitle;
    std::optional<QString> conversationSubtitle;

    VESK_JSON_RECORD(PackagedMemoryCreateTarget, conversationId, source, conversationTitle, conversationShortTitle,
                     conversationSubtitle)
};

// Without a create target the runtime cannot take a new memory now.
struct PackagedMemoriesReport {
    QString runtimeMode;
    QList<PackagedMemoryRecord> memories;
    std::optional<PackagedMemoryCreateTarget> createTarget;

    VESK_JSON_RECORD(PackagedMemoriesReport, runtimeMode, memories, createTarget)
};

// Whether a change worked is decided by the command's exit status, not by `ok`.
struct PackagedMemoryMutationEnvelope {
    bool ok = false;
    QString runtimeMode;
    QString action;
    QString status;
    std::optional<QString> message;
    PackagedMemoryRecord memory;
    std::optional<PackagedMemoryCreateTarget> createTarget;

    VESK_JSON_RECORD(PackagedMemoryMutationEnvelope, ok, runtimeMode, action, status, message, memory, createTarget)
};

} // namespace vesk
