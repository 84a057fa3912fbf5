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
// it was. A link at `path` is replaced, never written through; a linked folder above it is
// followed, as the user set it up.
//
// The temporary copy carries a marker of ours in its name, which no other program makes by
// chance, and its writer holds a lock (flock) on it until the rename. A writer killed before
// its rename leaves that copy behind under a name nothing writes again, and the kernel drops
// its lock, so every write removes from its folder the copies of ours, whatever file they were
// for, that are a minute old and that no writer holds: a stopped writer (a suspended laptop, a
// file system whose clock lags) keeps its copy however old it looks. Anything without the
// marker is the user's and stays.
void writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode);

// The same write into the folder open at `folder`, under `name` (one path component, as the
// bytes the folder lists): a folder swapped for a link after it was opened cannot carry the
// write elsewhere. Errors name `name`.
void writeFileAtomically(int folder, const QByteArray& name, const QByteArray& bytes, mode_t mode);

// A writer killed between making its temporary and renaming it leaves the temporary behind:
// a stale copy that nothing else removes. Removes from `folder` the entries whose name `isOwn`
// accepts, of file type `type` (S_IFREG or S_IFLNK, never followed), owned by this user and
// older than a minute: younger ones may belong to a write still in progress. A file some
// process holds a lock on is a write in progress however old it looks, and stays.
void removeStaleTemporaries(const QString& folder, const std::function<bool(const char* name)>& isOwn,
                            mode_t type = S_IFREG);

// Makes the folder and its missing parents; every folder made here gets `mode` (less the
// umask); folders that exist are left as they are. Throws Error when
// the folder cannot be made.
void makeFolder(const QString& path, mode_t mode);

} // namespace vesk
