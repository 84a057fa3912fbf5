#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace vesk::text {

// White space and line breaks at both ends removed: the Unicode separators plus the
// C0 controls U+0009..U+000D and U+0085, the set the runtime and the service trim by.
QString trimmed(QStringView text);

// `trimmed`, or absent when nothing is left: how an optional text field is filled.
std::optional<QString> trimmedOrAbsent(QStringView text);

// Texts that are the same characters in different normalisation forms count as equal.
bool canonicallyEqual(const QString& a, const QString& b);

// Plain text order: the NFC forms compared code point by code point, case-sensitive and
// independent of any locale ("B" before "a"). Negative, zero or positive like strcmp.
int codePointCompare(const QString& a, const QString& b);

// Lengths and cuts count user-perceived characters (extended grapheme clusters), so an
// accented letter written with a combining mark or an emoji made of several code points
// is one character and is never split.
qsizetype characterCount(QStringView text);

// The first `count` characters (all of the text when it is shorter).
QString leadingCharacters(QStringView text, qsizetype count);

// The text unchanged when it has at most `maxCharacters` characters; otherwise its first
// `maxCharacters - 1` characters followed by "…", so the result is never longer.
QString truncatedWithEllipsis(QStringView text, qsizetype maxCharacters);

// Every character of `breaks` replaced by a space, for texts shown on one line.
QString joinedOnOneLine(QStringView text, QStringView breaks = u"\n");

// A one-line preview of a longer text: line feeds become spaces, the ends are trimmed, an
// empty result is absent and a longer one is cut to `maxCharacters` with "…".
std::optional<QString> preview(QStringView text, qsizetype maxCharacters);

// Strict UTF-8: absent when any byte sequence is not valid UTF-8 (no U+FFFD stand-ins).
std::optional<QString> decodeUtf8(const QByteArray& bytes);

} // namespace vesk::text
