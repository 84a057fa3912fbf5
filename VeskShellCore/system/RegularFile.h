#pragma once

#include "VeskShellCore/system/UniqueFd.h"

#include <QByteArray>
#include <QString>

namespace vesk {

// Files that someone else may have placed: a FIFO, a device or a link to one must never be
// waited on, and no file is read past a size that no real one reaches. Each of these throws
// FileError (VeskShellCore/system/FileAccess.h) naming the path and why.

// Opens `path` for reading, links followed, without blocking, and only when it is a regular
// file of at most `maxBytes`.
UniqueFd openRegularFile(const QString& path, qint64 maxBytes);

// Checks that an open descriptor is a regular file of at most `maxBytes`; `path` names it in
// the error.
void requireRegularFile(int fd, const QString& path, qint64 maxBytes);

// Reads an open descriptor to its end, failing once it yields more than `maxBytes` (a file can
// grow after it was checked).
QByteArray readToEnd(int fd, const QString& path, qint64 maxBytes);

// The whole of a regular file of at most `maxBytes`.
QByteArray readRegularFile(const QString& path, qint64 maxBytes);

// The whole of the regular file `name` (the bytes the folder lists) in the folder open at
// `folder`, a link never followed; `path` names it in the error.
QByteArray readRegularFileAt(int folder, const QByteArray& name, const QString& path, qint64 maxBytes);

} // namespace vesk
