#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The item files of the vdir stores (one contact or calendar item each). Anyone may have
// placed them: a FIFO, a device or a link to one is never waited on, and no item is read past
// a size that no real one reaches, photos and long series included.

// The most bytes an item file may hold.
constexpr qint64 personalDataItemLimit = 32 * 1024 * 1024;

// The names in `folder` ending in `suffix` that are not hidden (hidden files are half-written
// copies and other tools' bookkeeping), by name; links and special files are listed too, so
// the reader can say it skipped them.
QStringList personalDataItemNames(const QString& folder, const QString& suffix);

// The bytes of an item that is, or links to, a regular file of at most personalDataItemLimit;
// absent otherwise.
std::optional<QByteArray> readPersonalDataItem(const QString& path);

// Writes an item atomically: a new one owner-only; one that exists keeps what it was: a link
// stays a link and its target is rewritten (only while that target lies inside `root`;
// otherwise the write is refused), and the file keeps its permission bits. Throws Error.
void writePersonalDataItem(const QString& root, const QString& path, const QByteArray& bytes);

} // namespace vesk
