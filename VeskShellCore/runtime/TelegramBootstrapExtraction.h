#pragma once

#include "VeskShellCore/base/Json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The allowed Telegram account, user and chats, read from the runtime's setup text: either
// its "Packaged setup JSON:" line or, when that yields nothing, its labelled lines.
struct TelegramBootstrapExtraction {
    std::optional<QString> allowedUsername; // without a leading "@"
    std::optional<QString> allowedUserID;
    QStringList allowedChatIDs; // first-seen order, no duplicates

    // Stores the values normalised: trimmed, empty and "unknown" dropped, one leading "@"
    // removed from the two texts.
    TelegramBootstrapExtraction(std::optional<QString> allowedUsername, std::optional<QString> allowedUserID,
                                QStringList allowedChatIDs);

    // Absent when the text yields nothing usable; otherwise a record that is not empty.
    static std::optional<TelegramBootstrapExtraction> parse(const QString& text);

    bool isEmpty() const;

    auto fields() const { return std::tie(allowedUsername, allowedUserID, allowedChatIDs); }
    friend bool operator==(const TelegramBootstrapExtraction& a, const TelegramBootstrapExtraction& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

} // namespace vesk
