/*
 * Mounts a tmpfs of the requested byte size, with mode 0700, over a fresh temporary folder, and
 * records whether the mount worked. The destructor unmounts only after a successful mount.
 * MNT_DETACH detaches the mount at once, even if files on it are still open.
 */
#include "tests/support/SmallFileSystem.h"

#include <QFile>

#include <sys/mount.h>

namespace vesk::testing {

SmallFileSystem::SmallFileSystem(qint64 bytes)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    m_mounted = m_folder.isValid()
                && ::mount("tmpfs", QFile::encodeName(m_folder.path()).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallFileSystem::~SmallFileSystem()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder.path()).constData(), MNT_DETACH);
}

} // namespace vesk::testing
