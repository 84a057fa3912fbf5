#pragma once

#include <QString>

#include <functional>

namespace vesk {

// The folder reading and copying the iCloud Drive operations do, a seam tests replace to
// count what is read or to make a copy fail.
class DriveFileSystem {
public:
    struct DirectoryEntry {
        QString name;
        // A folder itself, never a link to one.
        bool isDirectory = false;
    };

    virtual ~DriveFileSystem() = default;

    // Hands the folder's entries to `visit`, in the order the file system gives them, until
    // it returns false. Returns 0, or the errno of a folder that cannot be opened.
    virtual int readDirectory(const QString& path, const std::function<bool(const DirectoryEntry&)>& visit) const;
    // Copies a file or a folder with all its contents to `destination`, which must not exist;
    // symbolic links, `source` itself included, are copied as links. Each folder's entries are
    // opened from that folder's descriptor, never by a path again, so a folder swapped for a
    // link while the copy runs can never lead it elsewhere. Throws a PlatformError.
    virtual void copyItem(const QString& source, const QString& destination) const;

    // Whether a directory entry of this type is a folder; an entry of unknown type (some file
    // systems give no type) is looked at without following links.
    static bool isDirectoryEntry(unsigned char type, const QString& path);
};

} // namespace vesk
