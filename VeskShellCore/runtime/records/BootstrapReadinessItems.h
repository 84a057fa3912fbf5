#pragma once

// The small items with which the runtime says what is ready and what is not. They arrive
// only inside the readiness report and the service status, and a bad item fails the whole
// reply that holds it: nothing is defaulted or skipped here.

#include "VeskShellCore/base/Json.h"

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

    VESK_JSON_RECORD(BootstrapIssue, code, message)
};

struct BootstrapNextAction {
    QString code;
    QString title;
    QString detail;
    QString command;
    bool blocking = false;

    QString id() const { return code; }

    VESK_JSON_RECORD(BootstrapNextAction, code, title, detail, command, blocking)
};

struct BootstrapDirectoryState {
    QString path;
    bool exists = false;

    VESK_JSON_RECORD(BootstrapDirectoryState, path, exists)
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

    VESK_JSON_RECORD(BootstrapRequiredPlatformToolState, name, version, required, installed, browserRequired,
                     browserReady, binaryPath, browserExecutablePath)
};

// Its identity is its own `id` field.
struct BootstrapOnboardingStep {
    QString id;
    QString title;
    bool ready = false;
    QList<QString> issueCodes;

    VESK_JSON_RECORD(BootstrapOnboardingStep, id, title, ready, issueCodes)
};

} // namespace vesk
