/*
 * Holds the JSON plumbing that every record type here leans on: type-checked decoders for strings,
 * booleans, integers, numbers and objects; an object reader that refuses anything but an object;
 * whole-document parsing; and indented encoding. Every failure is thrown as a DecodingError, whose
 * message is built from its kind, a dotted path and what was expected. nested lets each enclosing
 * level put its own key or index in front of that path.
 */
#include "Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace vesk {

namespace {

// An empty path means the failure was at the outermost value, so the message says "the top level"
// rather than quoting an empty key. For invalidDocument, the expected argument carries the
// parser's own detail instead of a type name.
QString describe(DecodingError::Kind kind, const QString& path, const QString& expected)
{
    const QString where = path.isEmpty() ? QStringLiteral("the top level") : QStringLiteral("'%1'").arg(path);
    switch (kind) {
    case DecodingError::Kind::missingKey:
        return QStringLiteral("No value for required key %1.").arg(where);
    case DecodingError::Kind::typeMismatch:
        return QStringLiteral("Expected %1 at %2.").arg(expected, where);
    case DecodingError::Kind::unknownValue:
        return QStringLiteral("Unknown %1 value at %2.").arg(expected, where);
    case DecodingError::Kind::invalidDocument:
        return QStringLiteral("The data is not valid JSON (%1).").arg(expected);
    }
    // Every enumerator returns above. The trailing return only satisfies compilers that do not
    // treat Q_UNREACHABLE as ending the function.
    Q_UNREACHABLE();
    return {};
}

} // namespace

// The Error base is built before the members, so describe reads path and expected before they are
// moved into m_path and m_expected.
DecodingError::DecodingError(Kind kind, QString path, QString expected)
    : Error(describe(kind, path, expected)), m_kind(kind), m_path(std::move(path)),
      m_expected(std::move(expected))
{
}

// Adds one outer level to the path and keeps the kind and expected text. For example, outer
// "status" with inner "doctor.ready" gives "status.doctor.ready". Inner "[2].code" gives
// "status[2].code", with no dot before a bracket. An empty inner path gives "status".
DecodingError DecodingError::nested(const QString& outerComponent) const
{
    QString path = outerComponent;
    if (!m_path.isEmpty())
        path += m_path.startsWith(u'[') ? m_path : QStringLiteral(".") + m_path;
    return DecodingError(m_kind, path, m_expected);
}

namespace json {

// The path starts empty; callers higher up are what add location through nested.
void throwTypeMismatch(const char* expected)
{
    throw DecodingError(DecodingError::Kind::typeMismatch, QString(), QString::fromUtf8(expected));
}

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

// For example, 42 gives 42 for both defaults and is accepted, while 3.5 gives 0 and 1 and is
// rejected. The isDouble check first rejects strings and booleans outright.
qint64 Codec<qint64>::decode(const QJsonValue& value)
{
    // toInteger falls back to its default only when the number is not a whole qint64,
    // so two different defaults tell an exact integer from anything else.
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1))
        throwTypeMismatch("64-bit integer");
    return value.toInteger();
}

double Codec<double>::decode(const QJsonValue& value)
{
    // Any JSON number passes here, whole or not, since JSON keeps no separate integer type.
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

// Checking in the constructor means every fromJson fails at once with a type mismatch when handed
// an array, string or null.
ObjectReader::ObjectReader(const QJsonValue& value)
{
    if (!value.isObject())
        throwTypeMismatch("object");
    m_object = value.toObject();
}

// A key holding JSON null counts the same as a key that is absent.
bool ObjectReader::has(QStringView key) const
{
    const QJsonValue value = m_object.value(key);
    return !value.isUndefined() && !value.isNull();
}

QJsonValue parse(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // The message keeps the parser's description and the byte offset where parsing stopped.
    if (error.error != QJsonParseError::NoError) {
        throw DecodingError(DecodingError::Kind::invalidDocument, QString(),
                            QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset));
    }
    // A document that is not an object is returned as its array.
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
