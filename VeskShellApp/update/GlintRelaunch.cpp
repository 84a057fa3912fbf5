#include "VeskShellApp/update/GlintRelaunch.h"

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace vesk::GlintRelaunch {

namespace {

constexpr char confirmationVariable[] = "VESK_RELAUNCH_CONFIRM_FD";
constexpr char soundRunVariable[] = "VESK_RELAUNCH_SOUND_RUN_MS";
constexpr std::chrono::seconds defaultSoundRun{5};

constexpr char upWord = 'u';
constexpr char releasedWord = 'r';
constexpr char soundWord = 's';

// Never SIGPIPE: a peer that has gone is an answer like any other.
bool say(int fd, char word)
{
    ssize_t sent = 0;
    while ((sent = ::send(fd, &word, 1, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent == 1;
}

// The old process's side of the hand-over under way: the new release's process (the leader of
// its own group), a descriptor that becomes readable when it ends, and our end of the pair.
struct Pending {
    pid_t child = 0;
    int process = -1;
    int channel = -1;
    bool up = false;
    HandOver handOver;
};

std::optional<Pending> pending;

void close(int& fd)
{
    if (fd >= 0)
        ::close(std::exchange(fd, -1));
}

// While a hand-over is under way this process is the reaper of its descendants: whatever the
// new release starts and leaves behind, even in a session of its own, becomes our child
// rather than init's, so that a release given up can be ended with all it started.
void reapDescendants(bool reap)
{
    ::prctl(PR_SET_CHILD_SUBREAPER, reap ? 1 : 0);
}

// Our children in another session than ours: the new release runs in a session of its own,
// so these are what it started and left to us. Children of our own share our session.
QList<pid_t> adoptedChildren()
{
    QList<pid_t> adopted;
    const QByteArray self = QByteArray::number(::getpid());
    const QByteArray session = QByteArray::number(::getsid(0));
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : processes) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        QFile status(QStringLiteral("/proc/") + name + QStringLiteral("/stat"));
        if (!number || !status.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state parent group session ...": the name may hold anything but the last ")".
        const QByteArray line = status.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 3 && fields[1] == self && fields[3] != session)
            adopted.append(pid);
    }
    return adopted;
}

// Ends the new release with everything it started: a child that holds the pair's other end
// must neither outlive it nor keep us waiting, and one that left its group (setsid) must not
// outlive the folder it runs from. Each one ended may leave children of its own to us.
void killGroup(Pending& handOver)
{
    ::kill(-handOver.child, SIGKILL);
    ::waitpid(handOver.child, nullptr, 0);
    for (QList<pid_t> adopted = adoptedChildren(); !adopted.isEmpty(); adopted = adoptedChildren()) {
        for (const pid_t pid : adopted) {
            // Its group with it, never ours: it lies in another session.
            if (const pid_t group = ::getpgid(pid); group > 1 && group != ::getpgrp())
                ::kill(-group, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    reapDescendants(false);
    close(handOver.process);
    close(handOver.channel);
}

// One wait for "up", on the event loop.
class Waiter final : public QObject {
public:
    Waiter(std::chrono::milliseconds bound, QObject* context, std::function<void(bool)> done)
        : QObject(context), m_done(std::move(done)), m_channel(pending->channel, QSocketNotifier::Read, this),
          m_process(pending->process, QSocketNotifier::Read, this)
    {
        connect(&m_channel, &QSocketNotifier::activated, this, [this] { hear(false); });
        // It ended: a child of its that holds the other end keeps that end from closing.
        connect(&m_process, &QSocketNotifier::activated, this, [this] { hear(true); });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { finish(false); });
        m_timer.start(bound);
    }

private:
    // A word said just before the release ended still counts.
    void hear(bool ended)
    {
        char word = 0;
        const ssize_t got = ::recv(pending->channel, &word, 1, MSG_DONTWAIT);
        if (got == 1 && word == upWord)
            finish(true);
        else if (ended || got >= 0 || (errno != EINTR && errno != EAGAIN))
            finish(false);
    }

    void finish(bool up)
    {
        m_channel.setEnabled(false);
        m_process.setEnabled(false);
        m_timer.stop();
        if (up) {
            pending->up = true;
        } else {
            killGroup(*pending);
            pending.reset();
        }
        const std::function<void(bool)> done = std::move(m_done);
        deleteLater();
        done(up);
    }

    std::function<void(bool)> m_done;
    QSocketNotifier m_channel;
    QSocketNotifier m_process;
    QTimer m_timer;
};

// The wait for "up" under way, if any.
QPointer<QObject> waiter;

int quitSignals[2] = {-1, -1};

void noteQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitSignals[1], &byte, 1);
}

// SIGTERM and SIGINT while the old process waits for "sound" end the wait, not the process.
class QuitSignalWatch {
public:
    QuitSignalWatch()
    {
        if (::pipe2(quitSignals, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        struct sigaction action {};
        action.sa_handler = &noteQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, &m_term);
        ::sigaction(SIGINT, &action, &m_interrupt);
    }
    ~QuitSignalWatch()
    {
        if (quitSignals[0] < 0)
            return;
        ::sigaction(SIGTERM, &m_term, nullptr);
        ::sigaction(SIGINT, &m_interrupt, nullptr);
        close(quitSignals[0]);
        close(quitSignals[1]);
    }
    QuitSignalWatch(const QuitSignalWatch&) = delete;
    QuitSignalWatch& operator=(const QuitSignalWatch&) = delete;

    int fd() const { return quitSignals[0]; }

private:
    struct sigaction m_term {};
    struct sigaction m_interrupt {};
};

// Waits until the new release says "sound", or anything else happens first.
Ending awaitSoundRun(Pending& handOver, std::chrono::milliseconds bound)
{
    const QuitSignalWatch signals;
    say(handOver.channel, releasedWord);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Ending::undone;
        pollfd watched[3] = {{handOver.channel, POLLIN, 0}, {handOver.process, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
        const int ready = ::poll(watched, signals.fd() >= 0 ? 3 : 2, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (watched[2].revents & POLLIN))
            return Ending::undoneOnRequest;
        if (watched[0].revents != 0) {
            char word = 0;
            const ssize_t got = ::recv(handOver.channel, &word, 1, MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return got == 1 && word == soundWord ? Ending::handedOver : Ending::undone;
        }
        if (watched[1].revents != 0)
            return Ending::undone;
    }
}

// The new process's end of the pair, from "up" to "sound".
int ownChannel = -1;

} // namespace

std::chrono::milliseconds soundRunDuration()
{
    bool valid = false;
    const qint64 value = qEnvironmentVariable(soundRunVariable).toLongLong(&valid);
    return valid && value >= 0 ? std::chrono::milliseconds(value) : defaultSoundRun;
}

void start(const QString& executable, const QStringList& arguments, std::chrono::milliseconds bound,
           QObject* context, HandOver handOver, std::function<void(bool up)> done)
{
    if (!context)
        return;
    // Always from the event loop, never inside this call.
    const auto refuse = [context, &done] { QTimer::singleShot(0, context, [done] { done(false); }); };
    int ends[2];
    if (pending || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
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
    // A session, so a group, of its own: whatever it starts is ended with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    reapDescendants(true);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argumentBytes.first().constData(), &actions, &attributes,
                                      argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (spawned != 0) {
        reapDescendants(false);
        ::close(ends[0]);
        refuse();
        return;
    }
    const int process = int(::syscall(SYS_pidfd_open, child, 0));
    pending = Pending{child, process, ends[0], false, std::move(handOver)};
    if (process < 0) {
        killGroup(*pending);
        pending.reset();
        refuse();
        return;
    }
    waiter = new Waiter(bound, context, std::move(done));
}

Ending finishHandOver(std::chrono::milliseconds bound)
{
    // Its event loop has ended; nothing of it may run once the hand-over is over.
    delete waiter.data();
    if (!pending)
        return Ending::none;
    Pending handOver = std::move(*pending);
    pending.reset();
    // Still waiting for "up": the event loop ended because this process was asked to.
    const Ending ending = handOver.up ? awaitSoundRun(handOver, bound) : Ending::undoneOnRequest;
    if (ending == Ending::handedOver) {
        reapDescendants(false);
        close(handOver.process);
        close(handOver.channel);
        handOver.handOver.commit();
    } else {
        killGroup(handOver);
        handOver.handOver.undo();
        ShellDebugLogger::log(QStringLiteral("shell-updater event=app-update.handoff-undone reason=")
                              + (ending == Ending::undone ? QStringLiteral("not-sound") : QStringLiteral("quit")));
    }
    return ending;
}

bool confirmStarted()
{
    const QByteArray value = qgetenv(confirmationVariable);
    qunsetenv(confirmationVariable);
    bool valid = false;
    const int fd = value.toInt(&valid);
    struct stat info {};
    // Only ever into the socket it was given: a number naming anything else is not ours.
    if (!valid || fd < 3 || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (!say(fd, upWord)) {
        ::close(fd);
        return false;
    }
    ownChannel = fd;
    // The old process still holds the single-instance socket: this one must not hand its links
    // to it. "released", or its end closing, says it has gone.
    pollfd watched{fd, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&watched, 1, int(std::chrono::milliseconds(confirmationBound).count()))) < 0
           && errno == EINTR) {
    }
    // Taken, so that closing this end later tells the old process of an end, not of a reset.
    if (ready > 0) {
        char word = 0;
        ::recv(fd, &word, 1, MSG_DONTWAIT);
    }
    return true;
}

void confirmSoundRun()
{
    if (ownChannel < 0)
        return;
    say(ownChannel, soundWord);
    close(ownChannel);
}

UniqueFd beginTrial(const GlintInstallRoot& root, const QString& bundlePath, const QString& recordPath, char* argv[])
{
    GlintInstallRoot::Trial trial = root.beginTrial(bundlePath);
    if (!trial.untrustedVersion)
        return std::move(trial.lock);
    try {
        root.rollBack(*trial.untrustedVersion, recordPath);
    } catch (const Error& error) {
        ShellDebugLogger::log(QStringLiteral("shell-updater event=app-update.rollback-failed reason=")
                              + error.description());
        return {};
    }
    ShellDebugLogger::log(QStringLiteral("shell-updater event=app-update.untrusted-release-rolled-back"));
    ShellDebugLogger::waitUntilWritten();
    const QByteArray executable = QFile::encodeName(root.path() + QStringLiteral("/current/Vesk.app/Contents/MacOS/VeskShellApp"));
    ::execv(executable.constData(), argv);
    return {};
}

} // namespace vesk::GlintRelaunch
