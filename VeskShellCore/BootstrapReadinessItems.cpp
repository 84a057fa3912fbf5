/*
 * Converts the bootstrap readiness items, namely issues, next actions, directory states, platform
 * tool states and onboarding steps, to and from JSON. Each fromJson reads keys through
 * json::ObjectReader as required or optional, and each toJson writes the same keys back through
 * json::ObjectWriter, so every item keeps its own key names across a round trip. Beyond
 * conversion, only BootstrapIssue derives anything: an identity built from its code and message.
 */
#include "BootstrapReadinessItems.h"

namespace vesk {

QString BootstrapIssue::id() const
{
    // Joins code and message with '|': code "E1" and message "missing" give "E1|missing", so two
    // issues sharing a code but differing in message get different ids.
    return code + QLatin1Char('|') + message;
}

BootstrapIssue BootstrapIssue::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    BootstrapIssue issue;
    issue.code = reader.required<QString>(u"code");
    issue.message = reader.required<QString>(u"message");
    return issue;
}

QJsonObject BootstrapIssue::toJson() const
{
    return json::ObjectWriter().set(QStringLiteral("code"), code).set(QStringLiteral("message"), message).object();
}

BootstrapNextAction BootstrapNextAction::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    BootstrapNextAction action;
    // Every next-action field is required, including the blocking flag and the command text.
    action.code = reader.required<QString>(u"code");
    action.title = reader.required<QString>(u"title");
    action.detail = reader.required<QString>(u"detail");
    action.command = reader.required<QString>(u"command");
    action.blocking = reader.required<bool>(u"blocking");
    return action;
}

QJsonObject BootstrapNextAction::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("code"), code)
        .set(QStringLiteral("title"), title)
        .set(QStringLiteral("detail"), detail)
        .set(QStringLiteral("command"), command)
        .set(QStringLiteral("blocking"), blocking)
        .object();
}

BootstrapDirectoryState BootstrapDirectoryState::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    BootstrapDirectoryState state;
    state.path = reader.required<QString>(u"path");
    state.exists = reader.required<bool>(u"exists");
    return state;
}

QJsonObject BootstrapDirectoryState::toJson() const
{
    return json::ObjectWriter().set(QStringLiteral("path"), path).set(QStringLiteral("exists"), exists).object();
}

BootstrapRequiredPlatformToolState BootstrapRequiredPlatformToolState::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    BootstrapRequiredPlatformToolState tool;
    // Name, version and the three requirement flags are required; browserReady and both paths are
    // optional and are written back as optionals by toJson.
    tool.name = reader.required<QString>(u"name");
    tool.version = reader.required<QString>(u"version");
    tool.required = reader.required<bool>(u"required");
    tool.installed = reader.required<bool>(u"installed");
    tool.browserRequired = reader.required<bool>(u"browserRequired");
    tool.browserReady = reader.optional<bool>(u"browserReady");
    tool.binaryPath = reader.optional<QString>(u"binaryPath");
    tool.browserExecutablePath = reader.optional<QString>(u"browserExecutablePath");
    return tool;
}

QJsonObject BootstrapRequiredPlatformToolState::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("version"), version)
        .set(QStringLiteral("required"), required)
        .set(QStringLiteral("installed"), installed)
        .set(QStringLiteral("browserRequired"), browserRequired)
        .set(QStringLiteral("browserReady"), browserReady)
        .set(QStringLiteral("binaryPath"), binaryPath)
        .set(QStringLiteral("browserExecutablePath"), browserExecutablePath)
        .object();
}

BootstrapOnboardingStep BootstrapOnboardingStep::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    BootstrapOnboardingStep step;
    step.id = reader.required<QString>(u"id");
    step.title = reader.required<QString>(u"title");
    step.ready = reader.required<bool>(u"ready");
    // The issue codes are a required list of strings, read and written whole.
    step.issueCodes = reader.required<QList<QString>>(u"issueCodes");
    return step;
}

QJsonObject BootstrapOnboardingStep::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("title"), title)
        .set(QStringLiteral("ready"), ready)
        .set(QStringLiteral("issueCodes"), issueCodes)
        .object();
}

} // namespace vesk
