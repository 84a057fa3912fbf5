#pragma once

// The one toolkit for tests of JSON records: fixtures written as JSON texts, failures shown
// as the record's own JSON, round trips, required keys, and case tables.
//
// The case tables: each record family fills the same three tables, what a record writes (the
// whole JSON object, compared byte for byte in sorted key order, then read back into an equal
// record), what a reader refuses (kind and key path of the failure), and which pairs of
// records are equal. The test bodies live in tests/VeskShellCore/base/RecordCasesTests.cpp;
// each family's test file instantiates them with its table.

#include "VeskShellCore/base/Json.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace vesk {

template <json::Record T>
void PrintTo(const T& record, std::ostream* os)
{
    *os << json::encodePretty(record).toStdString();
}

namespace testing {

// Any JSON value, scalars included (a document alone holds only objects and arrays).
inline QJsonValue parseJson(std::string_view text)
{
    const QByteArray wrapped = '[' + QByteArray(text.data(), qsizetype(text.size())) + ']';
    return json::parse(wrapped).toArray().at(0);
}

inline QJsonObject parseObject(std::string_view text)
{
    return parseJson(text).toObject();
}

template <json::Record T>
T decode(std::string_view text)
{
    return T::fromJson(parseJson(text));
}

// A fixture from tests/data, as its text and as one JSON object.
inline QByteArray dataBytes(const char* fileName)
{
    QFile file(QStringLiteral(VESK_TEST_DATA_DIR "/") + QString::fromUtf8(fileName));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << fileName;
    return file.readAll();
}

inline QJsonObject dataObject(const char* fileName)
{
    return json::parse(dataBytes(fileName)).toObject();
}

inline QStringList sortedKeys(std::initializer_list<const char*> keys)
{
    QStringList list;
    for (const char* key : keys)
        list.append(QString::fromUtf8(key));
    list.sort();
    return list;
}

// Absent values are left out; a null anywhere in the written document is a fault.
inline bool containsNull(const QJsonValue& value)
{
    if (value.isNull())
        return true;
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            if (containsNull(element))
                return true;
        }
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (containsNull(it.value()))
                return true;
        }
    }
    return false;
}

// Decode, encode, decode again: the record survives unchanged and writes no null.
template <json::Record T>
void expectRoundTrip(const T& record)
{
    const QJsonObject written = record.toJson();
    EXPECT_FALSE(containsNull(written)) << json::encodePretty(written).toStdString();
    EXPECT_EQ(T::fromJson(written), record);
}

// `json` lists every field of T under its own key: it decodes and is written back exactly.
template <json::Record T>
T expectWrittenBack(const QJsonObject& json)
{
    const T record = T::fromJson(json);
    EXPECT_EQ(record.toJson(), json);
    expectRoundTrip(record);
    return record;
}

struct DecodeCase {
    const char* label;
    const char* json;
    bool decodes;
};

// Each case decodes, or is refused with a decoding error (never another exception).
template <json::Record T>
void expectDecodeOutcomes(std::initializer_list<DecodeCase> cases)
{
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.decodes)
            EXPECT_NO_THROW(decode<T>(c.json)) << c.json;
        else
            EXPECT_THROW(decode<T>(c.json), DecodingError) << c.json;
    }
}

// `complete` decodes, and leaving out any one of `keys`, or making it null, fails the record.
template <json::Record T>
void expectKeysRequired(const QJsonObject& complete, std::initializer_list<const char*> keys)
{
    EXPECT_NO_THROW(T::fromJson(complete));
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        QJsonObject missing = complete;
        missing.remove(QString::fromUtf8(key));
        EXPECT_THROW(T::fromJson(missing), DecodingError);
        QJsonObject null = complete;
        null.insert(QString::fromUtf8(key), QJsonValue::Null);
        EXPECT_THROW(T::fromJson(null), DecodingError);
    }
}

struct EncodingCase {
    std::string name;
    std::function<QJsonObject()> encode;
    std::function<bool(const QJsonValue&)> readsBackEqual;
    QByteArray expectedJson;
};

struct RefusalCase {
    std::string name;
    std::function<void(const QJsonValue&)> decode;
    QJsonValue input;
    DecodingError::Kind kind;
    QString path;
    QString rejected;
};

struct EqualityCase {
    std::string name;
    std::function<bool()> equal;
    bool expected;
};

inline void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.name;
}
inline void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}
inline void PrintTo(const EqualityCase& c, std::ostream* os)
{
    *os << c.name;
}

template <json::Record R>
EncodingCase encodes(std::string name, R record, const char* expectedJson)
{
    return {std::move(name), [record] { return record.toJson(); },
            [record](const QJsonValue& value) { return R::fromJson(value) == record; }, QByteArray(expectedJson)};
}

template <json::Record R>
RefusalCase refuses(std::string name, QJsonValue input, DecodingError::Kind kind, QString path,
                    QString rejected = QString())
{
    return {std::move(name),  [](const QJsonValue& value) { (void)R::fromJson(value); },
            std::move(input), kind,
            std::move(path),  std::move(rejected)};
}

// Checks both directions, so an equality that only looks at one side's fields shows up.
template <json::Record R>
EqualityCase compares(std::string name, R a, R b, bool expected)
{
    return {std::move(name), [a, b] { return (a == b) && (b == a); }, expected};
}

// A lenient-looking input (nulls for optional keys, keys the record does not know) that
// must read as exactly the given record.
template <json::Record R>
EqualityCase reads(std::string name, QJsonValue input, R expected)
{
    return {std::move(name), [input, expected] { return R::fromJson(input) == expected; }, true};
}

// The enumeration case is written as exactly this text and read back from it.
template <WireEnum E>
EqualityCase spells(E value, const char* text)
{
    return {std::string("wire text ") + text,
            [value, text] {
                return rawValue(value) == QLatin1StringView(text)
                       && enumFromRawValue<E>(QString::fromLatin1(text)) == value;
            },
            true};
}

inline QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

inline QJsonObject without(QJsonObject object, const QString& key)
{
    object.remove(key);
    return object;
}

inline QJsonValue null()
{
    return QJsonValue(QJsonValue::Null);
}

class RecordEncoding : public ::testing::TestWithParam<EncodingCase> {};
class RecordRefusal : public ::testing::TestWithParam<RefusalCase> {};
class RecordEquality : public ::testing::TestWithParam<EqualityCase> {};

// Test names show the case names.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    for (const char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

} // namespace testing
} // namespace vesk
