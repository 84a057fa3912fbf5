#pragma once

// One way of reading and writing JSON records for the whole code base.
//
// Reading is strict: a required key must be present, not null, and of its JSON type; an
// optional key that is missing or null is absent; a value of another type fails the whole
// record. Failures name the key path and the expected type, never the value, because values
// may be secrets; the one exception is a text that is not a value of an enumeration, which
// is named so that a misspelt word can be found.
//
// A record type T plugs in by offering `static T fromJson(const QJsonValue&)` and
// `QJsonObject toJson() const`. An enumeration plugs in by specialising `EnumStrings`.

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/base/Text.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <concepts>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

namespace vesk {

class DecodingError : public Error {
public:
    enum class Kind {
        missingKey,      // a required key is not there
        missingValue,    // a required key, a required record or an array element is null
        typeMismatch,    // a value of another JSON kind
        corruptedData,   // a number that is not a whole number within the field's width, or a
                         // text that is not one of the enumeration's wire texts
        invalidDocument, // not JSON at all
    };

    // `rejectedText` is given for a text that is not a value of the enumeration `expected`.
    DecodingError(Kind kind, QString path, QString expected, std::optional<QString> rejectedText = std::nullopt);

    Kind kind() const noexcept { return m_kind; }
    const QString& path() const noexcept { return m_path; }
    const QString& expected() const noexcept { return m_expected; }
    // The enumeration text that was not accepted; empty for every other failure.
    const QString& rejectedText() const noexcept;

