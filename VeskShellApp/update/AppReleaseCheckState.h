#pragma once

#include "VeskShellApp/update/AppReleaseManifest.h"
#include "VeskShellApp/update/AppReleaseMetadata.h"

#include <QString>

#include <optional>
#include <variant>

namespace vesk {

// A newer, verified release, and the running build it was judged against.
struct AvailableAppUpdate {
    AppReleaseManifest manifest;
    AppReleaseMetadata current;

    friend bool operator==(const AvailableAppUpdate&, const AvailableAppUpdate&) = default;
};

// The outcome of a release check. Equal when the case and its payload are equal.
struct AppReleaseCheckState {
    // The running build is as new as the channel's release, or newer.
    struct Current {
        std::optional<AppReleaseManifest> manifest;
        friend bool operator==(const Current&, const Current&) = default;
    };
    struct Available {
        AvailableAppUpdate update;
        friend bool operator==(const Available&, const Available&) = default;
    };
    // No update can be offered; the message is the sentence shown to the user.
    struct Unavailable {
        QString message;
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };
    // The check did not complete; the message is the sentence shown to the user.
    struct Failed {
        QString message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    // No result is held: the starting state.
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Checking {
        friend bool operator==(const Checking&, const Checking&) = default;
    };

    std::variant<Current, Available, Unavailable, Failed, Idle, Checking> value = Idle{};

    static AppReleaseCheckState current(std::optional<AppReleaseManifest> manifest = std::nullopt)
    {
        return {Current{std::move(manifest)}};
    }
    static AppReleaseCheckState available(AvailableAppUpdate update) { return {Available{std::move(update)}}; }
    static AppReleaseCheckState unavailable(QString message) { return {Unavailable{std::move(message)}}; }
    static AppReleaseCheckState failed(QString message) { return {Failed{std::move(message)}}; }
    static AppReleaseCheckState idle() { return {Idle{}}; }
    static AppReleaseCheckState checking() { return {Checking{}}; }

    template <class Case>
    bool is() const
    {
        return std::holds_alternative<Case>(value);
    }
    // The payload when the state is that case, else null.
    template <class Case>
    const Case* as() const
    {
        return std::get_if<Case>(&value);
    }

    // One line for the log: the case and its payload (versions, builds, channel and the
    // sentence; never a location).
    QString description() const;

    friend bool operator==(const AppReleaseCheckState&, const AppReleaseCheckState&) = default;
};

// Whether `latest` is a genuine release of the running build's channel, and whether it is
// newer: `current` (with the manifest), `available`, or `unavailable` with "Vesk couldn't
// verify this update source." when any verification fails. Build numbers decide first; the
// marketing versions count only when the build numbers compare the same. Pure, never fails.
AppReleaseCheckState determineAppReleaseCheckState(const AppReleaseMetadata& current, const AppReleaseManifest& latest);

} // namespace vesk
