#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

namespace vesk {

// Replaces the file at `path` with `bytes` in one step: readers see the old file or the new
// one, never a part. The new file is written beside the old one with `mode` from the start,
// so a private file is never readable by others, not even for a moment. Throws Error with the
// reason when the file cannot be written (a full disk included); the old file is then left as
// it was. A link at `path` is replaced, never written through. The copies that killed writes
// left beside the file (hidden, named after it) are removed once they are a minute old.
void writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode);

// A writer killed between making its temporary and renaming it leaves the temporary behind:
// a stale copy that nothing else removes. Removes from `folder` the entries whose name `isOwn`
// accepts, of file type `type` (S_IFREG or S_IFLNK, never followed), owned by this user and
// older than a minute: younger ones may belong to a write still in progress.
void removeStaleTemporaries(const QString& folder, const std::function<bool(const char* name)>& isOwn,
                            mode_t type = S_IFREG);

// Makes the folder and its missing parents; every folder made here gets `mode` (less the
// umask); folders that exist are left as they are. Throws Error when
// the folder cannot be made.
void makeFolder(const QString& path, mode_t mode);

} // namespace vesk
