#pragma once

// The runtime's connectors: the catalogue (`bootstrap connectors`) and the detail of one
// (`bootstrap connector-detail <id>`). Accounts and authorisation states accept most fields
// under a snake-case key as well, read only where the camel-case key gives nothing; they
// always write camel case.

#include "VeskShellCore/base/Json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// Identified by `id`, which names the connector on the runtime's command line.
struct PackagedConnectorStatus {
    QString id;
    QString displayName;
    std::optional<QString> description;
    QString binaryName;
    bool managedByVesk = false;
    QString availability;
    bool installed = false;
    bool ready = false;
    std::optional<QString> activeVersion;
    std::optional<QString> latestVersion;
    bool updateAvailable = false;
    std::optional<QString> binaryPath;
    std::optional<QString> installRoot;
    std::optional<QString> authKind;
    QList<QString> authServices;
    bool installable = false;

    VESK_JSON_RECORD(PackagedConnectorStatus, id, displayName, description, binaryName, managedByVesk, availability,
                     installed, ready, activeVersion, latestVersion, updateAvailable, binaryPath, installRoot, authKind,
                     authServices, installable)
};

struct PackagedConnectorCatalogReport {
    QString runtimeMode;
    QList<PackagedConnectorStatus> connectors;

    VESK_JSON_RECORD(PackagedConnectorCatalogReport, runtimeMode, connectors)
};

// Identified by `id`. `createdAt` is the runtime's own text, not a number.
struct PackagedConnectorAccount {
    QString id;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> authorUrn;
    std::optional<QString> client;
    QList<QString> services;
    QList<QString> scopes;
    std::optional<QString> createdAt;
    std::optional<QString> authKind;

    // Written by hand: snake-case alternates are read, and missing lists read as empty.
    static PackagedConnectorAccount fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const
    {
        return std::tie(id, email, displayName, authorUrn, client, services, scopes, createdAt, authKind);
    }
    friend bool operator==(const PackagedConnectorAccount& a, const PackagedConnectorAccount& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

struct PackagedConnectorAuthStatus {
    std::optional<QString> primaryAccountId;
    std::optional<QString> primaryEmail;
    std::optional<QString> primaryDisplayName;
    std::optional<QString> authPreferred;
    bool credentialsPresent = false;
    std::optional<QString> credentialsPath;
    bool serviceAccountConfigured = false;
    std::optional<QString> keyringBackend;
    std::optional<QString> keyringSource;
    QList<PackagedConnectorAccount> accounts;

    // Written by hand: snake-case alternates are read, and missing flags and lists take defaults.
    static PackagedConnectorAuthStatus fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const
    {
        return std::tie(primaryAccountId, primaryEmail, primaryDisplayName, authPreferred, credentialsPresent,
                        credentialsPath, serviceAccountConfigured, keyringBackend, keyringSource, accounts);
    }
    friend bool operator==(const PackagedConnectorAuthStatus& a, const PackagedConnectorAuthStatus& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

struct PackagedConnectorDetailReport {
    QString runtimeMode;
    PackagedConnectorStatus connector;
    QString connectionState;
    QString detail;
    std::optional<PackagedConnectorAuthStatus> authStatus;

    VESK_JSON_RECORD(PackagedConnectorDetailReport, runtimeMode, connector, connectionState, detail, authStatus)
};

} // namespace vesk
