#pragma once

#include "VeskShellCore/system/UniqueFd.h"

#include <QString>

namespace vesk {

// An exclusive kernel lock (flock) on a folder or a file, held from construction until the
// value goes. Every process that read-modify-writes what the folder holds takes it, so two
// writers never lose each other's change; the kernel drops it when its holder dies, so a
// killed writer leaves nothing to clean up. Blocks until granted; throws Error when the path
// cannot be opened.
class FileLock {
public:
    // What a link at the path means. In a folder of ours it is refused: a lock taken through a
    // planted link would not exclude the writers of the real place. A folder the user owns and
    // may have linked elsewhere (a store kept where a sync tool keeps it) is followed, as its
    // readers and writers follow it, so that every one of them locks the same real folder.
    enum class Links { refuse, follow };

    FileLock(const QString& path, Links links);

    // The descriptor the lock is held on, opened once at construction. Work done through it
    // (openat, renameat) stays in the place locked, whatever a link at the path names by then.
    int descriptor() const noexcept { return m_handle.get(); }

private:
    UniqueFd m_handle;
};

} // namespace vesk
