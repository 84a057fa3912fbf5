#pragma once

// The small items with which the runtime says what is ready and what is not. They arrive
// only inside the readiness report and the service status, and a bad item fails the whole
// reply that holds it: nothing is defaulted or skipped here.

#include "Json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

struct BootstrapIssue {
    QString code;
    QString message;

    // Code and message joined by one bar, so issues sharing a code stay apart.
    QString id() const;

    static BootstrapIssue fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const { return std::tie(code, message); }
    friend bool operator==(const BootstrapIssue& a, const BootstrapIssue& b) { return equivalent(a.fields(), b.fields()); }
};

struct BootstrapNextAction {
    QString code;
    QString title;
    QString detail;
    QString command;
    bool blocking = false;

    QString id() const { return code; }

    static BootstrapNextAction fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const { return std::tie(code, title, detail, command, blocking); }
    friend bool operator==(const BootstrapNextAction& a, const BootstrapNextAction& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

struct BootstrapDirectoryState {
    QString path;
    bool exists = false;

    static BootstrapDirectoryState fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const { return std::tie(path, exists); }
    friend bool operator==(const BootstrapDirectoryState& a, const BootstrapDirectoryState& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

struct BootstrapRequiredPlatformToolState {
    QString name;
    QString version;
    bool required = false;
    bool installed = false;
    bool browserRequired = false;
    std::optional<bool> browserReady;
    std::optional<QString> binaryPath;
    std::optional<QString> browserExecutablePath;

    QString id() const { return name; }

    static BootstrapRequiredPlatformToolState fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const
    {
        return std::tie(name, version, required, installed, browserRequired, browserReady, binaryPath,
                        browserExecutablePath);
    }
    friend bool operator==(const BootstrapRequiredPlatformToolState& a, const BootstrapRequiredPlatformToolState& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

// Its identity is its own `id` field.
struct BootstrapOnboardingStep {
    QString id;
    QString title;
    bool ready = false;
    QList<QString> issueCodes;

    static BootstrapOnboardingStep fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const { return std::tie(id, title, ready, issueCodes); }
    friend bool operator==(const BootstrapOnboardingStep& a, const BootstrapOnboardingStep& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

} // namespace vesk
