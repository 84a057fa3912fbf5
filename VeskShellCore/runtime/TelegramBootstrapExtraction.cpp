#include "VeskShellCore/runtime/TelegramBootstrapExtraction.h"

#include "VeskShellCore/base/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace vesk {

namespace {

const QString unknownPlaceholder = QStringLiteral("unknown");

std::optional<QString> normalizeString(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = text::trimmed(*value);
    if (trimmed.isEmpty() || trimmed == unknownPlaceholder)
        return std::nullopt;
    return trimmed.startsWith(u'@') ? trimmed.mid(1) : trimmed;
}

QStringList normalizeChatIDs(const QStringList& values)
{
    QStringList kept;
    for (const QString& value : values) {
        const QString trimmed = text::trimmed(value);
        if (!trimmed.isEmpty() && trimmed != unknownPlaceholder && !kept.contains(trimmed))
            kept.append(trimmed);
    }
    return kept;
}

// The runtime writes these texts with ICU expressions: PCRE gets ICU's \b, \s and \S from
// Unicode properties and ICU's line endings (CR, LF, CRLF, VT, FF, NEL, LS, PS) from (*ANY).
std::optional<QString> firstMatch(const QString& text, const QString& pattern)
{
    const QRegularExpression expression(QStringLiteral("(*ANY)") + pattern,
                                        QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch() || match.capturedStart(1) < 0)
        return std::nullopt;
    return normalizeString(match.captured(1));
}

std::optional<QString> stringMember(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<TelegramBootstrapExtraction> parsePackagedSetupJSON(const QString& text)
{
    const std::optional<QString> line = firstMatch(text, QStringLiteral(R"((?m)^Packaged setup JSON:\s+(\{.+\})\s*$)"));
    if (!line)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue telegram = document.object().value(u"telegram");
    if (!telegram.isObject())
        return std::nullopt;
    const QJsonObject object = telegram.toObject();

    QStringList chatIDs;
    const QJsonValue chats = object.value(u"allowed_chat_ids");
    if (chats.isArray()) {
        for (const QJsonValue& chat : chats.toArray()) {
            if (!chat.isString()) {
                chatIDs.clear();
                break;
            }
            chatIDs.append(chat.toString());
        }
    }
    return TelegramBootstrapExtraction(stringMember(object, u"allowed_username"),
                                       stringMember(object, u"allowed_user_id"), chatIDs);
}

} // namespace

TelegramBootstrapExtraction::TelegramBootstrapExtraction(std::optional<QString> allowedUsername,
                                                         std::optional<QString> allowedUserID,
                                                         QStringList allowedChatIDs)
    : allowedUsername(normalizeString(allowedUsername)),
      allowedUserID(normalizeString(allowedUserID)),
      allowedChatIDs(normalizeChatIDs(allowedChatIDs))
{}

bool TelegramBootstrapExtraction::isEmpty() const
{
    return !allowedUsername && !allowedUserID && allowedChatIDs.isEmpty();
}

std::optional<TelegramBootstrapExtraction> TelegramBootstrapExtraction::parse(const QString& text)
{
    const QString trimmed = text::trimmed(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    if (auto packaged = parsePackagedSetupJSON(trimmed); packaged && !packaged->isEmpty())
        return packaged;

    const std::optional<QString> chatID = firstMatch(trimmed, QStringLiteral(R"((?m)^Chat ID:\s+([^\s]+)\s*$)"));
    TelegramBootstrapExtraction labelled(
        firstMatch(trimmed, QStringLiteral(R"((?m)^Telegram account:\s+@?([A-Za-z0-9_]+)\s*$)")),
        firstMatch(trimmed, QStringLiteral(R"((?m)^User ID:\s+([^\s]+)\s*$)")),
        chatID ? QStringList{*chatID} : QStringList());
    if (labelled.isEmpty())
        return std::nullopt;
    return labelled;
}

} // namespace vesk
