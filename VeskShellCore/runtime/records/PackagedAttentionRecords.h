#pragma once

// The runtime's summary of the events that want the user's attention, carried inside the
// service status. The application only keeps these and compares them, so that any change in
// the summary makes a new status differ from the old one; it reads none of their words.

#include "VeskShellCore/base/Json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace vesk {

struct PackagedAttentionDecisionPolicy {
    QString version;
    QString action;
    QString interruptionLevel;
    QString reason;
    bool autonomousActionAllowed = false;
    bool requiresUserInput = false;

    VESK_JSON_RECORD(PackagedAttentionDecisionPolicy, version, action, interruptionLevel, reason,
                     autonomousActionAllowed, requiresUserInput)
};

struct PackagedAttentionProactiveDelivery {
    QString version;
    QString status;
    std::optional<QString> mode;
    std::optional<QString> channel;
    bool dryRun = false;
    bool willSend = false;
    bool requiresConversation = false;
    bool requiresQuietHoursPolicy = false;
    QString reason;

    VESK_JSON_RECORD(PackagedAttentionProactiveDelivery, version, status, mode, channel, dryRun, willSend,
                     requiresConversation, requiresQuietHoursPolicy, reason)
};

// Identified by `id`; equality still compares every field.
struct PackagedAttentionEvent {
    qint64 id = 0;
    std::optional<QString> conversationId;
    QString eventType;
    QString status;
    QString severity;
    QString sourceKind;
    QString sourceId;
    std::optional<QString> subject;
    QString summary;
    std::optional<qint64> attentionAt;
    std::optional<qint64> dueAt;
    qint64 updatedAt = 0;
    std::optional<PackagedAttentionDecisionPolicy> decisionPolicy;
    std::optional<PackagedAttentionProactiveDelivery> proactiveDelivery;

    VESK_JSON_RECORD(PackagedAttentionEvent, id, conversationId, eventType, status, severity, sourceKind, sourceId,
                     subject, summary, attentionAt, dueAt, updatedAt, decisionPolicy, proactiveDelivery)
};

// The counts and tallies are the runtime's own and need not agree with `events`.
struct PackagedAttentionStatus {
    qint64 activeCount = 0;
    qint64 highCount = 0;
    qint64 urgentCount = 0;
    QMap<QString, qint64> byType;
    QMap<QString, qint64> bySeverity;
    QList<PackagedAttentionEvent> events;

    VESK_JSON_RECORD(PackagedAttentionStatus, activeCount, highCount, urgentCount, byType, bySeverity, events)
};

} // namespace vesk
