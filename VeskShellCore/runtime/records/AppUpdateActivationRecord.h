#pragma once

// The one piece of state that carries an application update across the relaunch: written
// just before the new release is installed, read again by the relaunched application, and
// deleted once the assistant is back in the state it was in before the update.

#include "VeskShellCore/base/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// Which release: the general name for a release throughout updating.
struct AppUpdateReleaseIdentity {
    QString version;
    QString build;
    QString channel;

    AppUpdateReleaseIdentity() = default;
    // Every identity we build ourselves is trimmed of white space and line breaks at both
    // ends; one read from JSON keeps its strings as they are.
    AppUpdateReleaseIdentity(const QString& version, const QString& build, const QString& channel);

    VESK_JSON_RECORD(AppUpdateReleaseIdentity, version, build, channel)
};

// Where an update stands.
enum class AppUpdateActivationPhase {
    preparingRelaunch,
    assistantStopped,
    glintHandoff,
    recoveringAfterRelaunch,
    activationFailed,
};

template <>
struct EnumStrings<AppUpdateActivationPhase> {
    static constexpr std::string_view typeName = "AppUpdateActivationPhase";
    static constexpr std::array<std::pair<AppUpdateActivationPhase, std::string_view>, 5> entries{{
        {AppUpdateActivationPhase::preparingRelaunch, "preparing_relaunch"},
        {AppUpdateActivationPhase::assistantStopped, "assistant_stopped"},
        {AppUpdateActivationPhase::glintHandoff, "glint_handoff"},
        {AppUpdateActivationPhase::recoveringAfterRelaunch, "recovering_after_relaunch"},
        {AppUpdateActivationPhase::activationFailed, "activation_failed"},
    }};
};

// The source release's channel is not kept: an update never changes channel, so `channel`
// is the target's and serves both identities.
struct AppUpdateActivationRecord {
    qint64 schemaVersion = 0;
    QUuid updateID;
    QString sourceVersion;
    QString sourceBuild;
    QString targetVersion;
    QString targetBuild;
    QString channel;
    bool assistantWasInstalled = false;
    bool assistantWasRunning = false;
    std::optional<qint64> assistantPIDBeforeUpdate;
    AppUpdateActivationPhase phase = AppUpdateActivationPhase::preparingRelaunch;
    QDateTime createdAt;
    QDateTime updatedAt;
    qint64 recoveryAttempts = 0;
    std::optional<QString> lastErrorClass;

    AppUpdateActivationRecord() = default;
    // Strings are stored as given, untrimmed.
    AppUpdateActivationRecord(qint64 schemaVersion, QUuid updateID, const AppUpdateReleaseIdentity& source,
                              const AppUpdateReleaseIdentity& target, bool assistantWasInstalled,
                              bool assistantWasRunning, std::optional<qint64> assistantPIDBeforeUpdate,
                              AppUpdateActivationPhase phase, QDateTime createdAt, QDateTime updatedAt,
                              qint64 recoveryAttempts, std::optional<QString> lastErrorClass);

    AppUpdateReleaseIdentity sourceIdentity() const;
    AppUpdateReleaseIdentity targetIdentity() const;

    // Snake-case keys; the identifier in upper case; dates in UTC to the whole second.
    static constexpr auto jsonMembers()
    {
        using T = AppUpdateActivationRecord;
        return std::tuple{json::member(u"schema_version", &T::schemaVersion),
                          json::member<UuidText>(u"update_id", &T::updateID),
                          json::member(u"source_version", &T::sourceVersion),
                          json::member(u"source_build", &T::sourceBuild),
                          json::member(u"target_version", &T::targetVersion),
                          json::member(u"target_build", &T::targetBuild),
                          json::member(u"channel", &T::channel),
                          json::member(u"assistant_was_installed", &T::assistantWasInstalled),
                          json::member(u"assistant_was_running", &T::assistantWasRunning),
                          json::member(u"assistant_pid_before_update", &T::assistantPIDBeforeUpdate),
                          json::member(u"phase", &T::phase),
                          json::member<DateText>(u"created_at", &T::createdAt),
                          json::member<DateText>(u"updated_at", &T::updatedAt),
                          json::member(u"recovery_attempts", &T::recoveryAttempts),
                          json::member(u"last_error_class", &T::lastErrorClass)};
    }
    VESK_JSON_KEYED_RECORD(AppUpdateActivationRecord)

    // The file form: pretty-printed with sorted keys and plain slashes, one line feed after
    // the closing brace.
    QByteArray encodedFile() const;
    static AppUpdateActivationRecord decodeFile(const QByteArray& bytes);

private:
    // The canonical 36-character form, read in either letter case and written in upper case.
    struct UuidText {
        static QUuid decode(const QJsonValue& value);
        static QJsonValue encode(const QUuid& uuid);
    };

    // An internet date-time with whole seconds, written in UTC.
    struct DateText {
        static QDateTime decode(const QJsonValue& value);
        static QJsonValue encode(const QDateTime& date);
    };
};

} // namespace vesk
