#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <chrono>

namespace vesk {

// Where the AppleScript-compatible runner and the programs it drives live. Stock Linux has
// neither, so Mail and Messages report themselves as not installed until a user points these
// at a runner and at the programs it automates.
struct ScriptRunnerConfiguration {
    QString runnerPath = QStringLiteral("/usr/bin/osascript");
    QString mailAppPath = QStringLiteral("/System/Applications/Mail.app/Contents/MacOS/Mail");
    QString messagesAppPath = QStringLiteral("/System/Applications/Messages.app/Contents/MacOS/Messages");
    // A runner that hangs would hold its caller's thread for ever (the bridge serves every
    // request on one), so each run is bounded.
    std::chrono::milliseconds timeLimit = std::chrono::seconds(120);

    // VESK_SCRIPT_RUNNER, VESK_MAIL_APP_PATH and VESK_MESSAGES_APP_PATH, each when not empty.
    static ScriptRunnerConfiguration fromEnvironment(const QProcessEnvironment& environment
                                                     = QProcessEnvironment::systemEnvironment());
};

} // namespace vesk
