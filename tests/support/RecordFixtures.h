#pragma once

// Helpers for the tests of the runtime's JSON records: fixtures are JSON texts, failures are
// shown as the record's own JSON.

#include "VeskShellCore/base/Json.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string_view>

namespace vesk {

template <json::Record T>
void PrintTo(const T& record, std::ostream* os)
{
    *os << json::encodePretty(record).toStdString();
}

namespace test {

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

} // namespace test
} // namespace vesk
