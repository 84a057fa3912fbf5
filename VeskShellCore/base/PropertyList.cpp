/*
 * Reads property lists in either the XML or the binary form into plain Qt values, and writes
 * values in the binary form through libplist. parse() picks the reader by the leading signature.
 * Reader walks a QXmlStreamReader one element at a time. BinaryReader resolves objects through the
 * trailer's offset table, checks the bounds of every read and decodes each shared object once.
 * Both readers turn any malformation into a thrown PropertyListError and stop recursing past
 * maximumDepth. For writing, toPlist builds a libplist tree in which each date carries its index
 * in a side list; encodeBinary then finds the date objects in libplist's output and writes each
 * date's real seconds over its index.
 */
#include "VeskShellCore/base/PropertyList.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <plist/plist.h>
#include <vector>

namespace vesk::PropertyList {

namespace {

// Deeper than any real property list, shallow enough that recursion cannot exhaust the stack.
constexpr int maximumDepth = 256;

// Recursive descent: each element() call starts on a start tag and returns with the reader on that
// element's end tag. That is why dictionary() and array() can call nextElement() to reach either
// their next child or their own end tag.
class Reader {
public:
    explicit Reader(const QByteArray& xml) : m_xml(xml) {}

    QVariant document()
    {
        if (!nextElement())
            fail(QStringLiteral("no root element"));
        QVariant value;
        // A plist wrapper must hold exactly one value; any other root element is taken to be the
        // value itself.
        if (m_xml.name() == u"plist") {
            if (!nextElement())
                fail(QStringLiteral("an empty plist element"));
            value = element(0);
            // The wrapper's end tag makes this false, so a true result means a second value
            // follows.
            if (nextElement())
                fail(QStringLiteral("more than one value in the plist element"));
        } else {
            value = element(0);
        }
        // Comments and processing instructions may follow the root, but no further element may.
        while (!m_xml.atEnd()) {
            if (m_xml.readNext() == QXmlStreamReader::StartElement)
                fail(QStringLiteral("content after the root element"));
        }
        // The loop also stops when the reader hits an error such as a truncated document, which it
        // would not report on its own.
        checkReader();
        return value;
    }

private:
    [[noreturn]] void fail(const QString& reason) const
    {
        throw PropertyListError(
            QStringLiteral("Malformed property list at line %1: %2").arg(m_xml.lineNumber()).arg(reason));
    }

    void checkReader() const
    {
        if (m_xml.hasError())
            fail(m_xml.errorString());
    }

    // Moves to the next start element inside the current one. False when the current
    // element ends first; text other than white space between elements is malformed.
    bool nextElement()
    {
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement: return true;
            case QXmlStreamReader::EndElement: return false;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace())
                    fail(QStringLiteral("text outside a value"));
                break;
            default: break;
            }
        }
        // Reaching the end here means either an XML error or input that stopped mid-container, so
        // the check makes a truncated document throw instead of reading as a shorter one.
        checkReader();
        return false;
    }

    // Reads the text of a leaf element up to its end tag.
    QString leafText()
    {
        // ErrorOnUnexpectedElement turns a child element inside a leaf into a reader error, which
        // checkReader throws. On success the reader stands on the leaf's end tag.
        const QString text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        checkReader();
        return text;
    }

    QVariant element(int depth)
    {
        // The root is depth 0, so depths 0 through 256 (257 levels) are accepted and the next
        // level fails.
        if (depth > maximumDepth)
            fail(QStringLiteral("values nested too deeply"));
        const QStringView name = m_xml.name();
        if (name == u"dict")
            return dictionary(depth);
        if (name == u"array")
            return array(depth);
        if (name == u"string")
            return leafText();
        if (name == u"integer")
            return integer(leafText().trimmed());
        if (name == u"real")
            return real(leafText().trimmed());
        if (name == u"true" || name == u"false") {
            // Decided before leafText() moves the reader off this element.
            const bool value = name == u"true";
            // <true/> and <false/> must be empty; <true>1</true> is refused.
            if (!leafText().isEmpty())
                fail(QStringLiteral("text inside a boolean"));
            return value;
        }
        if (name == u"date")
            return date(leafText().trimmed());
        if (name == u"data")
            return data(leafText());
        fail(QStringLiteral("unknown element <%1>").arg(name));
    }

    QVariant dictionary(int depth)
    {
        QVariantMap map;
        while (nextElement()) {
            // Children must alternate between a key and a value; a value without a key in front of
            // it is refused.
            if (m_xml.name() != u"key")
                fail(QStringLiteral("a dict value without a key"));
            const QString key = leafText();
            // A key followed directly by </dict> has no value.
            if (!nextElement())
                fail(QStringLiteral("the key \"%1\" has no value").arg(key));
            // A repeated key replaces the earlier value, so the last one wins.
            map.insert(key, element(depth + 1));
        }
        return map;
    }

    QVariant array(int depth)
    {
        QVariantList list;
        while (nextElement())
            list.append(element(depth + 1));
        return list;
    }

    QVariant integer(const QString& text) const
    {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok, 10);
        if (!ok)
            fail(QStringLiteral("an integer that is not a 64-bit whole number"));
        return value;
    }

    QVariant real(const QString& text) const
    {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("a real that is not a number"));
        return value;
    }

    QVariant date(const QString& text) const
    {
        // Parses ISO 8601 text and converts it to UTC, so a time written with an offset comes back
        // in the same UTC form as one written without.
        QDateTime value = QDateTime::fromString(text, Qt::ISODate);
        if (!value.isValid())
            fail(QStringLiteral("a date that is not ISO 8601"));
        return value.toUTC();
    }

    QVariant data(const QString& text) const
    {
        QByteArray encoded = text.toLatin1();
        // Base64 in property lists is often wrapped across lines, so spaces, tabs and line breaks
        // are dropped before decoding.
        encoded.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
        // AbortOnBase64DecodingErrors makes any other stray character fail the decode, where
        // lenient decoding would skip it.
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            fail(QStringLiteral("data that is not base64"));
        return *decoded;
    }

    QXmlStreamReader m_xml;
};

