/*
 * Checks the command line and turns it into links to hand on plus an optional process id to wait
 * for, then bounds that wait. parse keeps only recognised links and at most one positive pid flag,
 * and rejects the whole line for anything else; waitForRelaunchingProcess takes its liveness check
 * and its sleep as functions, so the caller decides how both are done.
 */
#include "VeskShellApp/app/ShellLaunchArguments.h"

namespace vesk {

namespace {

constexpr std::chrono::milliseconds relaunchPollInterval{100};
constexpr int relaunchPolls = 100; // ten seconds

// Prefix match that ignores case, so "VESK:open" counts, and so does the bare scheme "vesk:".
bool isOurLink(const QString& argument)
{
    for (const QLatin1StringView scheme :
         {QLatin1StringView("vesk:"), QLatin1StringView("x-apple.systempreferences:")}) {
        if (argument.startsWith(scheme, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

const QString ShellLaunchArguments::usage = QStringLiteral(
    "usage: VeskShellApp [--relaunch-after-pid <pid>] [vesk:<link> | x-apple.systempreferences:<pane>]...");

std::optional<ShellLaunchArguments> ShellLaunchArguments::parse(const QStringList& arguments)
{
    ShellLaunchArguments parsed;
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString& argument = arguments.at(index);
        if (argument == u"--relaunch-after-pid") {
            // A second flag, or a flag with nothing after it, is a usage error; values such as
            // "0", "-5" or "abc" fail the check below.
            if (parsed.relaunchAfterPid || index + 1 == arguments.size())
                return std::nullopt;
            bool ok = false;
            const qint64 pid = arguments.at(++index).toLongLong(&ok);
            if (!ok || pid <= 0)
                return std::nullopt;
            parsed.relaunchAfterPid = pid;
        } else if (isOurLink(argument)) {
            parsed.urls.append(argument);
        } else {
            return std::nullopt;
        }
    }
    return parsed;
}

void ShellLaunchArguments::waitForRelaunchingProcess(qint64 pid, const std::function<bool(qint64)>& isAlive,
                                                     const std::function<void(std::chrono::milliseconds)>& sleep)
{
    // The check comes before each sleep. A process already gone costs no sleep at all; one that
    // outlives all 100 checks costs 100 × 100 ms, and the launch then goes on anyway.
    for (int poll = 0; poll < relaunchPolls && isAlive(pid); ++poll)
        sleep(relaunchPollInterval);
}

} // namespace vesk
