#pragma once

#include "VeskShellCore/system/UniqueFd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace vesk {

// The item files of the vdir stores (one contact or calendar item each). Anyone may have
// placed them: a FIFO, a device or a link to one is never waited on, and no item is read past
// a size that no real one reaches, photos and long series included.

// The most bytes an item file may hold.
constexpr qint64 personalDataItemLimit = 32 * 1024 * 1024;

// The names in `folder` ending in `suffix` that are not hidden (hidden files are half-written
// copies and other tools' bookkeeping), by name; links, special files and folders are listed
// too, so the reader can say it skipped them.
QStringList personalDataItemNames(const QString& folder, const QString& suffix);

// The bytes of an item that is, or links to, a regular file of at most personalDataItemLimit;
// absent otherwise.
std::optional<QByteArray> readPersonalDataItem(const QString& path);

// One item of a store folder that a save holds open and locked, found once from the folder's
// descriptor and then read and rewritten in the place found, whatever a link at the folder's
// path names by then. An item that is a link (a sync tool may keep its items as links to files
// of its own) stays a link: the file it leads to is read and rewritten, while that file lies
// inside the folder as it really is or inside the store's root, as the user set them up;
// otherwise the save is refused. A rewrite keeps the file's permission bits.
class PersonalDataItemFile {
public:
    // `folder` is the open store folder, which must stay open while this value lives; `root`
    // the store's root. Throws Error when the item links outside both.
    PersonalDataItemFile(int folder, const QString& name, const QString& root);

    // The bytes of the item when it is a regular file of at most personalDataItemLimit.
    std::optional<QByteArray> read() const;
    // Replaces the item's bytes atomically. Throws Error.
    void write(const QByteArray& bytes) const;
    // Removes the item from the store folder (a link, not what it leads to); false when it
    // could not be removed.
    bool remove() const;

private:
    int bytesFolder() const { return m_linkedFolder ? m_linkedFolder.get() : m_folder; }

    int m_folder;
    QString m_name;
    // Where the bytes of an item that is a link are: the folder and name of the file it leads to.
    UniqueFd m_linkedFolder;
    QString m_linkedName;
    mode_t m_mode = 0600;
};

} // namespace vesk