// Documents with more objects than any of ours are refused before they are read.
constexpr quint64 maximumBinaryObjects = 10'000;
// sizeof counts the terminating NUL, hence the "- 1" wherever the 8-byte signature length is
// needed.
constexpr char binarySignature[] = "bplist00";
// Binary dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
// Far past any date a document of ours holds, well inside what QDateTime counts in milliseconds.
constexpr double maximumDateSeconds = 1e14;

// libplist keeps a binary date as a double but takes it as 32-bit seconds: 1900 would be
// written as 2036. So every date it writes stands for its number among the dates, and its real
// seconds are written over that number afterwards.
constexpr char dateMarker = 0x33;

// The offsets of the date objects of a document libplist wrote, each once, from the
// trailer's offset table.
QList<qsizetype> dateObjects(const QByteArray& bytes)
{
    constexpr qsizetype trailerSize = 32;
    QList<qsizetype> dates;
    // The signature plus the 32-byte trailer means at least 40 bytes. Unlike BinaryReader, this
    // returns no offsets instead of throwing, so dates in such output stay as they were written.
    if (bytes.size() < qsizetype(sizeof binarySignature) - 1 + trailerSize)
        return dates;
    const char* trailer = bytes.constData() + bytes.size() - trailerSize;
    const int offsetSize = quint8(trailer[6]);
    const quint64 objects = qFromBigEndian<quint64>(trailer + 8);
    const quint64 table = qFromBigEndian<quint64>(trailer + 24);
    // With at most 10,000 objects and 8-byte offsets the product stays at or below 80,000, so it
    // cannot overflow. table ≤ size keeps the subtraction from going negative.
    if (offsetSize < 1 || offsetSize > 8 || objects > maximumBinaryObjects || table > quint64(bytes.size())
        || objects * quint64(offsetSize) > quint64(bytes.size()) - table)
        return dates;
    QSet<qsizetype> seen;
    for (quint64 index = 0; index < objects; ++index) {
        quint64 offset = 0;
        for (int byte = 0; byte < offsetSize; ++byte)
            offset = (offset << 8) | quint8(bytes[qsizetype(table + index * quint64(offsetSize)) + byte]);
        // A date needs 9 bytes: its marker and an 8-byte double. Each offset is kept only once, so
        // a date already rewritten with real seconds is never read again as an index.
        if (offset + 9 > quint64(bytes.size()) || bytes[qsizetype(offset)] != dateMarker || seen.contains(qsizetype(offset)))
            continue;
        seen.insert(qsizetype(offset));
        dates.append(qsizetype(offset));
    }
    return dates;
}

// The 8 big-endian bytes at `at` as a double; bit_cast keeps every bit, so writeDouble followed by
// readDouble returns the same value. Callers must have checked the bounds.
double readDouble(const QByteArray& bytes, qsizetype at)
{
    return std::bit_cast<double>(qFromBigEndian<quint64>(bytes.constData() + at));
}

void writeDouble(QByteArray& bytes, qsizetype at, double value)
{
    qToBigEndian<quint64>(std::bit_cast<quint64>(value), bytes.data() + at);
}

