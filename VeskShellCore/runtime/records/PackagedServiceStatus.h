#pragma once

// The runtime's account of the background assistant's service: the reply of
// `bootstrap status` and the `status` of every launch-agent operation. Callers decide from
// its fields and compare whole statuses, so every field, down to the nested readiness
// report and attention summary, takes part in equality, and an absent optional boolean is
// kept apart from false.

#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/runtime/records/BootstrapReadinessItems.h"
#include "VeskShellCore/runtime/records/PackagedAttentionRecords.h"
#include "VeskShellCore/runtime/records/PackagedDoctorReport.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

struct PackagedRuntimeReleaseIdentity {
    std::optional<QString> appVersion;
    std::optional<QString> appBuildVersion;
    std::optional<QString> releaseChannel;

    VESK_JSON_RECORD(PackagedRuntimeReleaseIdentity, appVersion, appBuildVersion, releaseChannel)
};

struct PackagedDaemonRuntimeStatus {
    bool statePresent = false;
    bool fresh = false;
    bool running = false;
    bool processAlive = false;
    bool launcherParentMatches = false;
    bool identityCurrent = false;
    std::optional<qint64> pid;
    std::optional<PackagedRuntimeReleaseIdentity> identity;

    VESK_JSON_RECORD(PackagedDaemonRuntimeStatus, statePresent, fresh, running, processAlive, launcherParentMatches,
                     identityCurrent, pid, identity)
};

struct PackagedServiceStatus {
    QString runtimeMode;
    bool ready = false;
    QString label;
    QString plistPath;
    QString stdoutPath;
    QString stderrPath;
    QString domainTarget;
    QString serviceTarget;
    bool installed = false;
    bool plistValid = false;
    std::optional<bool> launchSpecCurrent;
    bool loaded = false;
    std::optional<bool> enabled;
    bool running = false;
    std::optional<QString> state;
    std::optional<qint64> pid;
    std::optional<qint64> lastExitCode;
    std::optional<PackagedDaemonRuntimeStatus> daemonRuntime;
    std::optional<bool> runtimeIdentityCurrent;
    PackagedDoctorReport doctor;
    std::optional<PackagedAttentionStatus> attention;
    QList<BootstrapNextAction> nextActions;
    QList<BootstrapIssue> issues;

    VESK_JSON_RECORD(PackagedServiceStatus, runtimeMode, ready, label, plistPath, stdoutPath, stderrPath, domainTarget,
                     serviceTarget, installed, plistValid, launchSpecCurrent, loaded, enabled, running, state, pid,
                     lastExitCode, daemonRuntime, runtimeIdentityCurrent, doctor, attention, nextActions, issues)
};

// A launch-agent operation reply less its `ok` flag. Offered for completeness: the runtime
// client reads those replies through its own envelope.
struct LaunchAgentOperationResult {
    QString runtimeMode;
    QString action;
    QString label;
    QString plistPath;
    PackagedServiceStatus status;

    VESK_JSON_RECORD(LaunchAgentOperationResult, runtimeMode, action, label, plistPath, status)
};

} // namespace vesk
