/*
 * Builds the display texts for contacts and postal addresses by trimming each part and joining
 * only the parts that are not blank.
 */
#include "VeskShellCore/platform/ContactStore.h"

#include "VeskShellCore/base/Text.h"

#include <QStringList>

namespace vesk {

namespace {

QString joinedPresent(const QStringList& parts, QStringView separator)
{
    QStringList present;
    for (const QString& part : parts) {
        if (const auto trimmed = text::trimmedOrAbsent(part))
            present.append(*trimmed);
    }
    return present.join(separator);
}

} // namespace

QString mailingAddress(const StorePostalAddress& address)
{
    // The inner call builds the city, state and postal code line. For example, "Paris", a blank
    // state and "75001" give "Paris 75001", and that line is then dropped like any other blank
    // part.
    return joinedPresent(
        {address.street, joinedPresent({address.city, address.state, address.postalCode}, u" "), address.country},
        u"\n");
}

QString contactFormattedName(const StoreContact& contact)
{
    const QString name = joinedPresent({contact.givenName, contact.middleName, contact.familyName}, u" ");
    if (!name.isEmpty())
        return name;
    const QString nickname = text::trimmed(contact.nickname);
    // The nickname only matters when every name part is blank, and the organisation only when the
    // nickname is blank too.
    return nickname.isEmpty() ? text::trimmed(contact.organizationName) : nickname;
}

} // namespace vesk
