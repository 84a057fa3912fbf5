#include "VeskShellCore/operations/VeskMessagesOperations.h"

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"
#include "VeskShellCore/system/ChildProcess.h"

#include <algorithm>

namespace vesk {

namespace {

PlatformError messagesError(const QString& message, qint64 code)
{
    return PlatformError(QString::fromLatin1(VeskMessagesOperations::errorDomain), code, message);
}

QString parseAppleScriptError(const QString& text)
{
    const QString message = text::trimmed(text);
    return message.isEmpty() ? QStringLiteral("Messages AppleScript failed.") : message;
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

} // namespace

VeskMessagesOperations::VeskMessagesOperations(ScriptRunnerConfiguration runner) : m_runner(std::move(runner)) {}

QString VeskMessagesOperations::recentChatsScript()
{
    return QStringLiteral("on run argv\n"
                          "  set limitValue to item 1 of argv as integer\n"
                          "  tell application \"Messages\"\n"
                          "    set theChats to every chat\n"
                          "    set chatCount to count of theChats\n"
                          "    set output to \"\"\n"
                          "    repeat with i from 1 to chatCount\n"
                          "      if i > limitValue then exit repeat\n"
                          "      set c to item i of theChats\n"
                          "      set output to output & (id of c as string) & linefeed\n"
                          "    end repeat\n"
                          "    return output\n"
                          "  end tell\n"
                          "end run");
}

QString VeskMessagesOperations::sendScript()
{
    return QStringLiteral("on run argv\n"
                          "  set targetPhone to item 1 of argv\n"
                          "  set messageText to item 2 of argv\n"
                          "  tell application \"Messages\"\n"
                          "    set theBuddy to buddy targetPhone\n"
                          "    send messageText to theBuddy\n"
                          "  end tell\n"
                          "end run");
}

QString VeskMessagesOperations::runAppleScript(const QString& script, const QStringList& arguments) const
{
    ChildProcessSpec spec;
    spec.program = m_runner.runnerPath;
    spec.arguments = {QStringLiteral("-e"), script};
    if (!arguments.isEmpty())
        spec.arguments << QStringLiteral("--") << arguments;
    spec.environment = QProcessEnvironment::systemEnvironment();
    spec.timeLimit = m_runner.timeLimit;
    const ChildProcessOutcome outcome = runChildProcess(spec);
    if (outcome.timedOut)
        throw messagesError(QStringLiteral("Messages AppleScript timed out."), 1);
    const QString output = text::decodeUtf8(outcome.standardOutput).value_or(QString());
    if (outcome.exitStatus == 0)
        return output;
    const QString errorOutput = text::decodeUtf8(outcome.standardError).value_or(QString());
    throw messagesError(parseAppleScriptError(errorOutput.isEmpty() ? output : errorOutput), outcome.exitStatus);
}

CapabilityMessagesListResponse VeskMessagesOperations::listRecentChats(qint64 limit, const Bundle& bundle) const
{
    const qint64 boundedLimit = std::clamp<qint64>(limit, 1, 50);
    const QString output = runAppleScript(recentChatsScript(), {QString::number(boundedLimit)});
    QList<CapabilityMessagesChat> chats;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= output.size(); ++i) {
        if (i < output.size() && !isLineBreak(output[i]))
            continue;
        const QString id = text::trimmed(QStringView(output).mid(start, i - start));
        if (!id.isEmpty())
            chats.append({id});
        start = i + 1;
    }
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    QString detail = chats.isEmpty() ? QStringLiteral("No recent Messages chats were returned.")
                                     : QStringLiteral("Listed recent Messages chats.");
    return {head.brokerPath, head.bundlePath, std::move(chats), boundedLimit, std::move(detail)};
}

CapabilityMessagesSendResponse VeskMessagesOperations::sendMessage(const QString& phone, const QString& message,
                                                                   const Bundle& bundle) const
{
    QString recipient = text::trimmed(phone);
    recipient.removeIf([](QChar c) { return c == u' ' || c == u'-' || c == u'(' || c == u')'; });
    const QString text = text::trimmed(message);
    if (recipient.isEmpty())
        throw messagesError(QStringLiteral("Phone number is required."), 400);
    if (text.isEmpty())
        throw messagesError(QStringLiteral("Message text is required."), 400);
    runAppleScript(sendScript(), {recipient, text});
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    return {head.brokerPath, head.bundlePath, recipient, text::characterCount(text),
            QStringLiteral("Sent the message through macOS Messages.")};
}

} // namespace vesk
