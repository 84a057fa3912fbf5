#pragma once

#include "VeskShellCore/system/UniqueFd.h"

#include <QString>

namespace vesk {

// An exclusive kernel lock (flock) on a folder or a file, held from construction until the
// value goes. Every process that read-modify-writes what the folder holds takes it, so two
// writers never lose each other's change; the kernel drops it when its holder dies, so a
// killed writer leaves nothing to clean up. Blocks until granted; throws Error when the path
// cannot be opened. A link at `path` is not followed: a lock taken through a planted link
// would not exclude the writers of the real place.
class FileLock {
public:
    explicit FileLock(const QString& path);

private:
    UniqueFd m_handle;
};

} // namespace vesk
