#pragma once

#include "VeskShellCore/base/Error.h"

#include <QByteArray>
#include <QVariant>
#include <QVariantMap>

namespace vesk {

class PropertyListError : public Error {
public:
    using Error::Error;
};

// Property lists in plain Qt values: dict → QVariantMap, array → QVariantList, string →
// QString, integer → qint64, real → double, true/false → bool, date → QDateTime (UTC),
// data → QByteArray. Both forms are read here, libplist only writes the binary one: its
// binary reader aborts the process on some strings (a NUL in a UTF-16 one), and its XML
// reader takes malformed values silently ("12a" as 12, a bad date as 1970, bad base64 as
// empty data) and recurses without bound on deep nesting.
// Any malformed input throws PropertyListError; nothing in it can crash the reader.
namespace PropertyList {

// Either form: a binary property list is recognised by its "bplist00" signature.
QVariant parse(const QByteArray& bytes);

// For files whose absence or damage means "nothing set" (Info.plist, entitlements): the
// top-level dictionary, or an empty one when the input is malformed or holds another value.
QVariantMap parseDictionary(const QByteArray& bytes);

// The binary form of a value built from the types above (QStringList counts as an array).
// Throws PropertyListError for a value of any other type.
QByteArray encodeBinary(const QVariant& value);

} // namespace PropertyList

} // namespace vesk
