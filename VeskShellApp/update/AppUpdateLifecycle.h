/*
 * Declares the update's stages, the failure steps with their raw texts, the lifecycle value and
 * the events that change it. An event is a variant of small case structs, each made by one static
 * factory such as downloadProgress or failed. AppUpdateLifecycleReducer::reduce applies an event
 * to the current lifecycle to give the next one. Every type compares by value through defaulted
 * equality.
 */
#pragma once

// Where the application's own update stands, as one value the window draws. The update
// driver changes it only by passing events through AppUpdateLifecycleReducer::reduce.

#include "VeskShellApp/update/AppReleaseCheckState.h"
#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/runtime/records/AppUpdateActivationRecord.h"

#include <QUrl>

#include <optional>
#include <variant>

namespace vesk {

// Most stages are entered through an event that clears everything but the release. Downloading is
// entered only by download events, which patch the current value, and preparing is entered both
// ways.
enum class AppUpdateLifecycleStage {
    idle,
    permission,
    checking,
    available,
    downloading,
    preparing,
    stoppingAssistant,
    installing,
    startingAssistant,
    finishing,
    complete,
    cancelled,
    failed,
};

// The step that failed. Its raw values are the texts of enumFromRawValue/rawValue.
enum class AppUpdateFailureStage {
    checking,
    downloading,
    preparing,
    installing,
    activation,
};

// Adding a failure stage needs both a new entry and a larger array size, because more initializers
// than the declared size do not compile.
template <>
struct EnumStrings<AppUpdateFailureStage> {
    static constexpr std::string_view typeName = "AppUpdateFailureStage";
    static constexpr std::array<std::pair<AppUpdateFailureStage, std::string_view>, 5> entries{{
        {AppUpdateFailureStage::checking, "checking"},
        {AppUpdateFailureStage::downloading, "downloading"},
        {AppUpdateFailureStage::preparing, "preparing"},
        {AppUpdateFailureStage::installing, "installing"},
        {AppUpdateFailureStage::activation, "activation"},
    }};
};

struct AppUpdateLifecycle {
    AppUpdateLifecycleStage stage = AppUpdateLifecycleStage::idle;
    // The release the stage concerns. Checking and permission clear it, and it is carried from
    // UpdateAvailable through download and extraction.
    std::optional<AppUpdateReleaseIdentity> target;
    // 0.0 to 1.0; absent means no measure (an indeterminate indicator).
    std::optional<double> progress;
    // Checking copies this from its event; it is true while downloading, false while extracting,
    // and false after any event that rebuilds the value.
    bool canCancel = false;
    // True after Cancelled and as the event says after Failed. DownloadStarted and every
    // rebuilding event clear it, and the patching events leave it alone.
    bool canRetry = false;
    // Set only by a failure.
    std::optional<AppUpdateFailureStage> failureStage;
    // UpdateAvailable sets both links, and the events that patch in place keep them;
    // releaseNotesURL may also arrive later on its own.
    std::optional<QUrl> informationURL;
    std::optional<QUrl> releaseNotesURL;
    // The updater's own sentence on what went wrong, when it gave one (set only by a failure).
    std::optional<QString> failureDetail = std::nullopt;

    // Stage idle and nothing else set: where the driver and the view model start.
    static const AppUpdateLifecycle idle;

