/*
 * Orders version strings by comparing their dot-separated pieces. Both lists are padded to one
 * length with "0", each pair compares by numeric value when both are 64-bit integers, and
 * otherwise compares as text, where digit runs count by value and other characters by case-folded
 * code unit.
 */
#include "VeskShellApp/update/ReleaseVersionOrder.h"

#include <QList>

#include <algorithm>
#include <optional>

namespace vesk {

namespace {

bool isAsciiDigit(QChar character)
{
    return character >= u'0' && character <= u'9';
}

// The sign is stripped only for the digit test. So "+-5" fails it, while "-12" passes and keeps
// its sign in the value.
std::optional<qint64> wholeNumber(QStringView piece)
{
    QStringView digits = piece;
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.sliced(1);
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isAsciiDigit))
        return std::nullopt;
    bool fits = false;
    // toLongLong takes the sign itself and refuses a value outside 64 bits.
    const qint64 value = piece.toLongLong(&fits, 10);
    if (!fits)
        return std::nullopt;
    return value;
}

// A run of ASCII digits by its value, however long: leading zeros aside, the longer run is
// the larger, and runs of one length compare digit by digit.
std::weak_ordering compareDigitRuns(QStringView a, QStringView b)
{
    const auto significant = [](QStringView run) {
        qsizetype zeros = 0;
        while (zeros < run.size() && run[zeros] == u'0')
            ++zeros;
        // Only leading zeros go, so "007" and "7" compare equal, and an all-zero run becomes
        // empty, equal to any other zero run.
        return run.sliced(zeros);
    };
    a = significant(a);
    b = significant(b);
    if (a.size() != b.size())
        return a.size() <=> b.size();
    // The runs have one length here, so code-unit order of ASCII digits matches numeric order.
    return a.compare(b) <=> 0;
}

qsizetype digitRunEnd(QStringView text, qsizetype start)
{
    qsizetype end = start;
    while (end < text.size() && isAsciiDigit(text[end]))
        ++end;
    return end;
}

// Digit runs by value, other characters case-folded by code unit, a prefix first.
std::weak_ordering compareTexts(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        // Both sides must sit on a digit. In "rc10" against "rc9" the runs "10" and "9" meet, and
        // the longer run wins, so rc10 is greater.
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            const qsizetype aEnd = digitRunEnd(a, i);
            const qsizetype bEnd = digitRunEnd(b, j);
            if (auto order = compareDigitRuns(a.sliced(i, aEnd - i), b.sliced(j, bEnd - j)); order != 0)
                return order;
            i = aEnd;
            j = bEnd;
            continue;
        }
        const char16_t x = a[i].toCaseFolded().unicode();
        const char16_t y = b[j].toCaseFolded().unicode();
        if (x != y)
            return x <=> y;
        ++i;
        ++j;
    }
    const bool aDone = i == a.size();
    const bool bDone = j == b.size();
    // A loop that ended on one side only means that side is a prefix, so "beta" is less than
    // "beta2".
    if (aDone && bDone)
        return std::weak_ordering::equivalent;
    return aDone ? std::weak_ordering::less : std::weak_ordering::greater;
}

std::weak_ordering comparePieces(QStringView a, QStringView b)
{
    // A 20-digit piece overflows wholeNumber and drops to text comparison, where its digit run
    // still outranks any shorter run.
    const auto x = wholeNumber(a);
    const auto y = wholeNumber(b);
    if (x && y)
        return *x <=> *y;
    return compareTexts(a, b);
}

} // namespace

std::weak_ordering compareReleaseVersions(QStringView left, QStringView right)
{
    // Empty pieces are dropped, so "1..2" reads as "1.2". With padding, "1.2" equals "1.2.0" and
    // is older than "1.2.1" because "0" is less than "1".
    QList<QStringView> a = left.split(u'.', Qt::SkipEmptyParts);
    QList<QStringView> b = right.split(u'.', Qt::SkipEmptyParts);
    const QStringView zero = u"0";
    while (a.size() < b.size())
        a.append(zero);
    while (b.size() < a.size())
        b.append(zero);
    for (qsizetype position = 0; position < a.size(); ++position) {
        if (auto order = comparePieces(a[position], b[position]); order != 0)
            return order;
    }
    return std::weak_ordering::equivalent;
}

} // namespace vesk
