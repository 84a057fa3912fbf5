/*
 * Opens the path once, read-only and non-blocking so a FIFO cannot hang the open, then holds an
 * exclusive flock on that descriptor until UniqueFd closes it.
 */
#include "VeskShellCore/system/FileLock.h"

#include "VeskShellCore/base/Error.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

namespace vesk {

namespace {

Error lockFailure(const QString& path, int errorNumber)
{
    return Error(QStringLiteral("Unable to lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errorNumber))));
}

} // namespace

FileLock::FileLock(const QString& path, Links links)
    : m_handle(::open(QFile::encodeName(path).constData(),
                      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0)))
{
    if (!m_handle)
        throw lockFailure(path, errno);
    // flock waits until granted; a signal interrupting the wait restarts it instead of failing.
    while (::flock(m_handle.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            throw lockFailure(path, errno);
    }
}

} // namespace vesk
