#pragma once

#include "VeskShellCore/capability/CapabilityMessagingRecords.h"
#include "VeskShellCore/platform/ScriptRunnerConfiguration.h"
#include "VeskShellCore/system/Bundle.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// Reads Apple Mail for the assistant through AppleScript, run by the script runner. Every
// call is synchronous and blocks its thread until the script has ended. Failures are
// PlatformErrors of the domain "VeskMailOperations": code 1 with the script engine's message,
// or 500 when the runner cannot be started.
class VeskMailOperations {
public:
    explicit VeskMailOperations(ScriptRunnerConfiguration runner = ScriptRunnerConfiguration::fromEnvironment());

    static constexpr const char* errorDomain = "VeskMailOperations";

    // Up to `limit` (clamped to 1...50) inbox messages of the view, in Mail's order.
    CapabilityMailListResponse listMessages(CapabilityMailView view, qint64 limit, const Bundle& bundle) const;

    // Whether a reply to the named message arrived after `sinceAt` (an internet date-time; one
    // that cannot be read means no checkpoint). `limit` is clamped to 1...200.
    CapabilityMailFollowupCheckResponse
    checkFollowup(const std::optional<QString>& sourceId, const std::optional<QString>& messageId,
                  const std::optional<QString>& sender, const std::optional<QString>& subject,
                  const std::optional<QString>& sinceAt, qint64 limit, const Bundle& bundle) const;

    // Succeeds only when Mail answers one event within 8 seconds.
    void probeAccess() const;

    // The message rows the scripts return, ten fields joined by U+001F; rows that do not
    // parse are dropped.
    static QList<CapabilityMailMessage> parseMessageRows(const QStringList& rows);

    // The script texts, exactly as they are run.
    static QString probeScript();
    static QString listScript(CapabilityMailView view, qint64 limit);
    static QString followupScript(const std::optional<QDateTime>& cutoff, qint64 limit, const QString& subjectFilter,
                                  const QString& senderFilter);

    // Trimmed, with each U+001F as a blank.
    static QString clean(const std::optional<QString>& text);
    // A strict internet date-time (fractional seconds optional, "Z" or an offset); absent
    // for anything else, a date alone included.
    static std::optional<QDateTime> parseISODate(const std::optional<QString>& text);
    static QString normalizeSubject(const std::optional<QString>& text);
    static QString normalizeAddress(const std::optional<QString>& text);
    // The statements that set `name` to the same local date and time.
    static QString appleScriptCutoffDate(const QString& name, const std::optional<QDateTime>& date);

private:
    QStringList runAppleScript(const QString& source) const;

    ScriptRunnerConfiguration m_runner;
};

} // namespace vesk
