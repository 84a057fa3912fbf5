#include "VeskCapabilityBroker/BrokerStandardStreams.h"

#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace vesk {

namespace {

// Puts /dev/null on `descriptor` when it is not open, so that later descriptors never take
// its number; returns whether it was closed.
bool fillIfClosed(int descriptor)
{
    if (::fcntl(descriptor, F_GETFD) != -1)
        return false;
    const int placeholder = ::open("/dev/null", O_RDWR);
    if (placeholder >= 0 && placeholder != descriptor) {
        ::dup2(placeholder, descriptor);
        ::close(placeholder);
    }
    return true;
}

// A private copy of `descriptor`, or -1 when it was closed.
int keep(int descriptor)
{
    if (fillIfClosed(descriptor))
        return -1;
    return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
}

void copyIntoLog(int source)
{
    QByteArray pending;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(source, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        pending.append(buffer, count);
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            if (end > 0)
                ShellDebugLogger::log(QStringLiteral("capability-broker output: ")
                                      + QString::fromUtf8(pending.constData(), end));
            pending.remove(0, end + 1);
        }
    }
    ::close(source);
}

} // namespace

BrokerStandardStreams BrokerStandardStreams::divert()
{
    fillIfClosed(STDIN_FILENO);
    const int output = keep(STDOUT_FILENO);
    const int error = keep(STDERR_FILENO);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) == 0) {
        // dup2 leaves the copies inheritable: children write into the log too.
        ::dup2(pipe[1], STDOUT_FILENO);
        ::dup2(pipe[1], STDERR_FILENO);
        ::close(pipe[1]);
        std::thread(copyIntoLog, pipe[0]).detach();
    } else {
        // No log to send them to: silence beats a corrupted result.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    return BrokerStandardStreams(output, error);
}

} // namespace vesk