// Frees a libplist node together with the nodes it holds. PlistNode owns a node until release()
// hands it to a parent container.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

[[noreturn]] void failBinary(const QString& reason)
{
    throw PropertyListError(QStringLiteral("Malformed binary property list: %1").arg(reason));
}

// Reads the binary form here rather than through libplist, whose reader hands over strings
// it then asserts on (a NUL inside a UTF-16 string or key aborts the process). Every object is
// read through the offset table with its bounds checked, an object that holds itself, however
// deeply, is refused, and one that many hold is read once.
class BinaryReader {
public:
    explicit BinaryReader(const QByteArray& bytes) : m_bytes(bytes)
    {
        // The trailer's last 32 bytes: the offsets' and the references' widths, then the
        // object count, the top object and the offset table's position, each a big-endian
        // 64-bit number.
        constexpr qsizetype trailerSize = 32;
        if (bytes.size() < qsizetype(sizeof binarySignature) - 1 + trailerSize)
            failBinary(QStringLiteral("shorter than its trailer"));
        const char* trailer = bytes.constData() + bytes.size() - trailerSize;
        m_offsetSize = quint8(trailer[6]);
        m_referenceSize = quint8(trailer[7]);
        const quint64 objects = qFromBigEndian<quint64>(trailer + 8);
        m_top = qFromBigEndian<quint64>(trailer + 16);
        const quint64 table = qFromBigEndian<quint64>(trailer + 24);
        // Checked before any product below, so objects * m_offsetSize stays at or below 80,000.
        if (objects > maximumBinaryObjects)
            failBinary(QStringLiteral("more objects than a property list of ours holds"));
        const quint64 tableEnd = quint64(bytes.size() - trailerSize);
        // The top object must be one of the objects, and the offset table must start after the
        // signature and fit before the trailer.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8 || objects == 0
            || m_top >= objects || table < sizeof binarySignature - 1 || table > tableEnd
            || objects * m_offsetSize > tableEnd - table)
            failBinary(QStringLiteral("a trailer that does not fit the document"));
        // Objects lie between the signature and the offset table; span() refuses any read past
        // this point, so object data never runs into the table or the trailer.
        m_objectsEnd = qsizetype(table);
        m_offsets.reserve(qsizetype(objects));
        for (quint64 index = 0; index < objects; ++index) {
            const quint64 offset = bigEndian(bytes.constData() + table + index * m_offsetSize, m_offsetSize);
            // Each offset must point into the object area.
            if (offset < sizeof binarySignature - 1 || offset >= table)
                failBinary(QStringLiteral("an object outside the document"));
            m_offsets.append(qsizetype(offset));
        }
        // m_values and m_state are indexed by object number, in parallel with m_offsets.
        m_values.resize(m_offsets.size());
        m_state.resize(m_offsets.size(), State::unread);
    }

    QVariant document() { return object(m_top, 0); }

