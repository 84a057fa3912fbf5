/*
 * Holds the parts of the JSON layer that are not templates: the wording of failure messages, how
 * failure paths grow, the decoders for plain values, the object reader's check, and parsing and
 * pretty printing. Each decoder here throws a DecodingError with an empty path. Callers one level
 * further out catch it and rethrow nested(key or index), so the path grows from the inside
 * outwards. Each rethrow builds a new error through the constructor, which writes the sentence
 * again for the longer path.
 */
#include "VeskShellCore/base/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <limits>

namespace vesk {

namespace {

QString describe(DecodingError::Kind kind, const QString& path, const QString& expected,
                 const std::optional<QString>& rejectedText)
{
    // An empty path means the failing value is the whole document, for example a
    // decodeDocument<QString> given a number.
    const QString where = path.isEmpty() ? QStringLiteral("the top level") : QStringLiteral("'%1'").arg(path);
    switch (kind) {
    case DecodingError::Kind::missingKey: return QStringLiteral("No value for required key %1.").arg(where);
    case DecodingError::Kind::missingValue: return QStringLiteral("Null where a value is required at %1.").arg(where);
    case DecodingError::Kind::typeMismatch: return QStringLiteral("Expected %1 at %2.").arg(expected, where);
    case DecodingError::Kind::corruptedData:
        // corruptedData has two causes: an enumeration text, which carries rejectedText, or a
        // number out of range, which does not.
        if (rejectedText)
            return QStringLiteral("Unknown %1 value \"%2\" at %3.").arg(expected, *rejectedText, where);
        return QStringLiteral("Expected %1 at %2, but the number does not fit.").arg(expected, where);
    // Here `expected` holds the parser's message and offset, as written by parse().
    case DecodingError::Kind::invalidDocument: return QStringLiteral("The data is not valid JSON (%1).").arg(expected);
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace

DecodingError::DecodingError(Kind kind, QString path, QString expected, std::optional<QString> rejectedText)
    : Error(describe(kind, path, expected, rejectedText)),
      m_kind(kind),
      m_path(std::move(path)),
      m_expected(std::move(expected)),
      m_rejectedText(std::move(rejectedText))
{}

const QString& DecodingError::rejectedText() const noexcept
{
    // A function-local static gives a lasting empty string, so a reference can be returned when no
    // text was rejected.
    static const QString none;
    return m_rejectedText ? *m_rejectedText : none;
}

DecodingError DecodingError::nested(const QString& outerComponent) const
{
    // Index parts join without a dot. Outer "items" with inner "[2].name" gives "items[2].name".
    // Outer "[3]" with inner "name" gives "[3].name".
    QString path = outerComponent;
    if (!m_path.isEmpty())
        path += m_path.startsWith(u'[') ? m_path : QStringLiteral(".") + m_path;
    // Built again, not copied, so that the description names the longer path.
    return DecodingError(m_kind, path, m_expected, m_rejectedText);
}

namespace json {

void throwTypeMismatch(const char* expected)
{
    // The path starts empty. Enclosing readers and lists add to it through nested().
    throw DecodingError(DecodingError::Kind::typeMismatch, QString(), QString::fromUtf8(expected));
}

void throwMissingValue()
{
    throw DecodingError(DecodingError::Kind::missingValue, QString(), QString());
}

namespace {

// A number is the right kind of value for an integer field even when it does not fit;
// only a value of another JSON kind is a type mismatch.
qint64 wholeNumberWithin(const QJsonValue& value, qint64 lowest, qint64 highest, const char* expected)
{
    if (!value.isDouble())
        throwTypeMismatch(expected);
    // toInteger falls back to its default only when the number is not a whole qint64,
    // so two different defaults tell an exact integer from anything else.
    const qint64 whole = value.toInteger(0);
    // Worked values: 7.0 gives 7 for both defaults and passes. 2.5 gives 0 and 1, which differ, so
    // it is corrupted. For a 32-bit field, 3000000000 is whole but above `highest`.
    if (whole != value.toInteger(1) || whole < lowest || whole > highest)
        throw DecodingError(DecodingError::Kind::corruptedData, QString(), QString::fromUtf8(expected));
    return whole;
}

} // namespace

QString Codec<QString>::decode(const QJsonValue& value)
{
    if (!value.isString())
        throwTypeMismatch("string");
    return value.toString();
}

bool Codec<bool>::decode(const QJsonValue& value)
{
    if (!value.isBool())
        throwTypeMismatch("boolean");
    return value.toBool();
}

qint64 Codec<qint64>::decode(const QJsonValue& value)
{
    return wholeNumberWithin(value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                             "64-bit integer");
}

qint32 Codec<qint32>::decode(const QJsonValue& value)
{
    // The narrowing cast comes after the range check, so it cannot truncate.
    return qint32(wholeNumberWithin(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(),
                                    "32-bit integer"));
}

double Codec<double>::decode(const QJsonValue& value)
{
    if (!value.isDouble())
        throwTypeMismatch("number");
    return value.toDouble();
}

QJsonObject Codec<QJsonObject>::decode(const QJsonValue& value)
{
    if (!value.isObject())
        throwTypeMismatch("object");
    return value.toObject();
}

ObjectReader::ObjectReader(const QJsonValue& value)
{
    // Null counts as a missing value, in line with required(), not as a type mismatch.
    if (value.isNull())
        throwMissingValue();
    if (!value.isObject())
        throwTypeMismatch("object");
    m_object = value.toObject();
}

QJsonValue parse(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // The failure keeps the parser's own description and the byte offset, never the bytes
    // themselves.
    if (error.error != QJsonParseError::NoError) {
        throw DecodingError(DecodingError::Kind::invalidDocument, QString(),
                            QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset));
    }
    // Returned as a QJsonValue so that decodeDocument can pass either form to any Codec.
    if (document.isObject())
        return document.object();
    return document.array();
}

QByteArray encodePretty(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray encodePretty(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace json
} // namespace vesk
