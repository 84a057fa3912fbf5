#pragma once

// What the Messages and Mail operations learn from the two applications through
// automation. Texts are carried as the operations cleaned them; the records check nothing.

#include "VeskShellCore/base/Json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

struct CapabilityMessagesChat {
    QString id{};

    VESK_JSON_RECORD(CapabilityMessagesChat, id)
};

struct CapabilityMessagesListResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    QList<CapabilityMessagesChat> chats{};
    qint64 limit = 0;
    QString detail{};

    VESK_JSON_RECORD(CapabilityMessagesListResponse, brokerPath, bundlePath, chats, limit, detail)
};

// Holds no copy of the sent text: only where it went and how many user-perceived
// characters it had.
struct CapabilityMessagesSendResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    QString phone{};
    qint64 messageLength = 0;
    QString detail{};

    VESK_JSON_RECORD(CapabilityMessagesSendResponse, brokerPath, bundlePath, phone, messageLength, detail)
};

// Which inbox messages a Mail listing takes. Requests name a view by its wire text,
// matched exactly.
enum class CapabilityMailView {
    unread,
    flagged,
    recent,
};

template <>
struct EnumStrings<CapabilityMailView> {
    static constexpr std::string_view typeName = "CapabilityMailView";
    static constexpr std::array<std::pair<CapabilityMailView, std::string_view>, 3> entries{{
        {CapabilityMailView::unread, "unread"},
        {CapabilityMailView::flagged, "flagged"},
        {CapabilityMailView::recent, "recent"},
    }};
};

// `receivedAt` is Mail's own date text, in the Mac's date settings, not rewritten.
struct CapabilityMailMessage {
    QString sourceId{};
    std::optional<QString> messageId{};
    std::optional<QString> mailbox{};
    std::optional<QString> account{};
    std::optional<QString> sender{};
    std::optional<QString> subject{};
    std::optional<QString> receivedAt{};
    bool read = false;
    bool flagged = false;
    std::optional<QString> preview{};

    VESK_JSON_RECORD(CapabilityMailMessage, sourceId, messageId, mailbox, account, sender, subject, receivedAt, read,
                     flagged, preview)
};

struct CapabilityMailListResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    CapabilityMailView view = CapabilityMailView::unread;
    QList<CapabilityMailMessage> messages{};
    qint64 limit = 0;
    QString detail{};

    VESK_JSON_RECORD(CapabilityMailListResponse, brokerPath, bundlePath, view, messages, limit, detail)
};

// `replyFound` counts every match, while `matchedMessages` lists only the first ones.
struct CapabilityMailFollowupCheckResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    bool replyFound = false;
    std::optional<QString> checkedSinceAt{};
    std::optional<QString> sourceId{};
    std::optional<QString> messageId{};
    std::optional<QString> sender{};
    std::optional<QString> subject{};
    QList<CapabilityMailMessage> matchedMessages{};
    qint64 limit = 0;
    QString detail{};

    VESK_JSON_RECORD(CapabilityMailFollowupCheckResponse, brokerPath, bundlePath, replyFound, checkedSinceAt, sourceId,
                     messageId, sender, subject, matchedMessages, limit, detail)
};

} // namespace vesk
