#pragma once

#include "VeskShellCore/system/FileAccess.h"
#include "VeskShellCore/system/UniqueFd.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace vesk {

// The bridge's folders: the bridge folder, and "requests" and "responses" in it. Whoever can
// put a link in their place could carry the bridge's writes elsewhere, so each is made and
// opened without following a link, and everything the bridge reads, writes and removes in
// them goes through these descriptors: a folder swapped afterwards is never written through.
// A folder that is a link, no folder, or another account's is refused; the folders above the
// bridge folder are followed as the user set them up. The requester may remove, move or make
// a folder again while we run: closeReplaced() lets go of the ones no longer at their paths,
// and open() takes what is there now, with the same refusals.
class NativeBridgeFolders {
public:
    explicit NativeBridgeFolders(QString root, std::shared_ptr<const FileAccess> files = std::make_shared<FileAccess>());

    const QString& rootPath() const noexcept { return m_rootPath; }
    const QString& requestsPath() const noexcept { return m_requestsPath; }
    const QString& responsesPath() const noexcept { return m_responsesPath; }

    // Makes what is missing and opens, in order, the bridge folder, "requests" and
    // "responses", each but those already open; a folder of ours that others may change
    // becomes owner-only. Throws Error naming the first folder that could not be made or was
    // refused; the ones before it stay open, the ones after it are not tried.
    void open();

    // Closes each open folder that is no longer the one at its path (another device or inode
    // there, or nothing): the bridge folder looked up by its path, "requests" and "responses"
    // through the bridge folder's descriptor. Closing the bridge folder closes the two inside
    // it. Returns the paths of the folders closed, the bridge folder's alone when it went.
    QStringList closeReplaced();

    // The descriptors; -1 while a folder is not open.
    int root() const noexcept { return m_root.fd.get(); }
    int requests() const noexcept { return m_requests.fd.get(); }
    int responses() const noexcept { return m_responses.fd.get(); }

private:
    struct Folder {
        UniqueFd fd;
        quint64 device = 0;
        quint64 inode = 0;

        // Open, and what `entry` (looked up without following a link) says is at its path.
        bool isAt(const std::optional<FileStatus>& entry) const;
    };

    Folder openOwnFolder(int parent, const QString& name, const QString& path) const;

    QString m_rootPath;
    QString m_requestsPath;
    QString m_responsesPath;
    std::shared_ptr<const FileAccess> m_files;
    Folder m_root;
    Folder m_requests;
    Folder m_responses;
};

} // namespace vesk
