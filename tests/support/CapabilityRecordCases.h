#pragma once

// Case tables for capability records. Every record family fills the same three tables:
// what a record writes (the whole JSON object, compared byte for byte in sorted key order,
// then read back into an equal record), what a reader refuses (kind and key path of the
// failure), and which pairs of records are equal. The test bodies live in
// CapabilityRecordCasesTests.cpp; each family's test file instantiates them with its table.

#include "VeskShellCore/base/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

namespace vesk::testing {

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

inline QJsonObject fixture(const char* text)
{
    return json::parse(QByteArray(text)).toObject();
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

class CapabilityRecordEncoding : public ::testing::TestWithParam<EncodingCase> {};
class CapabilityRecordRefusal : public ::testing::TestWithParam<RefusalCase> {};
class CapabilityRecordEquality : public ::testing::TestWithParam<EqualityCase> {};

// Test names show the case names.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    for (const char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

} // namespace vesk::testing
