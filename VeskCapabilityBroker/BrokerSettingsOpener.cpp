/*
 * Starts a URL opener as a child process through posix_spawnp, with its standard streams on
 * /dev/null, and never waits for it.
 */
#include "VeskCapabilityBroker/BrokerSettingsOpener.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <vector>

// environ is passed to posix_spawnp, so the child inherits the broker's environment, PATH
// included.
extern char** environ;

namespace vesk {

void BrokerSettingsOpener::open(const QString& url)
{
    // gio is tried only when xdg-open could not be started. A failure of xdg-open after it starts
    // is not seen here.
    if (!startDetached(QStringLiteral("xdg-open"), {url}))
        startDetached(QStringLiteral("gio"), {QStringLiteral("open"), url});
}

bool BrokerSettingsOpener::startDetached(const QString& program, const QStringList& arguments)
{
    // texts owns the encoded bytes and argv points into them, so texts must outlive the spawn
    // call. argv ends with nullptr, as posix_spawnp requires.
    std::vector<QByteArray> texts{program.toLocal8Bit()};
    for (const QString& argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    bool prepared = true;
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        prepared = prepared
                   && posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                                       stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0)
                          == 0;
    pid_t child = 0;
    const bool started = prepared && posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    // The actions are destroyed on every path that got past init.
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

} // namespace vesk
