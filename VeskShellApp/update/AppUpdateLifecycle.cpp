/*
 * Turns update events into the next lifecycle value by copying the current one and overwriting
 * only the fields the event speaks for, and picks the release the primary update action aims at.
 * Events that name a release or settle an outcome start from a fresh value through rebuilt, so
 * nothing of an earlier attempt shows through. Download and extraction events instead patch stage,
 * progress and canCancel in place, keeping the target and links that UpdateAvailable set.
 */
#include "VeskShellApp/update/AppUpdateLifecycle.h"

#include "VeskShellCore/base/Overloaded.h"

namespace vesk::AppUpdateLifecycleReducer {

namespace {

using Event = AppUpdateLifecycleEvent;

// Raised to 0 unless at least 0 (so NaN becomes 0), then lowered to 1.
double clamp(double value)
{
    if (!(value >= 0.0))
        value = 0.0;
    if (value > 1.0)
        value = 1.0;
    return value;
}

// No expected length, or an expected length of 0, gives an indeterminate indicator rather than a
// division by zero. The divisor is the larger of the two counts, so more bytes than announced read
// as full: 50 of 200 gives 0.25, and 300 of 200 gives 300/300 = 1.
std::optional<double> downloadFraction(quint64 received, std::optional<quint64> expected)
{
    if (!expected || *expected == 0)
        return std::nullopt;
    return clamp(double(received) / double(std::max(received, *expected)));
}

// A stage that names its release and clears everything else.
AppUpdateLifecycle rebuilt(AppUpdateLifecycleStage stage, std::optional<AppUpdateReleaseIdentity> target)
{
    AppUpdateLifecycle next;
    next.stage = stage;
    next.target = std::move(target);
    return next;
}

} // namespace

AppUpdateLifecycle reduce(const AppUpdateLifecycle& lifecycle, const AppUpdateLifecycleEvent& event)
{
    using Stage = AppUpdateLifecycleStage;
    // Starts from a copy so the cases that patch only a few fields keep all the others, such as
    // the target through download and extraction.
    AppUpdateLifecycle next = lifecycle;
    std::visit(Overloaded{
                   [&](const Event::Checking& e) {
                       next = rebuilt(Stage::checking, std::nullopt);
                       next.canCancel = e.canCancel;
                   },
                   [&](const Event::UpdateAvailable& e) {
                       next = rebuilt(Stage::available, e.identity);
                       next.informationURL = e.informationURL;
                       next.releaseNotesURL = e.releaseNotesURL;
                   },
                   [&](const Event::ReleaseNotesAvailable& e) { next.releaseNotesURL = e.url; },
                   [&](const Event::DownloadStarted&) {
                       // Keeps the target and links from UpdateAvailable. Clears progress so the
                       // indicator stays indeterminate until the first DownloadProgress, and
                       // withdraws the retry offer and failure stage of an earlier attempt.
                       next.stage = Stage::downloading;
                       next.progress.reset();
                       next.canCancel = true;
                       next.canRetry = false;
                       next.failureStage.reset();
                   },
                   [&](const Event::DownloadProgress& e) {
                       next.stage = Stage::downloading;
                       next.progress = downloadFraction(e.received, e.expected);
                       next.canCancel = true;
                   },
                   [&](const Event::ExtractionStarted&) {
                       // Cancelling is withdrawn from here on in both extraction cases.
                       next.stage = Stage::preparing;
                       next.progress.reset();
                       next.canCancel = false;
                   },
                   [&](const Event::ExtractionProgress& e) {
                       next.stage = Stage::preparing;
                       next.progress = clamp(e.fraction);
                       next.canCancel = false;
                   },
                   [&](const Event::Preparing& e) { next = rebuilt(Stage::preparing, e.identity); },
                   [&](const Event::StoppingAssistant& e) { next = rebuilt(Stage::stoppingAssistant, e.identity); },
                   [&](const Event::Installing& e) { next = rebuilt(Stage::installing, e.identity); },
                   [&](const Event::StartingAssistant& e) { next = rebuilt(Stage::startingAssistant, e.identity); },
                   [&](const Event::Finishing& e) { next = rebuilt(Stage::finishing, e.identity); },
                   [&](const Event::Completed& e) { next = rebuilt(Stage::complete, e.identity); },
                   [&](const Event::Cancelled& e) {
                       // A cancelled update can always be retried, unlike a failure, where the
                       // event decides.
                       next = rebuilt(Stage::cancelled, e.target);
                       next.canRetry = true;
                   },
                   [&](const Event::Failed& e) {
                       next = rebuilt(Stage::failed, e.target);
                       next.canRetry = e.canRetry;
                       next.failureStage = e.stage;
                       next.failureDetail = e.detail;
                   },
                   [&](const Event::PermissionRequested&) { next = rebuilt(Stage::permission, std::nullopt); },
                   [&](const Event::Reset&) { next = AppUpdateLifecycle::idle; },
               },
               event.value);
    return next;
}

} // namespace vesk::AppUpdateLifecycleReducer

namespace vesk {

// A lifecycle in any other stage, or an available stage without a target, falls through to the
// release check, whose manifest supplies the version, build and channel.
std::optional<AppUpdateReleaseIdentity> appUpdateTargetForPrimaryAction(const AppUpdateLifecycle& lifecycle,
                                                                        const AppReleaseCheckState& releaseState)
{
    if (lifecycle.stage == AppUpdateLifecycleStage::available && lifecycle.target)
        return lifecycle.target;
    if (const auto* available = releaseState.as<AppReleaseCheckState::Available>()) {
        const AppReleaseManifest& manifest = available->update.manifest;
        return AppUpdateReleaseIdentity(manifest.version, manifest.buildVersion, manifest.channel);
    }
    return std::nullopt;
}

} // namespace vesk
