#pragma once

#include "VeskShellCore/system/FileAccess.h"
#include "VeskShellCore/system/UniqueFd.h"

#include <QString>

#include <memory>

namespace vesk {

// The bridge's folders: the bridge folder, and "requests" and "responses" in it. Whoever can
// put a link in their place could carry the bridge's writes elsewhere, so each is made and
// opened once without following a link, and everything the bridge reads, writes and removes
// in them goes through these descriptors: a folder swapped afterwards is never written
// through. A folder that is a link, no folder, or another account's is refused; the folders
// above the bridge folder are followed as the user set them up.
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

    // The descriptors; -1 while a folder is not open.
    int root() const noexcept { return m_root.get(); }
    int requests() const noexcept { return m_requests.get(); }
    int responses() const noexcept { return m_responses.get(); }

private:
    UniqueFd openOwnFolder(int parent, const QString& name, const QString& path) const;

    QString m_rootPath;
    QString m_requestsPath;
    QString m_responsesPath;
    std::shared_ptr<const FileAccess> m_files;
    UniqueFd m_root;
    UniqueFd m_requests;
    UniqueFd m_responses;
};

} // namespace vesk