    friend bool operator==(const AppUpdateLifecycle&, const AppUpdateLifecycle&) = default;
};

// Defined inline so every translation unit shares one object; being value-initialized, it equals a
// default-constructed lifecycle.
inline const AppUpdateLifecycle AppUpdateLifecycle::idle{};

// What the driver reports; each case is applied in every stage.
struct AppUpdateLifecycleEvent {
    // Reduce copies canCancel into the lifecycle as it stands.
    struct Checking {
        bool canCancel = false;
        friend bool operator==(const Checking&, const Checking&) = default;
    };
    struct UpdateAvailable {
        AppUpdateReleaseIdentity identity;
        std::optional<QUrl> informationURL;
        std::optional<QUrl> releaseNotesURL;
        friend bool operator==(const UpdateAvailable&, const UpdateAvailable&) = default;
    };
    struct ReleaseNotesAvailable {
        QUrl url;
        friend bool operator==(const ReleaseNotesAvailable&, const ReleaseNotesAvailable&) = default;
    };
    // received is a running total of bytes and expected is the announced size. Reduce turns them
    // into a fraction, which is absent when expected is absent or 0.
    struct DownloadProgress {
        quint64 received = 0;
        std::optional<quint64> expected;
        friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
    };
    // Reduce clamps this to 0 through 1, reading NaN as 0.
    struct ExtractionProgress {
        double fraction = 0;
        friend bool operator==(const ExtractionProgress&, const ExtractionProgress&) = default;
    };
    // The stages that name their release and clear everything else.
    struct Preparing {
        AppUpdateReleaseIdentity identity;
        friend bool operator==(const Preparing&, const Preparing&) = default;
    };
    struct StoppingAssistant {
        AppUpdateReleaseIdentity identity;
        friend bool operator==(const StoppingAssistant&, const StoppingAssistant&) = default;
    };
    struct Installing {
        AppUpdateReleaseIdentity identity;
        friend bool operator==(const Installing&, const Installing&) = default;
    };
    struct StartingAssistant {
        AppUpdateReleaseIdentity identity;
        friend bool operator==(const StartingAssistant&, const StartingAssistant&) = default;
    };
    struct Finishing {
        AppUpdateReleaseIdentity identity;
        friend bool operator==(const Finishing&, const Finishing&) = default;
    };
    struct Completed {
        AppUpdateReleaseIdentity identity;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    struct Cancelled {
        std::optional<AppUpdateReleaseIdentity> target;
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    // stage defaults to checking, canRetry is copied as it stands, and detail becomes
    // failureDetail.
    struct Failed {
        AppUpdateFailureStage stage = AppUpdateFailureStage::checking;
        std::optional<AppUpdateReleaseIdentity> target;
        bool canRetry = false;
        std::optional<QString> detail = std::nullopt;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    // Returns the lifecycle to AppUpdateLifecycle::idle, dropping every field.
    struct Reset {
        friend bool operator==(const Reset&, const Reset&) = default;
    };
    struct PermissionRequested {
        friend bool operator==(const PermissionRequested&, const PermissionRequested&) = default;
    };
    struct DownloadStarted {
        friend bool operator==(const DownloadStarted&, const DownloadStarted&) = default;
    };
    struct ExtractionStarted {
        friend bool operator==(const ExtractionStarted&, const ExtractionStarted&) = default;
    };

    // One alternative per event. The visitor in reduce has an overload for each, so an alternative
    // added here needs a case there or the visit does not compile.
    std::variant<Checking, UpdateAvailable, ReleaseNotesAvailable, DownloadProgress, ExtractionProgress, Preparing,
                 StoppingAssistant, Installing, StartingAssistant, Finishing, Completed, Cancelled, Failed, Reset,
                 PermissionRequested, DownloadStarted, ExtractionStarted>
        value;

    // The factories only wrap their arguments into the matching case; nothing is checked or
    // clamped until reduce.
    static AppUpdateLifecycleEvent checking(bool canCancel) { return {Checking{canCancel}}; }
    static AppUpdateLifecycleEvent updateAvailable(AppUpdateReleaseIdentity identity,
                                                   std::optional<QUrl> informationURL,
                                                   std::optional<QUrl> releaseNotesURL)
    {
        return {UpdateAvailable{std::move(identity), std::move(informationURL), std::move(releaseNotesURL)}};
    }
    static AppUpdateLifecycleEvent releaseNotesAvailable(QUrl url) { return {ReleaseNotesAvailable{std::move(url)}}; }
    static AppUpdateLifecycleEvent downloadProgress(quint64 received, std::optional<quint64> expected)
    {
        return {DownloadProgress{received, expected}};
    }
    static AppUpdateLifecycleEvent extractionProgress(double fraction) { return {ExtractionProgress{fraction}}; }
    static AppUpdateLifecycleEvent preparing(AppUpdateReleaseIdentity id) { return {Preparing{std::move(id)}}; }
    static AppUpdateLifecycleEvent stoppingAssistant(AppUpdateReleaseIdentity id)
    {
        return {StoppingAssistant{std::move(id)}};
    }
    static AppUpdateLifecycleEvent installing(AppUpdateReleaseIdentity id) { return {Installing{std::move(id)}}; }
    static AppUpdateLifecycleEvent startingAssistant(AppUpdateReleaseIdentity id)
    {
        return {StartingAssistant{std::move(id)}};
    }
    static AppUpdateLifecycleEvent finishing(AppUpdateReleaseIdentity id) { return {Finishing{std::move(id)}}; }
    static AppUpdateLifecycleEvent completed(AppUpdateReleaseIdentity id) { return {Completed{std::move(id)}}; }
    static AppUpdateLifecycleEvent cancelled(std::optional<AppUpdateReleaseIdentity> target)
    {
        return {Cancelled{std::move(target)}};
    }
    // detail defaults to none, so a caller without the updater's own sentence can leave it out.
    static AppUpdateLifecycleEvent failed(AppUpdateFailureStage stage, std::optional<AppUpdateReleaseIdentity> target,
                                          bool canRetry, std::optional<QString> detail = std::nullopt)
    {
        return {Failed{stage, std::move(target), canRetry, std::move(detail)}};
    }
    static AppUpdateLifecycleEvent reset() { return {Reset{}}; }
    static AppUpdateLifecycleEvent permissionRequested() { return {PermissionRequested{}}; }
    static AppUpdateLifecycleEvent downloadStarted() { return {DownloadStarted{}}; }
    static AppUpdateLifecycleEvent extractionStarted() { return {ExtractionStarted{}}; }

    friend bool operator==(const AppUpdateLifecycleEvent&, const AppUpdateLifecycleEvent&) = default;
};

namespace AppUpdateLifecycleReducer {

// The next lifecycle. Never looks at the current stage: every event applies in every stage.
// Pure: no side effect, no failure, no clock.
AppUpdateLifecycle reduce(const AppUpdateLifecycle& lifecycle, const AppUpdateLifecycleEvent& event);

} // namespace AppUpdateLifecycleReducer

// The release the primary update action aims at: the lifecycle's target while it shows an
// available update, else the release of an available release check, else none.
std::optional<AppUpdateReleaseIdentity> appUpdateTargetForPrimaryAction(const AppUpdateLifecycle& lifecycle,
                                                                        const AppReleaseCheckState& releaseState);

} // namespace vesk
