/*
 * Drives Mail by building AppleScript text, running it through the configured script runner as a
 * child process, and turning the printed result into message records. listMessages and
 * checkFollowup clamp their limit, build a script with listScript or followupScript, and pass it
 * to runAppleScript. Each of these scripts starts with handlerText and returns a list of rows, ten
 * fields joined by the unit separator in rowAssembly's order. asStringList reads the top-level
 * items of the source-form output, and parseMessageRows splits them into CapabilityMailMessage
 * values. checkFollowup then filters those in C++ by normalized subject or sender.
 */
#include "VeskShellCore/operations/VeskMailOperations.h"

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"
#include "VeskShellCore/system/ChildProcess.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <array>

namespace vesk {

namespace {

// Field order in a row, fixed by rowAssembly: source id, message id, mailbox, account, sender,
// subject, received date, read, flagged, preview. parseMessageRows skips rows with fewer pieces.
constexpr qsizetype rowFieldCount = 10;
// Caps only the matchedMessages list of a follow-up response. replyFound still reflects every
// match found within the scan limit.
constexpr qsizetype matchedMessageLimit = 10;
// This is the same character the scripts set as fieldSeparator (ASCII character 31). sanitizeText
// strips it from script-side values and clean strips it from C++-side ones, so splitting a row on
// it never cuts a field in two.
const QChar fieldSeparator(0x1F);

// Two handlers that every Mail script starts with: no field of a row may hold the field
// separator or a line break, and previews are cut to a bound.
constexpr const char16_t* handlerText = uR"(on sanitizeText(valueText)
  set valueText to valueText as text
  set previousDelimiters to AppleScript's text item delimiters
  set AppleScript's text item delimiters to (ASCII character 31)
  set textPieces to text items of valueText
  set AppleScript's text item delimiters to " "
  set valueText to textPieces as text
  set AppleScript's text item delimiters to linefeed
  set textPieces to text items of valueText
  set AppleScript's text item delimiters to " "
  set valueText to textPieces as text
  set AppleScript's text item delimiters to return
  set textPieces to text items of valueText
  set AppleScript's text item delimiters to " "
  set valueText to textPieces as text
  set AppleScript's text item delimiters to previousDelimiters
  return valueText
end sanitizeText

on limitedText(valueText, maxCharacters)
  set cleanText to my sanitizeText(valueText)
  if (length of cleanText) > maxCharacters then
    return text 1 thru maxCharacters of cleanText
  end if
  return cleanText
end limitedText

)";

// Reads one property of the message into a variable, keeping the fallback when Mail cannot
// answer for that one message.
QString guardedRead(const QString& indent, const QString& variable, const QString& fallback, const QString& expression)
{
    // Example: an indent of two spaces, isRead, false and the read status expression yield "set
    // isRead to false", then a try block setting it from the read status of candidateMessage. An
    // error inside try leaves false in place and the loop goes on.
    return indent + QStringLiteral("set ") + variable + QStringLiteral(" to ") + fallback + u'\n' + indent
           + QStringLiteral("try\n") + indent + QStringLiteral("  set ") + variable + QStringLiteral(" to ")
           + expression + u'\n' + indent + QStringLiteral("end try\n");
}

QString statusReads(const QString& indent)
{
    // Both flags default to false. In listScript, a message whose status cannot be read therefore
    // passes the unread view and is skipped by the flagged view.
    return guardedRead(indent, QStringLiteral("isRead"), QStringLiteral("false"),
                       QStringLiteral("read status of candidateMessage"))
           + guardedRead(indent, QStringLiteral("isFlagged"), QStringLiteral("false"),
                         QStringLiteral("flagged status of candidateMessage"));
}

QString idReads(const QString& indent)
{
    // The empty-text fallbacks matter downstream. followupScript keys duplicates on messageIdText,
    // then on sourceIdText, and parseMessageRows drops rows whose source id is empty.
    return guardedRead(indent, QStringLiteral("sourceIdText"), QStringLiteral("\"\""),
                       QStringLiteral("id of candidateMessage as text"))
           + guardedRead(indent, QStringLiteral("messageIdText"), QStringLiteral("\"\""),
                         QStringLiteral("message id of candidateMessage as text"));
}

// The rest of the row's fields, then the row itself in field order.
QString rowAssembly(const QString& indent)
{
    // This must be emitted after statusReads, idReads and the fieldSeparator setting, since
    // rowText uses isRead, isFlagged and both id texts. The preview is cut to 600 characters by
    // limitedText, which already sanitizes, so it alone is not wrapped in sanitizeText.
    const QString empty = QStringLiteral("\"\"");
    return guardedRead(indent, QStringLiteral("mailboxText"), empty,
                       QStringLiteral("name of mailbox of candidateMessage as text"))
           + guardedRead(indent, QStringLiteral("accountText"), empty,
                         QStringLiteral("name of account of mailbox of candidateMessage as text"))
           + guardedRead(indent, QStringLiteral("senderText"), empty,
                         QStringLiteral("sender of candidateMessage as text"))
           + guardedRead(indent, QStringLiteral("subjectText"), empty,
                         QStringLiteral("subject of candidateMessage as text"))
           + guardedRead(indent, QStringLiteral("receivedText"), empty,
                         QStringLiteral("date received of candidateMessage as text"))
           + guardedRead(indent, QStringLiteral("previewText"), empty,
                         QStringLiteral("my limitedText(content of candidateMessage as text, 600)"))
           + indent
           + QStringLiteral("set rowText to (my sanitizeText(sourceIdText)) & fieldSeparator & (my "
                            "sanitizeText(messageIdText)) & "
                            "fieldSeparator & (my sanitizeText(mailboxText)) & fieldSeparator & (my "
                            "sanitizeText(accountText)) & "
                            "fieldSeparator & (my sanitizeText(senderText)) & fieldSeparator & (my "
                            "sanitizeText(subjectText)) & "
                            "fieldSeparator & (my sanitizeText(receivedText)) & fieldSeparator & (isRead as "
                            "text) & fieldSeparator "
                            "& (isFlagged as text) & fieldSeparator & previewText\n");
}

// An AppleScript string literal: backslashes doubled first, then quotes escaped.
QString appleScriptString(QString text)
{
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'"', QStringLiteral("\\\""));
    return u'"' + text + u'"';
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Keeps a requested limit within 1 to highest. For example, clamped(0, 50) is 1 and clamped(500,
// 50) is 50.
qint64 clamped(qint64 limit, qint64 highest)
{
    return std::clamp<qint64>(limit, 1, highest);
}

// Errors carry the class's errorDomain. runAppleScript uses code 500 when the runner cannot start,
// and code 1 for timeouts and failed scripts.
PlatformError mailError(const QString& message, qint64 code)
{
    return PlatformError(QString::fromLatin1(VeskMailOperations::errorDomain), code, message);
}

// The runner reports a failed script as "<start>:<end>: execution error: <message> (<number>)"
// (or "syntax error:"); the message alone is what a person can act on.
QString parseAppleScriptError(const QString& errorOutput)
{
    // Example: "12:40: execution error: Mail got an error: Some message. (-1)" yields "Mail got an
    // error: Some message.". The lazy capture leaves the trailing number in parentheses out, and
    // DotMatchesEverything lets a message that spans lines still match. Text that does not fit the
    // pattern is kept whole after trimming.
    static const QRegularExpression engineError(
        QStringLiteral(R"(^\d+:\d+: (?:execution error|syntax error): (.*?)(?: \(-?\d+\))?$)"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::UseUnicodePropertiesOption);
    QString message = text::trimmed(errorOutput);
    if (const QRegularExpressionMatch match = engineError.match(message); match.hasMatch())
        message = text::trimmed(match.captured(1));
    // Blank stderr, or a match whose message is blank, falls back to a fixed text, so the error
    // message is never empty.
    return message.isEmpty() ? QStringLiteral("Apple Mail Automation failed.") : message;
}

// One value of the runner's source-form output ("-s s"): a quoted text, or a bare word or
// number. Nested lists and records have no text of their own.
std::optional<QString> readSourceValue(QStringView text, qsizetype& position)
{
    // Leading spaces are skipped. An absent result means the text ended before any value.
    while (position < text.size() && text[position] == u' ')
        ++position;
    if (position >= text.size())
        return std::nullopt;
    // A quoted text runs to the next quote that is not escaped. A backslash is dropped and the
    // character after it kept, so "a\"b" reads as a"b.
    if (text[position] == u'"') {
        QString value;
        for (++position; position < text.size() && text[position] != u'"'; ++position) {
            if (text[position] == u'\\' && position + 1 < text.size())
                ++position;
            value += text[position];
        }
        // Steps over the closing quote. If the text ended without one, position goes past the end,
        // where the callers' bounds checks stop.
        ++position;
        return value;
    }
    // A nested list or record is skipped by counting braces outside quoted text, so braces inside
    // strings do not end it early. Position ends just after the matching brace and no value is
    // returned.
    if (text[position] == u'{') {
        int depth = 0;
        bool quoted = false;
        for (; position < text.size(); ++position) {
            const QChar c = text[position];
            if (quoted) {
                if (c == u'\\')
                    ++position;
                else if (c == u'"')
                    quoted = false;
            } else if (c == u'"') {
                quoted = true;
            } else if (c == u'{') {
                ++depth;
            } else if (c == u'}' && --depth == 0) {
                ++position;
                break;
            }
        }
        return std::nullopt;
    }
    // A bare word or number runs up to the next comma or closing brace and is trimmed. In {true,
    // 3} the items read as true and 3.
    const qsizetype start = position;
    while (position < text.size() && text[position] != u',' && text[position] != u'}')
        ++position;
    return text::trimmed(text.mid(start, position - start));
}

// The script's result as a list of texts: a list gives the text of each item that has one,
// anything else is a list of its own text when that is not empty.
QStringList asStringList(const QString& output)
{
    // Example: {"a", "", "b"} gives a, an empty item and b, since list items keep empty texts. A
    // lone "ok" gives one item, but a lone empty text or empty output gives an empty list.
    const QString text = text::trimmed(output);
    QStringList items;
    qsizetype position = 0;
    if (!text.startsWith(u'{')) {
        if (const std::optional<QString> value = readSourceValue(text, position); value && !value->isEmpty())
            items.append(*value);
        return items;
    }
    // Starts past the opening brace. Each turn reads one value, then skips spaces and at most one
    // comma.
    position = 1;
    while (position < text.size() && text[position] != u'}') {
        if (const std::optional<QString> value = readSourceValue(text, position))
            items.append(*value);
        while (position < text.size() && text[position] == u' ')
            ++position;
        if (position < text.size() && text[position] == u',')
            ++position;
    }
    return items;
}

// Turns anything that cleans to empty into an absent value, so blank script fields and blank
// request inputs both come out as missing.
std::optional<QString> cleanedOrAbsent(const std::optional<QString>& text)
{
    QString value = VeskMailOperations::clean(text);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

VeskMailOperations::VeskMailOperations(ScriptRunnerConfiguration runner) : m_runner(std::move(runner)) {}

// Trims and turns every unit separator into a space. Absent input gives an empty string.
QString VeskMailOperations::clean(const std::optional<QString>& text)
{
    QString cleaned = text::trimmed(text.value_or(QString()));
    cleaned.replace(fieldSeparator, u' ');
    return cleaned;
}

// "-s s" asks the runner for source-form output, the format asStringList parses, and "-e" passes
// the whole script as one argument. The configured time limit applies to the child process, apart
// from the "with timeout" blocks inside the scripts.
QStringList VeskMailOperations::runAppleScript(const QString& source) const
{
    ChildProcessSpec spec;
    spec.program = m_runner.runnerPath;
    spec.arguments = {QStringLiteral("-s"), QStringLiteral("s"), QStringLiteral("-e"), source};
    spec.environment = QProcessEnvironment::systemEnvironment();
    spec.timeLimit = m_runner.timeLimit;
    ChildProcessOutcome outcome;
    try {
        outcome = runChildProcess(spec);
    } catch (const ProcessLaunchError&) {
        throw mailError(QStringLiteral("Unable to create Apple Mail script."), 500);
    }
    if (outcome.timedOut)
        throw mailError(QStringLiteral("Apple Mail Automation timed out."), 1);
    // A nonzero exit counts as a script error. Its stderr is decoded as UTF-8, with undecodable
    // text counted as empty, and reduced by parseAppleScriptError.
    if (outcome.exitStatus != 0)
        throw mailError(parseAppleScriptError(text::decodeUtf8(outcome.standardError).value_or(QString())), 1);
    return asStringList(text::decodeUtf8(outcome.standardOutput).value_or(QString()));
}

// Asks Mail for the inbox message count inside an 8-second AppleScript timeout and throws the
// count away. Success is judged only by runAppleScript not throwing.
QString VeskMailOperations::probeScript()
{
    return QStringLiteral("with timeout of 8 seconds\n"
                          "  tell application \"Mail\"\n"
                          "    set _veskMailInboxCount to count of messages of inbox\n"
                          "  end tell\n"
                          "end timeout\n"
                          "return \"ok\"");
}

void VeskMailOperations::probeAccess() const
{
    runAppleScript(probeScript());
}

// Walks the inbox only and stops once collectedRows reaches the limit. Status is read for every
// candidate, but ids and row fields only for messages that pass the view test. "unread" skips read
// messages, "flagged" skips unflagged ones, and any other view skips nothing.
QString VeskMailOperations::listScript(CapabilityMailView view, qint64 limit)
{
    const QString loop = QStringLiteral("      ");
    const QString row = QStringLiteral("        ");
    return QString::fromUtf16(handlerText) + QStringLiteral("set targetView to \"") + rawValue(view)
           + QStringLiteral("\"\nset limitValue to ") + QString::number(limit)
           + QStringLiteral("\nset fieldSeparator to ASCII character 31\n"
                            "set collectedRows to {}\n"
                            "with timeout of 12 seconds\n"
                            "  tell application \"Mail\"\n"
                            "    set candidateMessages to messages of inbox\n"
                            "    repeat with candidateMessage in candidateMessages\n"
                            "      if (count of collectedRows) >= limitValue then exit repeat\n")
           + statusReads(loop)
           + QStringLiteral("      set skipMessage to false\n"
                            "      if targetView is \"unread\" and isRead then set skipMessage to true\n"
                            "      if targetView is \"flagged\" and not isFlagged then set skipMessage to true\n"
                            "      if not skipMessage then\n")
           + idReads(row) + rowAssembly(row)
           + QStringLiteral("        set end of collectedRows to rowText\n"
                            "      end if\n"
                            "    end repeat\n"
                            "  end tell\n"
                            "end timeout\n"
                            "return collectedRows");
}

CapabilityMailListResponse VeskMailOperations::listMessages(CapabilityMailView view, qint64 limit,
                                                            const Bundle& bundle) const
{
    // Listing is bounded to 1 to 50. The bounded value, not the request, goes into the script and
    // the response.
    const qint64 boundedLimit = clamped(limit, 50);
    // The script counts every row it builds, so rows that parseMessageRows drops leave fewer
    // messages than the limit.
    QList<CapabilityMailMessage> messages = parseMessageRows(runAppleScript(listScript(view, boundedLimit)));
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    QString detail = messages.isEmpty() ? QStringLiteral("No Apple Mail messages matched that view.")
                                        : QStringLiteral("Listed Apple Mail messages.");
    return {head.brokerPath, head.bundlePath, view, std::move(messages), boundedLimit, std::move(detail)};
}

QList<CapabilityMailMessage> VeskMailOperations::parseMessageRows(const QStringList& rows)
{
    QList<CapabilityMailMessage> messages;
    for (const QString& row : rows) {
        // KeepEmptyParts keeps each field at its position even when it is empty. Pieces past the
        // tenth are ignored.
        const QStringList pieces = row.split(fieldSeparator, Qt::KeepEmptyParts);
        if (pieces.size() < rowFieldCount)
            continue;
        CapabilityMailMessage message;
        message.sourceId = clean(pieces[0]);
        // The source id is the only required field, and a row without one is dropped.
        if (message.sourceId.isEmpty())
            continue;
        const auto optionalField = [&pieces](qsizetype index) { return cleanedOrAbsent(pieces[index]); };
        message.messageId = optionalField(1);
        message.mailbox = optionalField(2);
        message.account = optionalField(3);
        message.sender = optionalField(4);
        message.subject = optionalField(5);
        message.receivedAt = optionalField(6);
        // Read and flagged are true only for the text "true" in any case. Anything else, an empty
        // field included, is false.
        message.read = clean(pieces[7]).toLower() == QStringLiteral("true");
        message.flagged = clean(pieces[8]).toLower() == QStringLiteral("true");
        message.preview = optionalField(9);
        messages.append(std::move(message));
    }
    return messages;
}

std::optional<QDateTime> VeskMailOperations::parseISODate(const std::optional<QString>& text)
{
    // Accepts only YYYY-MM-DDTHH:MM:SS with an optional fraction and a Z or ±HH:MM offset.
    // Anything else, including an empty text or a lowercase t, gives absent.
    static const QRegularExpression internetDateTime(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const QString cleaned = clean(text);
    const QRegularExpressionMatch match = internetDateTime.match(cleaned);
    if (cleaned.isEmpty() || !match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int milliseconds = 0;
    // Only the first three fraction digits count, padded on the right: .5 gives 500 ms and .123456
    // gives 123.
    if (match.hasCaptured(7))
        milliseconds = int(match.captured(7).left(3).leftJustified(3, u'0').toInt());
    const QTime time(number(4), number(5), number(6), milliseconds);
    // QDate and QTime reject values such as month 13 or second 60. The offset hour and minute get
    // their own bounds because nothing else checks them. With Z those groups are empty and read as
    // 0.
    if (!date.isValid() || !time.isValid() || number(10) > 23 || number(11) > 59)
        return std::nullopt;
    int offsetSeconds = 0;
    if (!match.hasCaptured(8))
        offsetSeconds = (match.captured(9) == QStringLiteral("-") ? -1 : 1) * (number(10) * 3600 + number(11) * 60);
    const QDateTime parsed(date, time, QTimeZone(offsetSeconds));
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

QString VeskMailOperations::normalizeSubject(const std::optional<QString>& text)
{
    static constexpr std::array<const char16_t*, 5> prefixes{u"re:", u"fw:", u"fwd:", u"aw:", u"sv:"};
    static const QRegularExpression whitespaceRun(QStringLiteral(R"(\s+)"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
    QString subject = clean(text).toLower();
    // Restarts the prefix scan after each removal and stops when a full pass removes nothing.
    // Example: "Re: FWD:  Budget   plan" is lowercased, loses re: and then fwd: with trimming each
    // time, and collapses to "budget plan".
    for (bool removed = true; removed;) {
        removed = false;
        for (const char16_t* prefix : prefixes) {
            const QString start = QString::fromUtf16(prefix);
            if (subject.startsWith(start)) {
                subject = text::trimmed(QStringView(subject).mid(start.size()));
                removed = true;
                break;
            }
        }
    }
    subject.replace(whitespaceRun, QStringLiteral(" "));
    return subject;
}

QString VeskMailOperations::normalizeAddress(const std::optional<QString>& text)
{
    const QString address = clean(text).toLower();
    // Uses the last < and the last >, so a display name followed by an address in angle brackets
    // reduces to the trimmed bracketed part. Without a well-ordered pair, the whole lowercased
    // text is the key.
    const qsizetype open = address.lastIndexOf(u'<');
    const qsizetype close = address.lastIndexOf(u'>');
    if (open >= 0 && close > open)
        return text::trimmed(QStringView(address).mid(open + 1, close - open - 1));
    return address;
}

QString VeskMailOperations::appleScriptCutoffDate(const QString& name, const std::optional<QDateTime>& date)
{
    // Without a date the variable holds the current date, and followupScript's hasCutoff false
    // keeps it from being compared.
    QStringList lines{QStringLiteral("set ") + name + QStringLiteral(" to current date")};
    if (date) {
        // AppleScript dates carry no zone, so the cutoff is written in local time and its
        // milliseconds are dropped. Example: a local 14:05:09 sets the time to 14*3600+5*60+9 =
        // 50709.
        const QDateTime local = date->toLocalTime();
        const QTime time = local.time();
        const int secondsSinceMidnight = time.hour() * 3600 + time.minute() * 60 + time.second();
        // Setting the year or month first on the 29th to 31st would let AppleScript roll an
        // impossible date into the next month; the first of the month exists in every month.
        lines << QStringLiteral("set day of ") + name + QStringLiteral(" to 1")
              << QStringLiteral("set year of ") + name + QStringLiteral(" to ") + QString::number(local.date().year())
              << QStringLiteral("set month of ") + name + QStringLiteral(" to ") + QString::number(local.date().month())
              << QStringLiteral("set day of ") + name + QStringLiteral(" to ") + QString::number(local.date().day())
              << QStringLiteral("set time of ") + name + QStringLiteral(" to ") + QString::number(secondsSinceMidnight);
    }
    return lines.join(u'\n');
}

// A subject key searches every mailbox of every account by subject and leaves the sender filter
// unused. A sender key alone searches by sender, and with neither only the inbox is read. A
// mailbox whose query errors is skipped by the try. The script's contains test is only a first
// cut, and checkFollowup compares normalized keys afterward.
QString VeskMailOperations::followupScript(const std::optional<QDateTime>& cutoff, qint64 limit,
                                           const QString& subjectFilter, const QString& senderFilter)
{
    const QString subject = clean(subjectFilter);
    const QString sender = clean(senderFilter);
    const QString candidate = QStringLiteral("        ");
    // Messages received at or before the cutoff, or whose date cannot be read, are skipped.
    // Duplicates are keyed on the message id, or on the source id when that is empty. A
    // duplicate's row is built but not collected, so it does not count toward the limit, and
    // messages with both ids empty are never treated as duplicates.
    return QString::fromUtf16(handlerText) + appleScriptCutoffDate(QStringLiteral("cutoffDate"), cutoff)
           + QStringLiteral("\nset hasCutoff to ") + boolText(cutoff.has_value())
           + QStringLiteral("\nset limitValue to ") + QString::number(limit) + QStringLiteral("\nset subjectFilter to ")
           + appleScriptString(subject) + QStringLiteral("\nset senderFilter to ") + appleScriptString(sender)
           + QStringLiteral("\nset hasSubjectFilter to ") + boolText(!subject.isEmpty())
           + QStringLiteral("\nset hasSenderFilter to ") + boolText(!sender.isEmpty())
           + QStringLiteral("\nset fieldSeparator to ASCII character 31\n"
                            "set collectedRows to {}\n"
                            "set seenMessageKeys to {}\n"
                            "with timeout of 12 seconds\n"
                            "  tell application \"Mail\"\n"
                            "    if hasSubjectFilter or hasSenderFilter then\n"
                            "      set candidateMessages to {}\n"
                            "      repeat with mailAccount in every account\n"
                            "        repeat with accountMailbox in every mailbox of mailAccount\n"
                            "          try\n"
                            "            if hasSubjectFilter then\n"
                            "              set candidateMessages to candidateMessages & (every "
                            "message of accountMailbox whose "
                            "subject contains subjectFilter)\n"
                            "            else\n"
                            "              set candidateMessages to candidateMessages & (every "
                            "message of accountMailbox whose "
                            "sender contains senderFilter)\n"
                            "            end if\n"
                            "          end try\n"
                            "        end repeat\n"
                            "      end repeat\n"
                            "    else\n"
                            "      set candidateMessages to messages of inbox\n"
                            "    end if\n"
                            "    repeat with candidateMessage in candidateMessages\n"
                            "      if (count of collectedRows) >= limitValue "
                            "then exit repeat\n"
                            "      set isCandidate to true\n"
                            "      if hasCutoff then\n"
                            "        try\n"
                            "          if (date received of candidateMessage) "
                            "<= cutoffDate then set isCandidate to false\n"
                            "        on error\n"
                            "          set isCandidate to false\n"
                            "        end try\n"
                            "      end if\n"
                            "      if isCandidate then\n")
           + statusReads(candidate) + idReads(candidate)
           + QStringLiteral("        set messageKey to messageIdText\n"
                            "        if messageKey is \"\" then set messageKey to sourceIdText\n"
                            "        set isDuplicate to false\n"
                            "        if messageKey is not \"\" then\n"
                            "          if seenMessageKeys contains {messageKey} then\n"
                            "            set isDuplicate to true\n"
                            "          else\n"
                            "            set end of seenMessageKeys to messageKey\n"
                            "          end if\n"
                            "        end if\n")
           + rowAssembly(candidate)
           + QStringLiteral("        if not isDuplicate then set end of collectedRows to rowText\n"
                            "      end if\n"
                            "    end repeat\n"
                            "  end tell\n"
                            "end timeout\n"
                            "return collectedRows");
}

CapabilityMailFollowupCheckResponse
VeskMailOperations::checkFollowup(const std::optional<QString>& sourceId, const std::optional<QString>& messageId,
                                  const std::optional<QString>& sender, const std::optional<QString>& subject,
                                  const std::optional<QString>& sinceAt, qint64 limit, const Bundle& bundle) const
{
    // Follow-up scans allow 1 to 200 messages. A sinceAt that parseISODate rejects means no cutoff
    // at all, while the response still echoes the raw sinceAt.
    const qint64 boundedLimit = clamped(limit, 200);
    const std::optional<QDateTime> checkpoint = parseISODate(sinceAt);
    const QString subjectKey = normalizeSubject(subject);
    const QString senderKey = normalizeAddress(sender);
    const QList<CapabilityMailMessage> messages
        = parseMessageRows(runAppleScript(followupScript(checkpoint, boundedLimit, subjectKey, senderKey)));

    // The original message is left out of the matches when its source id is equal, or when both
    // sides have the same message id.
    const std::optional<QString> ownSourceId = cleanedOrAbsent(sourceId);
    const std::optional<QString> ownMessageId = cleanedOrAbsent(messageId);
    QList<CapabilityMailMessage> matches;
    for (const CapabilityMailMessage& message : messages) {
        if (ownSourceId && *ownSourceId == message.sourceId)
            continue;
        if (ownMessageId && message.messageId && *ownMessageId == *message.messageId)
            continue;
        bool matched = false;
        // A subject key wins over a sender key. With neither key, nothing matches and replyFound
        // stays false, although the inbox was scanned.
        if (!subjectKey.isEmpty()) {
            matched = normalizeSubject(message.subject) == subjectKey;
        } else if (!senderKey.isEmpty()) {
            const QString address = normalizeAddress(message.sender);
            // The empty-address guard is needed because any key contains the empty string.
            // Matching is by substring in either direction, so a key that holds only part of an
            // address matches every address containing it.
            matched = !address.isEmpty() && (address.contains(senderKey) || senderKey.contains(address));
        }
        if (matched)
            matches.append(message);
    }

    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    CapabilityMailFollowupCheckResponse response;
    response.brokerPath = head.brokerPath;
    response.bundlePath = head.bundlePath;
    response.replyFound = !matches.isEmpty();
    response.checkedSinceAt = sinceAt;
    response.sourceId = ownSourceId;
    response.messageId = ownMessageId;
    response.sender = cleanedOrAbsent(sender);
    response.subject = cleanedOrAbsent(subject);
    // Keeps the first ten matches in script order; replyFound was set from all of them.
    response.matchedMessages = matches.mid(0, matchedMessageLimit);
    response.limit = boundedLimit;
    response.detail = response.replyFound
                          ? QStringLiteral("Found a matching Apple Mail reply after the follow-up checkpoint.")
                          : QStringLiteral("No matching Apple Mail reply was found after the follow-up checkpoint.");
    return response;
}

} // namespace vesk
