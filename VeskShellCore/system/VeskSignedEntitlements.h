#pragma once

#include "VeskShellCore/system/Bundle.h"

#include <QString>
#include <QVariantMap>

namespace vesk {

// The entitlements our programs were built with. Each executable carries its entitlements
// property list in an ELF section (named by VESK_ENTITLEMENTS_SECTION, embedded at build
// time); this reads it back from disk on every call. Every failure gives the empty dictionary.
class VeskSignedEntitlements {
public:
    VeskSignedEntitlements() = delete;

    static constexpr const char* sectionName = VESK_ENTITLEMENTS_SECTION;

    // Those of the bundle's executable, else those of the program the bundle folder names.
    static QVariantMap read(const Bundle& bundle);
    // True exactly when the entitlement is present with the Boolean value true; a number,
    // a text or anything else gives false.
    static bool hasBoolean(const QString& name, const Bundle& bundle);

private:
    static QVariantMap read(const QString& location);
};

} // namespace vesk