private:
    // An object is `reading` while its children are being read, and `read` once its value is
    // cached in m_values.
    enum class State : quint8 { unread, reading, read };

    // The `length` bytes at `at`, which must lie among the objects.
    const char* span(qsizetype at, quint64 length) const
    {
        // `at` is checked first so that the subtraction cannot go negative. Comparing length with
        // the remaining room avoids computing at + length, which could overflow.
        if (at > m_objectsEnd || length > quint64(m_objectsEnd - at))
            failBinary(QStringLiteral("an object that runs past its end"));
        return m_bytes.constData() + at;
    }

    static quint64 bigEndian(const char* data, int width)
    {
        quint64 value = 0;
        for (int byte = 0; byte < width; ++byte)
            value = (value << 8) | quint8(data[byte]);
        return value;
    }

    // The big-endian number of `width` bytes at `at`, which must lie among the objects.
    quint64 number(qsizetype at, int width) const { return bigEndian(span(at, quint64(width)), width); }

    // An object's count: the marker's low nibble, or an integer object after it when that is 15.
    quint64 count(quint8 marker, qsizetype& at) const
    {
        // A low nibble below 15 is the count itself: 0x53 gives 3.
        if ((marker & 0x0f) != 0x0f)
            return marker & 0x0f;
        const quint8 sizeMarker = quint8(*span(at, 1));
        if ((sizeMarker & 0xf0) != 0x10 || (sizeMarker & 0x0f) > 3)
            failBinary(QStringLiteral("a count that is not an integer"));
        // For marker 0x5F followed by 0x11, the width is 1 << 1 = 2 bytes, the count is read from
        // those 2 bytes and `at` moves 3 bytes on. The "> 3" check limits widths to 1, 2, 4 or 8.
        const int width = 1 << (sizeMarker & 0x0f);
        const quint64 value = number(at + 1, width);
        at += 1 + width;
        return value;
    }

    QList<quint64> references(qsizetype at, quint64 count) const
    {
        // This bound keeps count * m_referenceSize (at most 8 bytes each) from overflowing before
        // span() checks it; a larger count could not fit in the object area anyway.
        if (count > quint64(m_objectsEnd))
            failBinary(QStringLiteral("an object that runs past its end"));
        span(at, count * quint64(m_referenceSize));
        QList<quint64> found;
        found.reserve(qsizetype(count));
        for (quint64 i = 0; i < count; ++i) {
            const quint64 reference = number(at + qsizetype(i) * m_referenceSize, m_referenceSize);
            if (reference >= quint64(m_offsets.size()))
                failBinary(QStringLiteral("a reference to an object that does not exist"));
            found.append(reference);
        }
        return found;
    }

    // Memoised by object number: an object that several containers hold is read once, and later
    // requests get the cached value.
    QVariant object(quint64 index, int depth)
    {
        if (depth > maximumDepth)
            failBinary(QStringLiteral("values nested too deeply"));
        switch (m_state[index]) {
        case State::read: return m_values[qsizetype(index)];
        // Meeting an object again while its own children are still being read means it contains
        // itself.
        case State::reading: failBinary(QStringLiteral("an object that holds itself"));
        case State::unread: break;
        }
        m_state[index] = State::reading;
        QVariant value = read(m_offsets[qsizetype(index)], depth);
        m_state[index] = State::read;
        m_values[qsizetype(index)] = value;
        return value;
    }

    // The text of a string object; absent for an object of another type.
    std::optional<QString> text(quint8 marker, qsizetype at) const
    {
        // High nibble 5: `count` bytes decoded as UTF-8. High nibble 6: `count` big-endian UTF-16
        // units copied one by one, so a NUL or a lone surrogate is kept as a plain unit. `at` is a
        // copy, so count() moves it only here.
        switch (marker >> 4) {
        case 0x5: {
            const quint64 length = count(marker, at);
            return QString::fromUtf8(span(at, length), qsizetype(length));
        }
        case 0x6: {
            const quint64 units = count(marker, at);
            // This bound keeps units * 2 from overflowing before span() checks it.
            if (units > quint64(m_objectsEnd) / 2)
                failBinary(QStringLiteral("an object that runs past its end"));
            const char* data = span(at, units * 2);
            QString value(qsizetype(units), Qt::Uninitialized);
            for (qsizetype i = 0; i < qsizetype(units); ++i)
                value[i] = QChar(qFromBigEndian<quint16>(data + i * 2));
            return value;
        }
        default: return std::nullopt;
        }
    }

    QVariant read(qsizetype at, int depth)
    {
        const quint8 marker = quint8(*span(at, 1));
        ++at;
        if (std::optional<QString> value = text(marker, at))
            return *value;
        switch (marker >> 4) {
        case 0x0:
            // Here only 0x08 (false) and 0x09 (true) are accepted; any other marker in this nibble
            // falls through to the failure below.
            if (marker == 0x08 || marker == 0x09)
                return marker == 0x09;
            break;
        case 0x1: {
            // 1, 2 and 4 bytes hold unsigned values, 8 a signed one; of 16 the low 8 are kept.
            const int width = 1 << (marker & 0x0f);
            if (width > 16)
                break;
            span(at, quint64(width));
            return qint64(number(at + std::max(0, width - 8), std::min(width, 8)));
        }
        case 0x2:
            // 0x22 is a 4-byte float widened to double; 0x23 is an 8-byte double.
            if (marker == 0x22)
                return double(std::bit_cast<float>(quint32(number(at, 4))));
            if (marker == 0x23)
                return std::bit_cast<double>(number(at, 8));
            break;
        case 0x3: {
            if (marker != dateMarker)
                break;
            const double seconds = std::bit_cast<double>(number(at, 8));
            // NaN and infinity are refused. The 1e14-second cap becomes at most 1e17 ms after
            // scaling, well inside qint64.
            if (!std::isfinite(seconds) || std::abs(seconds) > maximumDateSeconds)
                failBinary(QStringLiteral("a date out of range"));
            // Seconds from the 2001 reference, rounded to milliseconds: 1.5 gives the reference
            // plus 1500 ms.
            return referenceDate.addMSecs(qRound64(seconds * 1000));
        }
        case 0x4: {
            const quint64 length = count(marker, at);
            return QByteArray(span(at, length), qsizetype(length));
        }
        case 0xa:
        // Both markers are read as a list of references, and each reference is resolved through
        // object() one level deeper.
        case 0xc: {
            QVariantList list;
            const quint64 items = count(marker, at);
            for (const quint64 reference : references(at, items))
                list.append(object(reference, depth + 1));
            return list;
        }
        case 0xd: {
            const quint64 entries = count(marker, at);
            const QList<quint64> keys = references(at, entries);
            // The entry's key references come first, and its value references follow directly
            // after them.
            const QList<quint64> values = references(at + qsizetype(entries) * m_referenceSize, entries);
            QVariantMap map;
            for (qsizetype i = 0; i < keys.size(); ++i) {
                const qsizetype keyAt = m_offsets[qsizetype(keys[i])];
                // Keys are decoded straight from their object rather than through object(). They
                // must be strings, which hold no references, so they need no depth or cycle
                // bookkeeping.
                const std::optional<QString> key = text(quint8(*span(keyAt, 1)), keyAt + 1);
                if (!key)
                    failBinary(QStringLiteral("a dict key that is not a string"));
                // A repeated key replaces the earlier value, as in the XML reader.
                map.insert(*key, object(values[i], depth + 1));
            }
            return map;
        }
        default: break;
        }
        failBinary(QStringLiteral("a value of a type property lists do not hold"));
    }

    // Refers to the caller's bytes, which must outlive the reader; parse() uses the reader only
    // within one expression.
    const QByteArray& m_bytes;
    int m_offsetSize = 0;
    int m_referenceSize = 0;
    quint64 m_top = 0;
    qsizetype m_objectsEnd = 0;
    QList<qsizetype> m_offsets;
    QList<QVariant> m_values;
    std::vector<State> m_state;
};

