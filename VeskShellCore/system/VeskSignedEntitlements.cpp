/*
 * Reads the entitlements property list embedded in a program's ELF section, trying a bundle's
 * executable first and then its folder. Every failure yields an empty map.
 */
#include "VeskShellCore/system/VeskSignedEntitlements.h"

#include "VeskShellCore/base/PropertyList.h"
#include "VeskShellCore/system/ElfSection.h"

#include <QFileInfo>

namespace vesk {

QVariantMap VeskSignedEntitlements::read(const Bundle& bundle)
{
    QStringList candidates;
    if (!bundle.executablePath().isEmpty())
        candidates.append(bundle.executablePath());
    candidates.append(bundle.bundlePath());
    // The first candidate with a non-empty dictionary wins, and an empty one falls through to the
    // next.
    for (const QString& candidate : candidates) {
        QVariantMap entitlements = read(candidate);
        if (!entitlements.isEmpty())
            return entitlements;
    }
    return {};
}

bool VeskSignedEntitlements::hasBoolean(const QString& name, const Bundle& bundle)
{
    const QVariant value = read(bundle).value(name);
    // The type must be exactly Bool, so the text "true" or the number 1 gives false.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

QVariantMap VeskSignedEntitlements::read(const QString& location)
{
    // A bundle folder stands for the program its Info.plist names, as a signed bundle does.
    const QString program = QFileInfo(location).isDir() ? Bundle(location).executablePath() : location;
    if (program.isEmpty())
        return {};
    const auto section = ElfSection::read(program, sectionName);
    // A missing section gives an empty map.
    return section ? PropertyList::parseDictionary(*section) : QVariantMap();
}

} // namespace vesk
