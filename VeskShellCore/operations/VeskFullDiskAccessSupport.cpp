/*
 * Decides the Full Disk Access entry by walking protectedLocations in order under the given home
 * folder. Locations that do not exist are skipped. The first one that can be listed or read yields
 * granted, and the first refusal yields denied, naming that location. Other failures are
 * remembered, and the last one's label goes into the final denied detail; with no failure at all,
 * the detail speaks of the standard locations.
 */
#include "VeskShellCore/operations/VeskFullDiskAccessSupport.h"

#include "VeskShellCore/operations/VeskFileAccessSupport.h"
#include "VeskShellCore/system/AccountHome.h"

#include <QDir>

#include <optional>

namespace vesk {

VeskFullDiskAccessSupport::VeskFullDiskAccessSupport(std::shared_ptr<const FileProbe> probe) : m_probe(std::move(probe))
{}

CapabilityStatus VeskFullDiskAccessSupport::status(const Bundle&, const QString& homeDirectoryPath) const
{
    const QString remediation = QStringLiteral("Grant Full Disk Access to Vesk in System Settings.");
    // Cleaned so that joining '/' below gives, say, /home/a/.mozilla for a home of /home/a/ rather
    // than a doubled slash.
    const QString home = QDir::cleanPath(expandingTilde(homeDirectoryPath, homeDirectoryPath));
    std::optional<QString> remembered;
    for (const ProtectedLocation& location : protectedLocations) {
        const QString target = QDir::cleanPath(home + u'/' + QLatin1String(location.relativePath));
        // Existence is asked first, so a missing location is skipped without counting as a
        // failure.
        const FileProbe::Existence found = m_probe->existence(target);
        if (!found.exists)
            continue;
        try {
            if (found.isDirectory)
                m_probe->listFolder(target);
            else
                m_probe->readOneByte(target);
            return {CapabilityKind::fullDiskAccess, CapabilityAuthorizationState::granted,
                    QStringLiteral("Vesk.app can reach protected macOS file locations through Full Disk Access."),
                    std::nullopt, std::nullopt};
        } catch (const PlatformError& error) {
            // Only a refusal ends the scan as denied; any other error moves on to the next
            // location.
            if (VeskFileAccessSupport::isAccessDeniedError(error))
                return {CapabilityKind::fullDiskAccess, CapabilityAuthorizationState::denied,
                        QStringLiteral("Vesk.app does not have Full Disk Access yet. macOS blocked access to ")
                            + QLatin1String(location.label) + u'.',
                        remediation, std::nullopt};
            // Overwritten by each later failure, so the detail names the last location that
            // failed.
            remembered = QLatin1String(location.label);
        }
    }
    const QString detail
        = remembered ? QStringLiteral("Vesk.app could not verify Full Disk Access from ") + *remembered + u'.'
                     : QStringLiteral("Vesk.app could not verify Full Disk Access from the standard protected macOS "
                                      "locations on this Mac yet.");
    return {CapabilityKind::fullDiskAccess, CapabilityAuthorizationState::denied, detail, remediation, std::nullopt};
}

} // namespace vesk
