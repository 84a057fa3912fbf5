/*
 * Judges a fetched release manifest against the running build and describes the resulting state
 * for the log. isGenuine checks the schema, the channel, the installed manifest location and the
 * manifest's payload against ReleaseChannelPolicy. Only a manifest that passes these checks is
 * compared by build and version. description visits whichever case the state holds and formats it.
 */
#include "VeskShellApp/update/AppReleaseCheckState.h"

#include "VeskShellApp/update/ReleaseVersionOrder.h"
#include "VeskShellCore/base/Overloaded.h"
#include "VeskShellCore/update/ReleaseChannelPolicy.h"

namespace vesk {

namespace {

QString describeRelease(const AppReleaseManifest& manifest)
{
    return QStringLiteral("version=%1 build=%2 channel=%3")
        .arg(manifest.version, manifest.buildVersion, manifest.channel);
}

// The artifact's URL text when the artifact is present, or none, for the payload check.
std::optional<QString> artifactURL(const std::optional<AppReleaseManifest::Artifact>& artifact)
{
    if (!artifact)
        return std::nullopt;
    return artifact->url;
}

bool isGenuine(const AppReleaseMetadata& current, const AppReleaseManifest& latest)
{
    // Only schema version 1 is accepted.
    if (latest.schemaVersion != 1)
        return false;
    if (!ReleaseChannelPolicy::manifestMatchesInstalledChannel(current.channel, latest.channel))
        return false;
    // The texts, not QUrls: QUrl would lower-case the host and re-encode the path.
    if (!current.manifestURL || current.manifestURLText != ReleaseChannelPolicy::manifestLocation(current.channel))
        return false;
    // Last, the manifest's version and locations must fit what the policy allows for the installed
    // channel and the manifest's own channel.
    return ReleaseChannelPolicy::manifestPayloadMatchesInstalledChannel(
        current.channel, latest.channel, latest.version, latest.appcastURL, latest.releaseNotesURL,
        artifactURL(latest.artifacts.dmg), artifactURL(latest.artifacts.zip));
}

} // namespace

QString AppReleaseCheckState::description() const
{
    // Overloaded gathers one lambda for each of the six cases into a single visitor, so the visit
    // covers every alternative.
    return std::visit(Overloaded{
                          [](const Current& state) {
                              return state.manifest
                                         ? QStringLiteral("current(%1)").arg(describeRelease(*state.manifest))
                                         : QStringLiteral("current(no manifest)");
                          },
                          [](const Available& state) {
                              return QStringLiteral("available(%1 running=%2 runningBuild=%3)")
                                  .arg(describeRelease(state.update.manifest), state.update.current.shortVersion,
                                       state.update.current.buildVersion);
                          },
                          [](const Unavailable& state) { return QStringLiteral("unavailable(%1)").arg(state.message); },
                          [](const Failed& state) { return QStringLiteral("failed(%1)").arg(state.message); },
                          [](const Idle&) { return QStringLiteral("idle"); },
                          [](const Checking&) { return QStringLiteral("checking"); },
                      },
                      value);
}

AppReleaseCheckState determineAppReleaseCheckState(const AppReleaseMetadata& current, const AppReleaseManifest& latest)
{
    // Verification comes before any comparison, so an unverified manifest is never reported as
    // newer or as current.
    if (!isGenuine(current, latest))
        return AppReleaseCheckState::unavailable(QStringLiteral("Vesk couldn't verify this update source."));
    // With builds that compare unequal, the versions are never consulted. With equal builds, a
    // manifest whose version ranks above the running short version still counts as available.
    std::weak_ordering order = compareReleaseVersions(latest.buildVersion, current.buildVersion);
    if (order == 0)
        order = compareReleaseVersions(latest.version, current.shortVersion);
    if (order > 0)
        return AppReleaseCheckState::available({latest, current});
    // An equal or older release both land here, carrying the manifest for the caller.
    return AppReleaseCheckState::current(latest);
}

} // namespace vesk
