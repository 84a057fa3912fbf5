#pragma once

#include "Error.h"

#include <QByteArray>
#include <QVariant>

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

} // namespace PropertyList

} // namespace vesk
