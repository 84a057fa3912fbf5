/*
 * Routes SIGTERM and SIGINT through a nonblocking socket pair. The handler writes one byte into
 * one end, and a notifier on the other end drains it on the event loop and emits quitRequested.
 */
#include "VeskShellApp/app/ShellQuitSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace vesk {

namespace {

int signalPipe[2] = {-1, -1};

void requestQuit(int)
{
    const char byte = 1;
    // Nothing to do when the pipe is full: a quit is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

} // namespace

ShellQuitSignals::ShellQuitSignals(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Reads until the socket is empty, so several queued signals give one emit per activation.
        while (::read(signalPipe[1], bytes, sizeof bytes) > 0) {}
        Q_EMIT quitRequested();
    });
    struct sigaction action = {};
    action.sa_handler = &requestQuit;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

ShellQuitSignals::~ShellQuitSignals()
{
    if (!m_notifier)
        return;
    // The default handlers are restored before the descriptors close, so a later signal cannot
    // write to a closed descriptor.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    delete m_notifier;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

} // namespace vesk
