#pragma once

// The runtime's summary of the events that want the user's attention, carried inside the
// service status. The application only keeps these and compares them, so that any change in
// the summary makes a new status differ from the old one; it reads none of their words.

#include "Json.h"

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

    static PackagedAttentionDecisionPolicy fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const
    {
        return std::tie(version, action, interruptionLevel, reason, autonomousActionAllowed, requiresUserInput);
    }
    friend bool operator==(const PackagedAttentionDecisionPolicy& a, const PackagedAttentionDecisionPolicy& b)
    {
        return equivalent(a.fields(), b.fields());
    }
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

    static PackagedAttentionProactiveDelivery fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const
    {
        return std::tie(version, status, mode, channel, dryRun, willSend, requiresConversation,
                        requiresQuietHoursPolicy, reason);
    }
    friend bool operator==(const PackagedAttentionProactiveDelivery& a, const PackagedAttentionProactiveDelivery& b)
    {
        return equivalent(a.fields(), b.fields());
    }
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

    static PackagedAttentionEvent fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const
    {
        return std::tie(id, conversationId, eventType, status, severity, sourceKind, sourceId, subject, summary,
                        attentionAt, dueAt, updatedAt, decisionPolicy, proactiveDelivery);
    }
    friend bool operator==(const PackagedAttentionEvent& a, const PackagedAttentionEvent& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

// The counts and tallies are the runtime's own and need not agree with `events`.
struct PackagedAttentionStatus {
    qint64 activeCount = 0;
    qint64 highCount = 0;
    qint64 urgentCount = 0;
    QMap<QString, qint64> byType;
    QMap<QString, qint64> bySeverity;
    QList<PackagedAttentionEvent> events;

    static PackagedAttentionStatus fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const { return std::tie(activeCount, highCount, urgentCount, byType, bySeverity, events); }
    friend bool operator==(const PackagedAttentionStatus& a, const PackagedAttentionStatus& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

} // namespace vesk
