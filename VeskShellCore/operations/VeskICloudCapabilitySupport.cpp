/*
 * Reads the build's iCloud settings from the bundle's Info dictionary and its signed entitlements,
 * then grades them into at most one iCloud status. buildConfiguration and stringArray turn loosely
 * typed plist values into plain fields, treating missing or mistyped keys as absent.
 * configuredStatus checks entitlements, then the provider's identity token, then the container
 * path, and stops at the first gap. The provider and the entitlement reader are injected, and
 * every call goes through them again rather than keeping results.
 */
#include "VeskShellCore/operations/VeskICloudCapabilitySupport.h"

#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/system/VeskSignedEntitlements.h"

#include <set>

namespace vesk {

namespace {

std::optional<QVariant> valueOf(const QVariantMap& dictionary, const char* key)
{
    // Absent when the key is missing, so callers can tell a missing key from one holding an empty
    // value.
    const auto found = dictionary.constFind(QLatin1String(key));
    return found == dictionary.constEnd() ? std::nullopt : std::optional(*found);
}

std::optional<QString> trimmedText(const QVariantMap& dictionary, const char* key)
{
    const std::optional<QVariant> value = valueOf(dictionary, key);
    // A value of any type other than text counts as absent, exactly like a missing key.
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return text::trimmedOrAbsent(value->toString());
}

CapabilityStatus iCloudStatus(CapabilityAuthorizationState state, const QString& detail,
                              std::optional<QString> remediation)
{
    return {CapabilityKind::iCloud, state, detail, std::move(remediation), std::nullopt};
}

} // namespace

VeskICloudCapabilitySupport::VeskICloudCapabilitySupport(std::shared_ptr<const UbiquityProvider> provider,
                                                         ReadEntitlements readEntitlements)
    : m_provider(std::move(provider)), m_readEntitlements(std::move(readEntitlements))
{}

VeskICloudCapabilitySupport::ReadEntitlements VeskICloudCapabilitySupport::defaultEntitlements()
{
    return [](const Bundle& bundle) { return VeskSignedEntitlements::read(bundle); };
}

QStringList VeskICloudCapabilitySupport::stringArray(const std::optional<QVariant>& value)
{
    // A missing key and a non-list value both give an empty list, which hasRequiredEntitlements
    // then treats as entitling nothing.
    if (!value || value->typeId() != QMetaType::QVariantList)
        return {};
    QStringList result;
    for (const QVariant& element : value->toList()) {
        // One element of another type spoils the whole list.
        if (element.typeId() != QMetaType::QString)
            return {};
        if (const auto trimmed = text::trimmedOrAbsent(element.toString()))
            result.append(*trimmed);
    }
    return result;
}

ICloudBuildConfiguration VeskICloudCapabilitySupport::buildConfiguration(const Bundle& bundle)
{
    const QVariantMap& info = bundle.infoDictionary();
    ICloudBuildConfiguration configuration;
    configuration.services = stringArray(valueOf(info, "VeskICloudServices"));
    configuration.containerIdentifier = trimmedText(info, "VeskICloudContainerIdentifier");
    configuration.teamIdentifier = trimmedText(info, "VeskAppleTeamIdentifier");
    const std::optional<QVariant> flag = valueOf(info, "VeskICloudEnabled");
    // Only a real boolean true counts; the text "true" or the number 1 leaves the flag off.
    const bool flagged = flag && flag->typeId() == QMetaType::Bool && flag->toBool();
    // A container identifier or any service enables iCloud even when the flag is absent or false;
    // for example, a services list holding one name alone gives enabled = true.
    configuration.enabled
        = flagged || configuration.containerIdentifier.has_value() || !configuration.services.isEmpty();
    return configuration;
}

bool VeskICloudCapabilitySupport::hasRequiredEntitlements(const QVariantMap& entitlements,
                                                          const ICloudBuildConfiguration& configuration)
{
    // The configured container must appear in at least one of the two entitlement lists; with no
    // container configured, this check is skipped.
    if (configuration.containerIdentifier
        && !stringArray(valueOf(entitlements, containerIdentifiersKey)).contains(*configuration.containerIdentifier)
        && !stringArray(valueOf(entitlements, ubiquityContainerIdentifiersKey))
                .contains(*configuration.containerIdentifier))
        return false;
    const QStringList entitled = stringArray(valueOf(entitlements, servicesKey));
    // Every configured service must be entitled, and an empty services list passes because the
    // loop never runs.
    const std::set<QString> entitledServices(entitled.begin(), entitled.end());
    for (const QString& service : configuration.services) {
        if (!entitledServices.count(service))
            return false;
    }
    return true;
}

bool VeskICloudCapabilitySupport::hasAnyICloudEntitlement(const QVariantMap& entitlements)
{
    // Only the presence of a key counts here, so even an empty or mistyped entitlement value marks
    // the build as signed for iCloud.
    return entitlements.contains(QLatin1String(containerIdentifiersKey))
           || entitlements.contains(QLatin1String(ubiquityContainerIdentifiersKey))
           || entitlements.contains(QLatin1String(servicesKey));
}

std::optional<QString> VeskICloudCapabilitySupport::containerPath(const ICloudBuildConfiguration& configuration,
                                                                  const QVariantMap& entitlements) const
{
    QStringList entitled = stringArray(valueOf(entitlements, containerIdentifiersKey));
    // Both entitlement lists are joined in this order and handed to the provider together with the
    // configured identifier, which may be absent.
    entitled += stringArray(valueOf(entitlements, ubiquityContainerIdentifiersKey));
    return m_provider->containerPath(configuration.containerIdentifier, entitled);
}

std::optional<QString> VeskICloudCapabilitySupport::containerPath(const Bundle& bundle) const
{
    return containerPath(buildConfiguration(bundle), m_readEntitlements(bundle));
}

std::optional<CapabilityStatus> VeskICloudCapabilitySupport::configuredStatus(const Bundle& bundle) const
{
    const ICloudBuildConfiguration configuration = buildConfiguration(bundle);
    const QVariantMap entitlements = m_readEntitlements(bundle);
    // Enabled builds are graded in a fixed order: missing entitlements, then no signed-in
    // identity, then no reachable container. The first failing check decides the state, and
    // passing all three grants.
    if (configuration.enabled) {
        if (!hasRequiredEntitlements(entitlements, configuration))
            return iCloudStatus(CapabilityAuthorizationState::unavailable,
                                QStringLiteral("This copy of Vesk is missing part of its iCloud setup."),
                                QStringLiteral("Rebuild Vesk with the correct Apple signing and iCloud setup."));
        if (!m_provider->hasIdentityToken())
            return iCloudStatus(CapabilityAuthorizationState::notDetermined,
                                QStringLiteral("Sign in to iCloud Drive on this Mac to use iCloud with Vesk."),
                                QStringLiteral("Open System Settings, sign in to iCloud, and turn on iCloud Drive."));
        if (!containerPath(configuration, entitlements))
            return iCloudStatus(
                CapabilityAuthorizationState::restricted,
                QStringLiteral("Vesk is set up for iCloud, but it cannot reach iCloud on this Mac right now."),
                QStringLiteral("Check iCloud Drive on this Mac and try again."));
        return iCloudStatus(CapabilityAuthorizationState::granted, QStringLiteral("Vesk can use iCloud on this Mac."),
                            std::nullopt);
    }
    // A build not configured for iCloud but signed with iCloud keys is reported unavailable,
    // because configuration and signature disagree.
    if (hasAnyICloudEntitlement(entitlements))
        return iCloudStatus(CapabilityAuthorizationState::unavailable,
                            QStringLiteral("This copy of Vesk is not ready to use iCloud yet."),
                            QStringLiteral("Rebuild Vesk with the correct iCloud setup."));
    // No entry at all: the build neither configures nor is signed for iCloud.
    return std::nullopt;
}

} // namespace vesk
