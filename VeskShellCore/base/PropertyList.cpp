#include "VeskShellCore/base/PropertyList.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace vesk::PropertyList {

namespace {

// Deeper than any real property list, shallow enough that recursion cannot exhaust the stack.
constexpr int maximumDepth = 256;

class Reader {
public:
    explicit Reader(const QByteArray& xml) : m_xml(xml) {}

    QVariant document()
    {
        if (!nextElement())
            fail(QStringLiteral("no root element"));
        QVariant value;
        if (m_xml.name() == u"plist") {
            if (!nextElement())
                fail(QStringLiteral("an empty plist element"));
            value = element(0);
            if (nextElement())
                fail(QStringLiteral("more than one value in the plist element"));
        } else {
            value = element(0);
        }
        while (!m_xml.atEnd()) {
            if (m_xml.readNext() == QXmlStreamReader::StartElement)
                fail(QStringLiteral("content after the root element"));
        }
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
        checkReader();
        return false;
    }

    // Reads the text of a leaf element up to its end tag.
    QString leafText()
    {
        const QString text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        checkReader();
        return text;
    }

    QVariant element(int depth)
    {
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
            const bool value = name == u"true";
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
            if (m_xml.name() != u"key")
                fail(QStringLiteral("a dict value without a key"));
            const QString key = leafText();
            if (!nextElement())
                fail(QStringLiteral("the key \"%1\" has no value").arg(key));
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
        QDateTime value = QDateTime::fromString(text, Qt::ISODate);
        if (!value.isValid())
            fail(QStringLiteral("a date that is not ISO 8601"));
        return value.toUTC();
    }

    QVariant data(const QString& text) const
    {
        QByteArray encoded = text.toLatin1();
        encoded.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            fail(QStringLiteral("data that is not base64"));
        return *decoded;
    }

    QXmlStreamReader m_xml;
};

// libplist's binary reader takes time that grows with the square of the nesting depth, so
// documents with more objects than any of ours are refused before it starts.
constexpr quint64 maximumBinaryObjects = 10'000;
constexpr char binarySignature[] = "bplist00";
// Binary dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
// Far past any date a document of ours holds, well inside what QDateTime counts in milliseconds.
constexpr double maximumDateSeconds = 1e14;

// libplist keeps a binary date as a double but hands it over, and takes it, as 32-bit seconds:
// 1900 would come back as 2036. So every date object of a document stands in libplist for its
// number among the dates, and its real seconds are carried beside it.
constexpr char dateMarker = 0x33;

// The offsets of the document's date objects, each once, from the trailer's offset table;
// empty for a document whose table cannot be read (libplist then refuses it anyway).
QList<qsizetype> dateObjects(const QByteArray& bytes)
{
    constexpr qsizetype trailerSize = 32;
    QList<qsizetype> dates;
    if (bytes.size() < qsizetype(sizeof binarySignature) - 1 + trailerSize)
        return dates;
    const char* trailer = bytes.constData() + bytes.size() - trailerSize;
    const int offsetSize = quint8(trailer[6]);
    const quint64 objects = qFromBigEndian<quint64>(trailer + 8);
    const quint64 table = qFromBigEndian<quint64>(trailer + 24);
    if (offsetSize < 1 || offsetSize > 8 || objects > maximumBinaryObjects || table > quint64(bytes.size())
        || objects * quint64(offsetSize) > quint64(bytes.size()) - table)
        return dates;
    QSet<qsizetype> seen;
    for (quint64 index = 0; index < objects; ++index) {
        quint64 offset = 0;
        for (int byte = 0; byte < offsetSize; ++byte)
            offset = (offset << 8) | quint8(bytes[qsizetype(table + index * quint64(offsetSize)) + byte]);
        if (offset + 9 > quint64(bytes.size()) || bytes[qsizetype(offset)] != dateMarker || seen.contains(qsizetype(offset)))
            continue;
        seen.insert(qsizetype(offset));
        dates.append(qsizetype(offset));
    }
    return dates;
}

double readDouble(const QByteArray& bytes, qsizetype at)
{
    return std::bit_cast<double>(qFromBigEndian<quint64>(bytes.constData() + at));
}

void writeDouble(QByteArray& bytes, qsizetype at, double value)
{
    qToBigEndian<quint64>(std::bit_cast<quint64>(value), bytes.data() + at);
}

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

[[noreturn]] void failBinary(const QString& reason)
{
    throw PropertyListError(QStringLiteral("Malformed binary property list: %1").arg(reason));
}

QVariant fromPlist(plist_t node, int depth, const QList<double>& dates)
{
    if (depth > maximumDepth)
        failBinary(QStringLiteral("values nested too deeply"));
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            const QString name = QString::fromUtf8(key);
            free(key);
            map.insert(name, fromPlist(value, depth + 1, dates));
        }
        free(iterator);
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i)
            list.append(fromPlist(plist_array_get_item(node, i), depth + 1, dates));
        return list;
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        const QString value = QString::fromUtf8(text);
        free(text);
        return value;
    }
    case PLIST_UINT: {
        // Binary integers are signed 64-bit values; libplist hands over their bits.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return qint64(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // The date's number among the dates, standing for its seconds.
        if (seconds < 0 || seconds >= dates.size() || !std::isfinite(dates[seconds])
            || std::abs(dates[seconds]) > maximumDateSeconds)
            failBinary(QStringLiteral("a date out of range"));
        return referenceDate.addMSecs(qRound64(dates[seconds] * 1000));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        const QByteArray value(bytes, qsizetype(length));
        free(bytes);
        return value;
    }
    default: failBinary(QStringLiteral("a value of a type property lists do not hold"));
    }
}

QVariant parseBinary(const QByteArray& bytes)
{
    // The trailer's last 32 bytes end with the object count, the top object and the offset
    // table's position, each a big-endian 64-bit number.
    constexpr qsizetype trailerSize = 32;
    if (bytes.size() < qsizetype(sizeof binarySignature) - 1 + trailerSize)
        failBinary(QStringLiteral("shorter than its trailer"));
    const quint64 objects = qFromBigEndian<quint64>(bytes.constData() + bytes.size() - 24);
    if (objects > maximumBinaryObjects)
        failBinary(QStringLiteral("more objects than a property list of ours holds"));
    if (bytes.size() > std::numeric_limits<uint32_t>::max())
        failBinary(QStringLiteral("too large"));
    QByteArray numbered = bytes;
    QList<double> dates;
    for (const qsizetype at : dateObjects(bytes)) {
        dates.append(readDouble(bytes, at + 1));
        writeDouble(numbered, at + 1, double(dates.size() - 1));
    }
    plist_t root = nullptr;
    plist_from_bin(numbered.constData(), uint32_t(numbered.size()), &root);
    const PlistNode owner(root);
    if (!root)
        failBinary(QStringLiteral("unreadable"));
    return fromPlist(root, 0, dates);
}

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
    if (bytes.startsWith(binarySignature))
        return parseBinary(bytes);
    return Reader(bytes).document();
}

QVariantMap parseDictionary(const QByteArray& bytes)
{
    try {
        const QVariant value = parse(bytes);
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
    plist_to_bin(root.get(), &bytes, &length);
    QByteArray encoded(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    // Every date is an object of its own, as their numbers differ.
    for (const qsizetype at : dateObjects(encoded)) {
        const double number = readDouble(encoded, at + 1);
        if (number >= 0 && number < double(dates.size()))
            writeDouble(encoded, at + 1, dates[qsizetype(number)]);
    }
    return encoded;
}

} // namespace vesk::PropertyList