    // The same failure seen from one level further out ("key" or "[3]").
    DecodingError nested(const QString& outerComponent) const;

private:
    Kind m_kind;
    QString m_path;
    QString m_expected;
    std::optional<QString> m_rejectedText;
};

// Wire texts of an enumeration, in declaration order. Specialise with
//   static constexpr std::string_view typeName = "...";
//   static constexpr std::array<std::pair<E, std::string_view>, N> entries = {...};
template <class E>
struct EnumStrings;

// clang-format 14 cannot lay out requires-expressions
// clang-format off
template <class E>
concept WireEnum = requires {
    EnumStrings<E>::entries;
    EnumStrings<E>::typeName;
};
// clang-format on

template <WireEnum E>
QString rawValue(E value)
{
    for (const auto& [candidate, text] : EnumStrings<E>::entries) {
        if (candidate == value)
            return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    Q_UNREACHABLE();
    return {};
}

// Exact, case-sensitive match; anything else is not a value of E.
template <WireEnum E>
std::optional<E> enumFromRawValue(QStringView text)
{
    for (const auto& [candidate, raw] : EnumStrings<E>::entries) {
        if (text == QLatin1StringView(raw.data(), qsizetype(raw.size())))
            return candidate;
    }
    return std::nullopt;
}

template <WireEnum E>
constexpr auto allCases()
{
    std::array<E, EnumStrings<E>::entries.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = EnumStrings<E>::entries[i].first;
    return cases;
}

namespace json {

// clang-format 14 cannot lay out requires-expressions
// clang-format off
template <class T>
concept Record = requires(const T& record, const QJsonValue& value) {
    { T::fromJson(value) } -> std::same_as<T>;
    { record.toJson() } -> std::same_as<QJsonObject>;
};
// clang-format on

// How one C++ type maps to one JSON value.
template <class T>
struct Codec;

template <>
struct Codec<QString> {
    static QString decode(const QJsonValue& value);
    static QJsonValue encode(const QString& value) { return value; }
};

template <>
struct Codec<bool> {
    static bool decode(const QJsonValue& value);
    static QJsonValue encode(bool value) { return value; }
};

// A JSON number that is a whole number representable as a 64-bit signed integer.
template <>
struct Codec<qint64> {
    static qint64 decode(const QJsonValue& value);
    static QJsonValue encode(qint64 value) { return value; }
};

// The same within the signed 32-bit range (process identifiers).
template <>
struct Codec<qint32> {
    static qint32 decode(const QJsonValue& value);
    static QJsonValue encode(qint32 value) { return value; }
};

template <>
struct Codec<double> {
    static double decode(const QJsonValue& value);
    static QJsonValue encode(double value) { return value; }
};

template <>
struct Codec<QJsonObject> {
    static QJsonObject decode(const QJsonValue& value);
    static QJsonValue encode(const QJsonObject& value) { return value; }
};

[[noreturn]] void throwTypeMismatch(const char* expected);
[[noreturn]] void throwMissingValue();

template <Record T>
struct Codec<T> {
    static T decode(const QJsonValue& value) { return T::fromJson(value); }
    static QJsonValue encode(const T& value) { return value.toJson(); }
};

template <WireEnum E>
struct Codec<E> {
    static E decode(const QJsonValue& value)
    {
        if (!value.isString())
            throwTypeMismatch(EnumStrings<E>::typeName.data());
        const QString text = value.toString();
        if (auto decoded = enumFromRawValue<E>(text))
            return *decoded;
        throw DecodingError(DecodingError::Kind::corruptedData, QString(),
                            QString::fromUtf8(EnumStrings<E>::typeName.data()), text);
    }
    static QJsonValue encode(E value) { return rawValue(value); }
};

template <class T>
struct Codec<QList<T>> {
    static QList<T> decode(const QJsonValue& value)
    {
        if (!value.isArray())
            throwTypeMismatch("array");
        const QJsonArray array = value.toArray();
        QList<T> result;
        result.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            try {
                if (array.at(i).isNull())
                    throwMissingValue();
                result.append(Codec<T>::decode(array.at(i)));
            } catch (const DecodingError& error) {
                throw error.nested(QStringLiteral("[%1]").arg(i));
            }
        }
        return result;
    }
    static QJsonValue encode(const QList<T>& values)
    {
        QJsonArray array;
        for (const T& value : values)
            array.append(Codec<T>::encode(value));
        return array;
    }
};

template <class T>
struct Codec<QMap<QString, T>> {
    static QMap<QString, T> decode(const QJsonValue& value)
    {
        if (!value.isObject())
            throwTypeMismatch("object");
        const QJsonObject object = value.toObject();
        QMap<QString, T> result;
        for (auto it = object.begin(); it != object.end(); ++it) {
            try {
                result.insert(it.key(), Codec<T>::decode(it.value()));
            } catch (const DecodingError& error) {
                throw error.nested(it.key());
            }
        }
        return result;
    }
    static QJsonValue encode(const QMap<QString, T>& values)
    {
        QJsonObject object;
        for (auto it = values.begin(); it != values.end(); ++it)
            object.insert(it.key(), Codec<T>::encode(it.value()));
        return object;
    }
};

template <class T>
T decode(const QJsonValue& value)
{
    return Codec<T>::decode(value);
}

template <class T>
QJsonValue encode(const T& value)
{
    return Codec<T>::encode(value);
}

// Reads the members of one JSON object. Constructing it from a value that is not an
// object fails the record (null as a missing value, anything else as a type mismatch).
class ObjectReader {
public:
    explicit ObjectReader(const QJsonValue& value);

    // C reads the value when it is not written in T's own JSON form (see json::member).
    template <class T, class C = Codec<T>>
    T required(QStringView key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined())
            throw DecodingError(DecodingError::Kind::missingKey, key.toString(), QString());
        if (value.isNull())
            throw DecodingError(DecodingError::Kind::missingValue, key.toString(), QString());
        return decodeMember<T, C>(key, value);
    }

    template <class T, class C = Codec<T>>
    std::optional<T> optional(QStringView key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return decodeMember<T, C>(key, value);
    }

    // Missing or null gives the fallback; a value of another type still fails.
    template <class T>
    T value(QStringView key, T fallback) const
    {
        if (auto present = optional<T>(key))
            return std::move(*present);
        return fallback;
    }

private:
    template <class T, class C>
    static T decodeMember(QStringView key, const QJsonValue& value)
    {
        try {
            return C::decode(value);
        } catch (const DecodingError& error) {
            throw error.nested(key.toString());
        }
    }

    QJsonObject m_object;
};

// Builds one JSON object: required members always, optional ones only when present.
class ObjectWriter {
public:
    template <class T>
    ObjectWriter& set(const QString& key, const T& value)
    {
        m_object.insert(key, Codec<T>::encode(value));
        return *this;
    }

