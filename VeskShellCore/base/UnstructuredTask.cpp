/*
 * Keeps one process-wide sink for the errors of tasks nobody awaited and turns each such error
 * into a single log line. The setter and the reporter share that sink under one mutex. The
 * reporter copies the sink out and calls it only after the lock is released, so a log function
 * that itself sets a new sink cannot deadlock on the non-recursive mutex.
 */
#include "VeskShellCore/base/UnstructuredTask.h"

#include <QtGlobal>

#include <mutex>

namespace vesk {

namespace {

std::mutex logLock;
std::function<void(const QString&)> unawaitedTaskErrorLog;

} // namespace

void setUnawaitedTaskErrorLog(std::function<void(const QString& line)> log)
{
    const std::lock_guard lock(logLock);
    unawaitedTaskErrorLog = std::move(log);
}

namespace detail {

void reportUnawaitedTaskError(const std::exception_ptr& error)
{
    QString description;
    try {
        // Rethrowing is the only way to learn the exception's type; a cancellation returns here
        // without writing any line.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return;
    } catch (const std::exception& failure) {
        description = QString::fromUtf8(failure.what());
    } catch (...) {
        description = QStringLiteral("an exception of an unknown type");
    }
    const QString line = QStringLiteral("unstructured-task event=failed-unawaited error=") + description;
    std::function<void(const QString&)> log;
    {
        const std::lock_guard lock(logLock);
        log = unawaitedTaskErrorLog;
    }
    if (log)
        log(line);
    else
        qWarning("%s", qPrintable(line));
}

} // namespace detail

} // namespace vesk
