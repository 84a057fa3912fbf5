#pragma once

#include "VeskShellCore/base/Json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vesk {

// Declaration order is the order of every listing.
enum class CapabilityKind {
    fullDiskAccess,
    screenRecording,
    systemAudio,
    microphone,
    accessibility,
    calendar,
    reminders,
    contacts,
    messages,
    mail,
    iCloud,
};

template <>
struct EnumStrings<CapabilityKind> {
    static constexpr std::string_view typeName = "CapabilityKind";
    static constexpr std::array<std::pair<CapabilityKind, std::string_view>, 11> entries{{
        {CapabilityKind::fullDiskAccess, "full_disk_access"},
        {CapabilityKind::screenRecording, "screen_recording"},
        {CapabilityKind::systemAudio, "system_audio"},
        {CapabilityKind::microphone, "microphone"},
        {CapabilityKind::accessibility, "accessibility"},
        {CapabilityKind::calendar, "calendar"},
        {CapabilityKind::reminders, "reminders"},
        {CapabilityKind::contacts, "contacts"},
        {CapabilityKind::messages, "messages"},
        {CapabilityKind::mail, "mail"},
        {CapabilityKind::iCloud, "icloud"},
    }};
};

// What the permission checklist and the usage errors show for a kind.
QString title(CapabilityKind kind);
QString shortSummary(CapabilityKind kind);

// The kind's privacy pane in System Settings; absent for a kind that has none (iCloud).
std::optional<QUrl> systemSettingsURL(CapabilityKind kind);

enum class CapabilityAuthorizationState {
    granted,
    notDetermined,
    denied,
    restricted,
    unavailable,
};

template <>
struct EnumStrings<CapabilityAuthorizationState> {
    static constexpr std::string_view typeName = "CapabilityAuthorizationState";
    static constexpr std::array<std::pair<CapabilityAuthorizationState, std::string_view>, 5> entries{{
        {CapabilityAuthorizationState::granted, "granted"},
        {CapabilityAuthorizationState::notDetermined, "not_determined"},
        {CapabilityAuthorizationState::denied, "denied"},
        {CapabilityAuthorizationState::restricted, "restricted"},
        {CapabilityAuthorizationState::unavailable, "unavailable"},
    }};
};

// Only a held permission counts as granted.
bool isGranted(CapabilityAuthorizationState state);

// Whether the application can show a permission prompt for the kind at all.
bool supportsDirectRequest(CapabilityKind kind);

// Whether asking again in `state` can still bring up a prompt: the privacy prompts show
// only once, while screen recording, system audio and Accessibility re-open their
// request until granted.
bool supportsDirectRequest(CapabilityKind kind, CapabilityAuthorizationState state);

struct CapabilityStatus {
    CapabilityKind kind{};
    CapabilityAuthorizationState state{};
    QString detail{};
    std::optional<QString> remediation{};
    std::optional<CapabilityKind> sharedAuthorizationWith{};

    QString id() const { return rawValue(kind); }

    VESK_JSON_RECORD(CapabilityStatus, kind, state, detail, remediation, sharedAuthorizationWith)
};

// The state of every capability, as one program (the application or the broker) sees it.
struct CapabilityStatusReport {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    QList<CapabilityStatus> capabilities{};

    // A report of the kinds from full disk access to Mail in kind order, each from
    // `statusOf`, then the iCloud status only when there is one: a build that has nothing
    // to do with iCloud lists no iCloud entry at all.
    static CapabilityStatusReport build(QString brokerPath, std::optional<QString> bundlePath,
                                        const std::function<CapabilityStatus(CapabilityKind)>& statusOf,
                                        std::optional<CapabilityStatus> iCloudStatus);

    // The same report with `status` in place of the first entry of its kind, or appended
    // when no entry has that kind.
    CapabilityStatusReport overriding(const CapabilityStatus& status) const;

    // The first entry of `kind`; absent when the report does not list it.
    std::optional<CapabilityStatus> status(CapabilityKind kind) const;

    VESK_JSON_RECORD(CapabilityStatusReport, brokerPath, bundlePath, capabilities)
};

// The answer to a permission request or to opening a kind's System Settings pane.
struct CapabilityRequestResponse {
    CapabilityKind requested{};
    CapabilityStatusReport report{};

    VESK_JSON_RECORD(CapabilityRequestResponse, requested, report)
};

} // namespace vesk