    template <class T>
    ObjectWriter& set(const QString& key, const std::optional<T>& value)
    {
        if (value)
            m_object.insert(key, Codec<T>::encode(*value));
        return *this;
    }

    QJsonObject object() const { return m_object; }

private:
    QJsonObject m_object;
};

// The whole of `bytes` must be one JSON document (white space around it only).
QJsonValue parse(const QByteArray& bytes);

template <class T>
T decodeDocument(const QByteArray& bytes)
{
    return Codec<T>::decode(parse(bytes));
}

// Pretty-printed, members of every object in sorted key order, slashes unescaped.
QByteArray encodePretty(const QJsonObject& object);
QByteArray encodePretty(const QJsonArray& array);

template <Record T>
QByteArray encodePretty(const T& record)
{
    return encodePretty(record.toJson());
}

// Records described member by member. A record lists its members once with
// VESK_JSON_RECORD, where the JSON key of each member is the member's own name, or writes
// its own table of json::member(key, &T::field) as jsonMembers() and adds
// VESK_JSON_KEYED_RECORD when the keys are spelt otherwise. A std::optional member is
// optional (missing or null reads as absent, absent is left out when writing) and every
// other member is required. Members are read in the listed order, so the first bad key in
// that order is the one a failure names.
template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;

// The value a member holds, inside its optional if it has one.
template <class T>
struct MemberValue {
    using type = T;
};
template <class T>
struct MemberValue<std::optional<T>> {
    using type = T;
};

template <class R, class T, class C = Codec<typename MemberValue<T>::type>>
struct Member {
    const char16_t* key;
    T R::*field;
};

template <class R, class T>
constexpr Member<R, T> member(const char16_t* key, T R::*field)
{
    return {key, field};
}

// A member stored in another form than its type's own (a date as seconds, say): C offers
// `static V decode(const QJsonValue&)`, throwing DecodingError, and
// `static QJsonValue encode(const V&)` for the member's value type V, as a Codec does.
template <class C, class R, class T>
constexpr Member<R, T, C> member(const char16_t* key, T R::*field)
{
    return {key, field};
}

template <class R, class T, class C>
void readMember(const ObjectReader& reader, R& record, const Member<R, T, C>& member)
{
    if constexpr (isOptional<T>)
        record.*member.field = reader.optional<typename T::value_type, C>(member.key);
    else
        record.*member.field = reader.required<T, C>(member.key);
}

template <class R, class... Ts, class... Cs>
R readMembers(const QJsonValue& value, const std::tuple<Member<R, Ts, Cs>...>& members)
{
    const ObjectReader reader(value);
    R record{};
    std::apply([&](const auto&... each) { (readMember(reader, record, each), ...); }, members);
    return record;
}

template <class R, class T, class C>
void writeMember(QJsonObject& object, const R& record, const Member<R, T, C>& member)
{
    const T& value = record.*member.field;
    if constexpr (isOptional<T>) {
        if (value)
            object.insert(QString::fromUtf16(member.key), C::encode(*value));
    } else {
        object.insert(QString::fromUtf16(member.key), C::encode(value));
    }
}

template <class R, class... Ts, class... Cs>
QJsonObject writeMembers(const R& record, const std::tuple<Member<R, Ts, Cs>...>& members)
{
    QJsonObject object;
    std::apply([&](const auto&... each) { (writeMember(object, record, each), ...); }, members);
    return object;
}

template <class R, class... Ts, class... Cs>
auto memberFields(const R& record, const std::tuple<Member<R, Ts, Cs>...>& members)
{
    return std::apply([&](const auto&... each) { return std::tie(record.*each.field...); }, members);
}

} // namespace json

// Expands to jsonMembers(), fromJson, toJson, fields() and operator== for the listed members.
#define VESK_JSON_RECORD(Type, ...)                                                                                    \
    static constexpr auto jsonMembers()                                                                                \
    {                                                                                                                  \
        return std::tuple{VESK_JSON_MEMBERS(Type, __VA_ARGS__)};                                                       \
    }                                                                                                                  \
    VESK_JSON_KEYED_RECORD(Type)

