#pragma once

#include "Json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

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

struct CapabilityStatus {
    CapabilityKind kind{};
    CapabilityAuthorizationState state{};
    QString detail;
    std::optional<QString> remediation;
    std::optional<CapabilityKind> sharedAuthorizationWith;

    static CapabilityStatus fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const { return std::tie(kind, state, detail, remediation, sharedAuthorizationWith); }
    friend bool operator==(const CapabilityStatus& a, const CapabilityStatus& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

} // namespace vesk
