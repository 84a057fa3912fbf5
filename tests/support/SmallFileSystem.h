#pragma once

#include <QString>
#include <QTemporaryDir>

namespace vesk::testing {

// A real file system of a few kilobytes or megabytes (tmpfs), so a test meets a full disk as
// the kernel reports it: ENOSPC from write, not a fake's error. Mounting needs root, which the
// tests run as; `mounted()` is false where it was refused.
class SmallFileSystem {
public:
    explicit SmallFileSystem(qint64 bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
};

} // namespace vesk::testing