// Expands to fromJson, toJson, fields() and operator== over the record's own jsonMembers(), a
// std::tuple of json::member entries, for records whose JSON keys are not their member names.
#define VESK_JSON_KEYED_RECORD(Type)                                                                                   \
    static Type fromJson(const QJsonValue& value)                                                                      \
    {                                                                                                                  \
        return ::vesk::json::readMembers(value, jsonMembers());                                                        \
    }                                                                                                                  \
    QJsonObject toJson() const                                                                                         \
    {                                                                                                                  \
        return ::vesk::json::writeMembers(*this, jsonMembers());                                                       \
    }                                                                                                                  \
    auto fields() const                                                                                                \
    {                                                                                                                  \
        return ::vesk::json::memberFields(*this, jsonMembers());                                                       \
    }                                                                                                                  \
    friend bool operator==(const Type& a, const Type& b)                                                               \
    {                                                                                                                  \
        return ::vesk::equivalent(a.fields(), b.fields());                                                             \
    }

// One json::member per listed name; the repeated expansion lets the list recurse.
#define VESK_JSON_MEMBERS(Type, ...) __VA_OPT__(VESK_JSON_EXPAND(VESK_JSON_MEMBERS_STEP(Type, __VA_ARGS__)))
#define VESK_JSON_MEMBERS_STEP(Type, name, ...)                                                                        \
    ::vesk::json::member(u"" #name, &Type::name)                                                                       \
        __VA_OPT__(, VESK_JSON_MEMBERS_AGAIN VESK_JSON_PARENS(Type, __VA_ARGS__))
#define VESK_JSON_MEMBERS_AGAIN() VESK_JSON_MEMBERS_STEP
#define VESK_JSON_PARENS ()
#define VESK_JSON_EXPAND(...) VESK_JSON_EXPAND3(VESK_JSON_EXPAND3(VESK_JSON_EXPAND3(VESK_JSON_EXPAND3(__VA_ARGS__))))
#define VESK_JSON_EXPAND3(...) VESK_JSON_EXPAND2(VESK_JSON_EXPAND2(VESK_JSON_EXPAND2(VESK_JSON_EXPAND2(__VA_ARGS__))))
#define VESK_JSON_EXPAND2(...) VESK_JSON_EXPAND1(VESK_JSON_EXPAND1(VESK_JSON_EXPAND1(VESK_JSON_EXPAND1(__VA_ARGS__))))
#define VESK_JSON_EXPAND1(...) __VA_ARGS__

// Equality of record fields: texts by canonical equivalence, absent equal only to absent,
// lists in order, dictionaries regardless of key order. Records compare their fields with
// `equivalent(lhs.fields(), rhs.fields())` where fields() returns std::tie(...).
inline bool equivalent(const QString& a, const QString& b)
{
    return text::canonicallyEqual(a, b);
}

// Declared together first so that each overload sees the others whatever the nesting.
template <class T>
bool equivalent(const T& a, const T& b);
template <class T>
bool equivalent(const std::optional<T>& a, const std::optional<T>& b);
template <class T>
bool equivalent(const QList<T>& a, const QList<T>& b);
template <class T>
bool equivalent(const QMap<QString, T>& a, const QMap<QString, T>& b);
template <class... Ts>
bool equivalent(const std::tuple<Ts...>& a, const std::tuple<Ts...>& b);

template <class T>
bool equivalent(const std::optional<T>& a, const std::optional<T>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a.has_value() || equivalent(*a, *b);
}

template <class T>
bool equivalent(const QList<T>& a, const QList<T>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!equivalent(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

template <class T>
bool equivalent(const QMap<QString, T>& a, const QMap<QString, T>& b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.begin(), other = b.begin(); it != a.end(); ++it, ++other) {
        if (!equivalent(it.key(), other.key()) || !equivalent(it.value(), other.value()))
            return false;
    }
    return true;
}

template <class... Ts>
bool equivalent(const std::tuple<Ts...>& a, const std::tuple<Ts...>& b)
{
    return [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        return (equivalent(std::get<I>(a), std::get<I>(b)) && ...);
    }
    (std::index_sequence_for<Ts...>{});
}

template <class T>
bool equivalent(const T& a, const T& b)
{
    return a == b;
}

} // namespace vesk
