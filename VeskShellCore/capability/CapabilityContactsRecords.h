#pragma once

// Contacts as they cross the capability protocol: the search and save results the
// runtime reads, and the save request the bridge and the broker read from it. What goes
// into each field is the Contacts operations' business; these records only carry it.

#include "VeskShellCore/base/Json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// One labelled phone number or e-mail address.
struct CapabilityContactField {
    QString label{};
    QString value{};

    VESK_JSON_RECORD(CapabilityContactField, label, value)
};

struct CapabilityContactAddress {
    QString label{};
    std::optional<QString> street{};
    std::optional<QString> city{};
    std::optional<QString> state{};
    std::optional<QString> postalCode{};
    std::optional<QString> country{};
    std::optional<QString> countryCode{};
    std::optional<QString> formattedAddress{};

    VESK_JSON_RECORD(CapabilityContactAddress, label, street, city, state, postalCode, country, countryCode,
                     formattedAddress)
};

// Phones and e-mails are always listed, empty when there are none; addresses are absent
// when the contact has none.
struct CapabilityContactEntry {
    QString id{};
    QString name{};
    QList<CapabilityContactField> phones{};
    QList<CapabilityContactField> emails{};
    std::optional<QList<CapabilityContactAddress>> addresses{};
    std::optional<QString> organization{};
    std::optional<QString> jobTitle{};
    std::optional<QString> department{};
    std::optional<QString> note{};

    VESK_JSON_RECORD(CapabilityContactEntry, id, name, phones, emails, addresses, organization, jobTitle, department,
                     note)
};

struct CapabilityContactsSearchResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    QString query{};
    QList<CapabilityContactEntry> contacts{};
    QString detail{};

    VESK_JSON_RECORD(CapabilityContactsSearchResponse, brokerPath, bundlePath, query, contacts, detail)
};

// Without a target a new contact is created. An absent list adds nothing, which is not
// the same value as an empty one.
struct CapabilityContactSaveRequest {
    std::optional<QString> targetId{};
    QString name{};
    std::optional<QList<CapabilityContactField>> phones{};
    std::optional<QList<CapabilityContactField>> emails{};
    std::optional<QList<CapabilityContactAddress>> addresses{};
    std::optional<QString> organization{};
    std::optional<QString> jobTitle{};
    std::optional<QString> department{};
    std::optional<QString> note{};

    VESK_JSON_RECORD(CapabilityContactSaveRequest, targetId, name, phones, emails, addresses, organization, jobTitle,
                     department, note)
};

struct CapabilityContactSaveResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    CapabilityContactEntry contact{};
    QString detail{};

    VESK_JSON_RECORD(CapabilityContactSaveResponse, brokerPath, bundlePath, contact, detail)
};

} // namespace vesk