// Converts recursively. A child is release()d only after its conversion returns, so if a deeper
// value throws, every node built so far is still owned by a PlistNode and freed during unwinding.
PlistNode toPlist(const QVariant& value, QList<double>& dates)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        PlistNode dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), toPlist(it.value(), dates).release());
        return dict;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        PlistNode array(plist_new_array());
        // A QStringList passes through toList(), so it becomes an array of strings.
        for (const QVariant& item : value.toList())
            plist_array_append_item(array.get(), toPlist(item, dates).release());
        return array;
    }
    case QMetaType::QString: return PlistNode(plist_new_string(value.toString().toUtf8().constData()));
    case QMetaType::Int:
    case QMetaType::LongLong: return PlistNode(plist_new_uint(uint64_t(value.toLongLong())));
    case QMetaType::Double: return PlistNode(plist_new_real(value.toDouble()));
    case QMetaType::Bool: return PlistNode(plist_new_bool(value.toBool()));
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return PlistNode(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
    }
    case QMetaType::QDateTime: {
        // Numbered here, given their seconds once libplist has written the document.
        dates.append(double(referenceDate.msecsTo(value.toDateTime())) / 1000);
        return PlistNode(plist_new_date(int32_t(dates.size() - 1), 0));
    }
    default:
        throw PropertyListError(
            QStringLiteral("A property list cannot hold a value of type %1.").arg(value.metaType().name()));
    }
}

} // namespace

QVariant parse(const QByteArray& bytes)
{
    // Only input starting with "bplist00" goes to the binary reader; any other input goes to the
    // XML reader.
    if (bytes.startsWith(binarySignature))
        return BinaryReader(bytes).document();
    return Reader(bytes).document();
}

QVariantMap parseDictionary(const QByteArray& bytes)
{
    try {
        const QVariant value = parse(bytes);
        // Only PropertyListError is caught. A top-level value that is not a dict also gives an
        // empty map.
        return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
    } catch (const PropertyListError&) {
        return {};
    }
}

QByteArray encodeBinary(const QVariant& value)
{
    QList<double> dates;
    const PlistNode root = toPlist(value, dates);
    char* bytes = nullptr;
    uint32_t length = 0;
    // libplist allocates the output; it is copied into the QByteArray and then released with
    // libplist's own free function.
    plist_to_bin(root.get(), &bytes, &length);
    QByteArray encoded(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    // Every date is an object of its own, as their numbers differ.
    for (const qsizetype at : dateObjects(encoded)) {
        const double number = readDouble(encoded, at + 1);
        // The stored number is the date's index. Only numbers inside the list are replaced, so
        // with two dates libplist writes 0 and 1, and they become dates[0] and dates[1].
        if (number >= 0 && number < double(dates.size()))
            writeDouble(encoded, at + 1, dates[qsizetype(number)]);
    }
    return encoded;
}

} // namespace vesk::PropertyList
