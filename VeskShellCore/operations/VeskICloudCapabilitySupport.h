#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"
#include "VeskShellCore/platform/UbiquityProvider.h"
#include "VeskShellCore/system/Bundle.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// What a build's Info.plist says about iCloud.
struct ICloudBuildConfiguration {
    bool enabled = false;
    std::optional<QString> containerIdentifier{};
    QStringList services{};
    std::optional<QString> teamIdentifier{};

    bool operator==(const ICloudBuildConfiguration&) const = default;
};

// Whether this build is set up for iCloud, signed for it, and whether iCloud is signed in
// and reachable: the iCloud entry of the capability report, or none for a build that has
// nothing to do with iCloud. Reads everything afresh on every call.
class VeskICloudCapabilitySupport {
public:
    static constexpr const char* containerIdentifiersKey = "com.apple.developer.icloud-container-identifiers";
    static constexpr const char* ubiquityContainerIdentifiersKey = "com.apple.developer.ubiquity-container-identifiers";
    static constexpr const char* servicesKey = "com.apple.developer.icloud-services";

    using ReadEntitlements = std::function<QVariantMap(const Bundle&)>;

    explicit VeskICloudCapabilitySupport(std::shared_ptr<const UbiquityProvider> provider
                                         = std::make_shared<UbiquityProvider>(),
                                         ReadEntitlements readEntitlements = defaultEntitlements());

    static ReadEntitlements defaultEntitlements();

    static ICloudBuildConfiguration buildConfiguration(const Bundle& bundle);
    std::optional<CapabilityStatus> configuredStatus(const Bundle& bundle) const;

    // The local folder of the build's container (its configured identifier, else the first
    // entitled one); absent when iCloud cannot give one.
    std::optional<QString> containerPath(const Bundle& bundle) const;
    const UbiquityProvider& provider() const noexcept { return *m_provider; }

    static bool hasRequiredEntitlements(const QVariantMap& entitlements, const ICloudBuildConfiguration& configuration);
    static bool hasAnyICloudEntitlement(const QVariantMap& entitlements);
    // An array of texts, each trimmed, blanks dropped; anything else gives an empty list.
    static QStringList stringArray(const std::optional<QVariant>& value);

private:
    std::optional<QString> containerPath(const ICloudBuildConfiguration& configuration,
                                         const QVariantMap& entitlements) const;

    std::shared_ptr<const UbiquityProvider> m_provider;
    ReadEntitlements m_readEntitlements;
};

} // namespace vesk
