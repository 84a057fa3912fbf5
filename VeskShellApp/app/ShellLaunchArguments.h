#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace vesk {

// What the application is started with: links of its own ("vesk:") and settings-pane links
// ("x-apple.systempreferences:"), which the desktop passes as they were opened, and the
// updater's "--relaunch-after-pid <pid>" when it starts the new build.
struct ShellLaunchArguments {
    // In the order given, each the text as received.
    QStringList urls;
    std::optional<qint64> relaunchAfterPid;

    // The line printed, with exit status 64, for anything else.
    static const QString usage;

    // Parses the arguments after the program's name; none for a usage error.
    static std::optional<ShellLaunchArguments> parse(const QStringList& arguments);

    // Waits, polling every 100 ms for at most 10 s, until the process that relaunches us has
    // ended, so its single-instance socket is gone before this launch looks for one.
    static void waitForRelaunchingProcess(qint64 pid, const std::function<bool(qint64)>& isAlive,
                                          const std::function<void(std::chrono::milliseconds)>& sleep);
};

} // namespace vesk
