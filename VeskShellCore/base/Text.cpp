#include "VeskShellCore/base/Text.h"

#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <compare>
#include <memory>
#include <unicode/ubrk.h>

namespace vesk::text {

namespace {

// Qt's own grapheme finder splits a flag that follows an emoji, so character boundaries
// come from ICU, which Qt already loads.
class CharacterBoundaries {
public:
    explicit CharacterBoundaries(QStringView text)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_iterator.reset(
            ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status));
        if (U_FAILURE(status))
            m_iterator.reset();
    }

    // The next boundary after the current one, or -1 past the end. Without a working
    // iterator every code unit counts as a character, which still never overruns the text.
    qsizetype next(qsizetype current, qsizetype size)
    {
        if (!m_iterator)
            return current < size ? current + 1 : -1;
        const int32_t position = ubrk_next(m_iterator.get());
        return position == UBRK_DONE ? -1 : position;
    }

private:
    struct Closer {
        void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
    };
    std::unique_ptr<UBreakIterator, Closer> m_iterator;
};

// Position (in UTF-16 code units) just after the first `count` characters.
qsizetype endOfCharacters(QStringView text, qsizetype count)
{
    CharacterBoundaries boundaries(text);
    qsizetype position = 0;
    for (qsizetype seen = 0; seen < count; ++seen) {
        const qsizetype next = boundaries.next(position, text.size());
        if (next < 0)
            break;
        position = next;
    }
    return position;
}

} // namespace

QString trimmed(QStringView text)
{
    return text.trimmed().toString();
}

std::optional<QString> trimmedOrAbsent(QStringView text)
{
    QString result = trimmed(text);
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

bool canonicallyEqual(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

int codePointCompare(const QString& a, const QString& b)
{
    if (a == b)
        return 0;
    // Below U+0300 nothing composes and no surrogate appears, so the UTF-16 units are the
    // code points already; sorting long lists of plain titles stays cheap.
    const auto plain = [](const QString& text) {
        return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
    };
    if (plain(a) && plain(b))
        return a.compare(b) < 0 ? -1 : 1;
    // UTF-16 code units would put U+FF01 after U+1F600; whole code points do not.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    const auto order = std::lexicographical_compare_three_way(left.begin(), left.end(), right.begin(), right.end());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

qsizetype characterCount(QStringView text)
{
    CharacterBoundaries boundaries(text);
    qsizetype count = 0;
    for (qsizetype position = boundaries.next(0, text.size()); position >= 0;
         position = boundaries.next(position, text.size()))
        ++count;
    return count;
}

QString leadingCharacters(QStringView text, qsizetype count)
{
    return text.first(endOfCharacters(text, count)).toString();
}

QString truncatedWithEllipsis(QStringView text, qsizetype maxCharacters)
{
    // Finding where the allowed characters end tells whether more follow, without
    // walking the rest of a long text.
    const qsizetype end = endOfCharacters(text, maxCharacters);
    if (end == text.size())
        return text.toString();
    return leadingCharacters(text, maxCharacters - 1) + QChar(0x2026);
}

QString joinedOnOneLine(QStringView text, QStringView breaks)
{
    QString result = text.toString();
    for (QChar& character : result) {
        if (breaks.contains(character))
            character = u' ';
    }
    return result;
}

std::optional<QString> preview(QStringView text, qsizetype maxCharacters)
{
    const std::optional<QString> line = trimmedOrAbsent(joinedOnOneLine(text));
    if (!line)
        return std::nullopt;
    return truncatedWithEllipsis(*line, maxCharacters);
}

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace vesk::text
