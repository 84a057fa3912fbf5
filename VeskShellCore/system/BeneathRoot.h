#pragma once

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/UniqueFd.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace vesk {

// A place below a root folder that outside input names, reached from the root's descriptor
// one piece at a time: no piece is ever looked up by name from anywhere but the descriptor of
// the folder before it, and links met on the way (the last piece's too) are read and followed
// by hand only while they lead to a place inside the root. A folder swapped for a link while
// the walk runs can therefore never take it outside, and the work done afterwards on the
// descriptors it hands out cannot be sent elsewhere.
class BeneathRoot {
public:
    // Thrown when a link on the way leads out of the root, or into a loop.
    class Escape : public Error {
    public:
        Escape() : Error(QStringLiteral("The path leads outside its root.")) {}
    };

    struct Place {
        // The folder holding the item (the root itself for the root); a path-only descriptor.
        UniqueFd folder;
        // The item's name in `folder`; empty for the root.
        QString name;
        // The item itself, links followed (path-only); none when it does not exist.
        UniqueFd item;
        // False when a folder on the way is missing (or is no folder): then neither `folder`
        // nor `name` says where the item would be.
        bool reachable = true;
    };

    // `rootPath` is the root as the caller knows it: absolute links that name a place below
    // it (or below where it really is) count as inside. Throws Error when the root cannot be
    // opened.
    explicit BeneathRoot(const QString& rootPath);

    // Walks `pieces` (no ".." among them needed; any there cannot climb above the root).
    // With `makeFolders`, missing folders on the way are made with `folderMode`, each in the
    // folder before it. Throws Escape, or Error for another failure.
    Place walk(const QStringList& pieces, bool makeFolders = false, mode_t folderMode = 0755) const;

    // A name that reaches the open descriptor itself (through /proc), for calls that only
    // take names; no lookup by the original path happens.
    static QString pathOf(int fd);

private:
    QString m_path;
    QString m_realPath;
    UniqueFd m_root;
};

} // namespace vesk
