#include "VeskShellApp/update/GlintRelaunch.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace vesk::GlintRelaunch {

namespace {

constexpr char confirmationVariable[] = "VESK_RELAUNCH_CONFIRM_FD";

// One wait for a confirmation: the pipe's read end, the child and the bound.
class Waiter final : public QObject {
public:
    Waiter(int readEnd, pid_t child, std::chrono::milliseconds bound, QObject* context,
           std::function<void(bool)> done)
        : QObject(context), m_readEnd(readEnd), m_child(child), m_done(std::move(done)),
          m_notifier(readEnd, QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
            char byte = 0;
            const ssize_t got = ::read(m_readEnd, &byte, 1);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                return;
            finish(got == 1);
        });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { finish(false); });
        m_timer.start(bound);
    }
    ~Waiter() override
    {
        if (m_readEnd >= 0)
            ::close(m_readEnd);
    }

private:
    void finish(bool confirmed)
    {
        m_notifier.setEnabled(false);
        m_timer.stop();
        ::close(std::exchange(m_readEnd, -1));
        // A confirmed release lives on after this process; any other is ended and reaped
        // here, so that nothing half-started keeps running beside the old release.
        if (!confirmed) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        const std::function<void(bool)> done = std::move(m_done);
        deleteLater();
        done(confirmed);
    }

    int m_readEnd;
    pid_t m_child;
    std::function<void(bool)> m_done;
    QSocketNotifier m_notifier;
    QTimer m_timer;
};

} // namespace

void start(const QString& executable, const QStringList& arguments, std::chrono::milliseconds bound,
           QObject* context, std::function<void(bool confirmed)> done)
{
    if (!context)
        return;
    // Always from the event loop, never inside this call.
    const auto refuse = [context, &done] { QTimer::singleShot(0, context, [done] { done(false); }); };
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        refuse();
        return;
    }
    QList<QByteArray> argumentBytes{QFile::encodeName(executable)};
    for (const QString& argument : arguments)
        argumentBytes.append(argument.toLocal8Bit());
    QList<char*> argv;
    for (QByteArray& argument : argumentBytes)
        argv.append(argument.data());
    argv.append(nullptr);
    QList<QByteArray> environmentBytes;
    for (char** entry = environ; *entry; ++entry) {
        if (!QByteArray(*entry).startsWith(QByteArray(confirmationVariable) + '='))
            environmentBytes.append(*entry);
    }
    environmentBytes.append(QByteArray(confirmationVariable) + '=' + QByteArray::number(ends[1]));
    QList<char*> envp;
    for (QByteArray& entry : environmentBytes)
        envp.append(entry.data());
    envp.append(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // A dup2 onto itself clears close-on-exec for the child alone.
    posix_spawn_file_actions_adddup2(&actions, ends[1], ends[1]);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argumentBytes.first().constData(), &actions, &attributes,
                                      argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        refuse();
        return;
    }
    new Waiter(ends[0], child, bound, context, std::move(done));
}

void confirmStarted()
{
    const QByteArray value = qgetenv(confirmationVariable);
    qunsetenv(confirmationVariable);
    bool valid = false;
    const int fd = value.toInt(&valid);
    struct stat info {};
    // Only ever into the pipe it was given: a number naming anything else is not ours.
    if (!valid || fd < 3 || ::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode))
        return;
    // An old process that has ended meanwhile (the user quit it, or it was killed) closed the
    // other end: that must not end this one with SIGPIPE.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    const char byte = 1;
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
    ::close(fd);
}

} // namespace vesk::GlintRelaunch
