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

// Reads an XML property list (Info.plist, entitlements) into plain Qt values:
// dict → QVariantMap, array → QVariantList, string → QString, integer → qint64,
// real → double, true/false → bool, date → QDateTime (UTC), data → QByteArray.
// Any malformed input throws PropertyListError; nothing in it can crash the reader.
namespace PropertyList {

QVariant parse(const QByteArray& xml);

// For files whose absence or damage means "nothing set" (Info.plist, entitlements): the
// top-level dictionary, or an empty one when the input is malformed or holds another value.
QVariantMap parseDictionary(const QByteArray& xml);

} // namespace PropertyList

} // namespace vesk
