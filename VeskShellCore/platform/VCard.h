#pragma once

#include "VeskShellCore/platform/ContactStore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vesk {

// One vCard file (3.0 or 4.0) as the contacts store reads and rewrites it. Only the first
// card of a file counts. Labels are TYPE words (CELL, IPHONE, MAIN, HOME, WORK, OTHER); a label
// of the user's own is an "X-ABLabel" line in the group of its property, as CardDAV servers
// write it. The ISO country code of an address is its CC parameter.
//
// A rewrite changes only the lines of the properties whose values changed and adds new lines
// before END:VCARD; every other line (NOTE, PHOTO, properties we do not model) stays byte for
// byte, and every value written is escaped, so no value can add a property.
class VCard {
public:
    // The first card of the file; absent when the file holds no complete card.
    static std::optional<VCard> parse(const QByteArray& bytes);

    // The contact the card describes; its identifier is the UID, `fallbackIdentifier` when
    // the card has none.
    StoreContact contact(const QString& fallbackIdentifier) const;

    // The whole file again, changed from `before` (what contact() read) to `after`.
    QByteArray updated(const StoreContact& before, const StoreContact& after) const;

    // A new vCard 3.0 file for the contact, with N and FN.
    static QByteArray create(const StoreContact& contact);

    // A content line cut into lines of at most 75 octets, never inside a UTF-8 sequence;
    // each continuation starts with a space. Every line ends with `lineEnd`.
    static QByteArray fold(const QByteArray& line, const QByteArray& lineEnd);
    // A text value with "\", ",", ";" and line breaks escaped.
    static QString escapeText(const QString& text);
    // A value split at unescaped `separator`s, each piece unescaped.
    static QStringList splitValue(QStringView value, QChar separator);

    // One logical line of the file.
    struct Line {
        qsizetype rawStart = 0; // the physical lines in the file, line ends included
        qsizetype rawEnd = 0;
        QString group{};
        QString name{};                                  // upper case
        QList<std::pair<QString, QString>> parameters{}; // names upper case, values unquoted
        QString value{};                                 // still escaped
    };

private:
    QList<qsizetype> cardLines(const QString& name) const;
    std::optional<QString> label(const Line& line) const;
    QByteArray lineEnd() const;

    QByteArray m_bytes;
    QList<Line> m_lines;
    qsizetype m_begin = 0;
    qsizetype m_end = 0;
};

} // namespace vesk
