/*
 * Reads and writes the service status the runtime reports for its launch agent. The release
 * identity sits inside the daemon runtime block, and the status also holds a doctor report, an
 * optional attention summary, next actions and issues, each decoded through its own type.
 * LaunchAgentOperationResult wraps one complete status, so decoding a result decodes all of these
 * at once. Each toJson writes the keys its fromJson reads, in the same order.
 */
#include "PackagedServiceStatus.h"

namespace vesk {

// All three keys are optional, so an empty object decodes to an identity with nothing set.
PackagedRuntimeReleaseIdentity PackagedRuntimeReleaseIdentity::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedRuntimeReleaseIdentity identity;
    identity.appVersion = reader.optional<QString>(u"appVersion");
    identity.appBuildVersion = reader.optional<QString>(u"appBuildVersion");
    identity.releaseChannel = reader.optional<QString>(u"releaseChannel");
    return identity;
}

QJsonObject PackagedRuntimeReleaseIdentity::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("appVersion"), appVersion)
        .set(QStringLiteral("appBuildVersion"), appBuildVersion)
        .set(QStringLiteral("releaseChannel"), releaseChannel)
        .object();
}

// The six flags are required and separate from one another: none is derived from another here.
// Only pid and identity may be missing.
PackagedDaemonRuntimeStatus PackagedDaemonRuntimeStatus::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedDaemonRuntimeStatus daemon;
    daemon.statePresent = reader.required<bool>(u"statePresent");
    daemon.fresh = reader.required<bool>(u"fresh");
    daemon.running = reader.required<bool>(u"running");
    daemon.processAlive = reader.required<bool>(u"processAlive");
    daemon.launcherParentMatches = reader.required<bool>(u"launcherParentMatches");
    daemon.identityCurrent = reader.required<bool>(u"identityCurrent");
    // This pid is the daemon block's own; it is read independently of the status's pid, and
    // nothing checks that the two agree.
    daemon.pid = reader.optional<qint64>(u"pid");
    daemon.identity = reader.optional<PackagedRuntimeReleaseIdentity>(u"identity");
    return daemon;
}

QJsonObject PackagedDaemonRuntimeStatus::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("statePresent"), statePresent)
        .set(QStringLiteral("fresh"), fresh)
        .set(QStringLiteral("running"), running)
        .set(QStringLiteral("processAlive"), processAlive)
        .set(QStringLiteral("launcherParentMatches"), launcherParentMatches)
        .set(QStringLiteral("identityCurrent"), identityCurrent)
        .set(QStringLiteral("pid"), pid)
        .set(QStringLiteral("identity"), identity)
        .object();
}

// Required keys fail the decode when missing. The optional ones are launchSpecCurrent, enabled,
// state, pid, lastExitCode, daemonRuntime, runtimeIdentityCurrent and attention.
PackagedServiceStatus PackagedServiceStatus::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedServiceStatus status;
    status.runtimeMode = reader.required<QString>(u"runtimeMode");
    status.ready = reader.required<bool>(u"ready");
    status.label = reader.required<QString>(u"label");
    status.plistPath = reader.required<QString>(u"plistPath");
    status.stdoutPath = reader.required<QString>(u"stdoutPath");
    status.stderrPath = reader.required<QString>(u"stderrPath");
    status.domainTarget = reader.required<QString>(u"domainTarget");
    status.serviceTarget = reader.required<QString>(u"serviceTarget");
    status.installed = reader.required<bool>(u"installed");
    status.plistValid = reader.required<bool>(u"plistValid");
    // Kept as an optional bool, so absent, true and false stay three distinct values rather than
    // absent collapsing to false.
    status.launchSpecCurrent = reader.optional<bool>(u"launchSpecCurrent");
    status.loaded = reader.required<bool>(u"loaded");
    status.enabled = reader.optional<bool>(u"enabled");
    status.running = reader.required<bool>(u"running");
    status.state = reader.optional<QString>(u"state");
    status.pid = reader.optional<qint64>(u"pid");
    // Read as a whole qint64 like pid, so a fractional exit code fails the decode.
    status.lastExitCode = reader.optional<qint64>(u"lastExitCode");
    status.daemonRuntime = reader.optional<PackagedDaemonRuntimeStatus>(u"daemonRuntime");
    status.runtimeIdentityCurrent = reader.optional<bool>(u"runtimeIdentityCurrent");
    // doctor is required, so a status with no doctor report cannot be decoded at all.
    status.doctor = reader.required<PackagedDoctorReport>(u"doctor");
    status.attention = reader.optional<PackagedAttentionStatus>(u"attention");
    // Both lists are required keys, even when the runtime has no actions or issues and sends empty
    // arrays.
    status.nextActions = reader.required<QList<BootstrapNextAction>>(u"nextActions");
    status.issues = reader.required<QList<BootstrapIssue>>(u"issues");
    return status;
}

// Writes the same keys fromJson reads. A key added to one without the other breaks the round trip.
QJsonObject PackagedServiceStatus::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("runtimeMode"), runtimeMode)
        .set(QStringLiteral("ready"), ready)
        .set(QStringLiteral("label"), label)
        .set(QStringLiteral("plistPath"), plistPath)
        .set(QStringLiteral("stdoutPath"), stdoutPath)
        .set(QStringLiteral("stderrPath"), stderrPath)
        .set(QStringLiteral("domainTarget"), domainTarget)
        .set(QStringLiteral("serviceTarget"), serviceTarget)
        .set(QStringLiteral("installed"), installed)
        .set(QStringLiteral("plistValid"), plistValid)
        .set(QStringLiteral("launchSpecCurrent"), launchSpecCurrent)
        .set(QStringLiteral("loaded"), loaded)
        .set(QStringLiteral("enabled"), enabled)
        .set(QStringLiteral("running"), running)
        .set(QStringLiteral("state"), state)
        .set(QStringLiteral("pid"), pid)
        .set(QStringLiteral("lastExitCode"), lastExitCode)
        .set(QStringLiteral("daemonRuntime"), daemonRuntime)
        .set(QStringLiteral("runtimeIdentityCurrent"), runtimeIdentityCurrent)
        .set(QStringLiteral("doctor"), doctor)
        .set(QStringLiteral("attention"), attention)
        .set(QStringLiteral("nextActions"), nextActions)
        .set(QStringLiteral("issues"), issues)
        .object();
}

// status holds a full PackagedServiceStatus, so an operation result decodes only if that status
// meets every required key above.
LaunchAgentOperationResult LaunchAgentOperationResult::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    LaunchAgentOperationResult result;
    result.runtimeMode = reader.required<QString>(u"runtimeMode");
    result.action = reader.required<QString>(u"action");
    result.label = reader.required<QString>(u"label");
    result.plistPath = reader.required<QString>(u"plistPath");
    result.status = reader.required<PackagedServiceStatus>(u"status");
    return result;
}

// The nested status goes out through its own toJson shape, under the key status.
QJsonObject LaunchAgentOperationResult::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("runtimeMode"), runtimeMode)
        .set(QStringLiteral("action"), action)
        .set(QStringLiteral("label"), label)
        .set(QStringLiteral("plistPath"), plistPath)
        .set(QStringLiteral("status"), status)
        .object();
}

} // namespace vesk
