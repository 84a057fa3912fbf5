/*
 * Resolves paths piece by piece below a root folder held open, following links and ".." itself
 * instead of letting the kernel do it, so that no step leaves the root. walk keeps a stack of open
 * folders, reads each link and splices its pieces into the queue still to walk, and returns a
 * Place holding the last folder, the last name and that item's descriptor. Climbing above the
 * root, more than forty links, an unreadable link or an absolute link outside the root throws
 * Escape. pathOf names a descriptor as a path for calls that take paths.
 */
#include "VeskShellCore/system/BeneathRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vesk {

namespace {

// As many links as the kernel follows in one lookup.
constexpr int linkLimit = 40;

Error systemFailure(const QString& what, int errorNumber)
{
    return Error(
        QStringLiteral("Unable to reach %1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errorNumber))));
}

// O_NOFOLLOW with O_PATH opens a link itself rather than its target, so walk can see it is a link
// and read it.
UniqueFd openPiece(int folder, const QByteArray& name)
{
    return UniqueFd(::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

// An empty name reads the link the descriptor stands for; a text that fills the whole buffer may
// be cut short, so it comes back empty, which walk treats as an escape.
QByteArray linkText(int link)
{
    QByteArray text(4096, '\0');
    const ssize_t length = ::readlinkat(link, "", text.data(), size_t(text.size()));
    if (length < 0 || length >= text.size())
        return {};
    text.truncate(length);
    return text;
}

// Drops empty and "." pieces but keeps "..": "a//./b/" gives a and b, while "../x" keeps its climb
// for walk to judge.
std::deque<QByteArray> piecesOf(const QByteArray& path)
{
    std::deque<QByteArray> pieces;
    for (const QByteArray& piece : path.split('/')) {
        if (!piece.isEmpty() && piece != ".")
            pieces.push_back(piece);
    }
    return pieces;
}

// The part of an absolute `path` below `folder`, or absent when it is not below it.
std::optional<QByteArray> below(const QByteArray& path, const QByteArray& folder)
{
    // The '/' in the test keeps "/rx" from counting as below "/r", while "/r/a/b" gives "a/b".
    if (path == folder)
        return QByteArray();
    if (path.startsWith(folder + '/'))
        return path.mid(folder.size() + 1);
    return std::nullopt;
}

} // namespace

// The root is kept as written and as its canonical path, which is empty when the root does not
// resolve; failing to open it throws.
BeneathRoot::BeneathRoot(const QString& rootPath)
    : m_path(QDir::cleanPath(rootPath)),
      m_realPath(QFileInfo(rootPath).canonicalFilePath()),
      m_root(::open(QFile::encodeName(rootPath).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC))
{
    if (!m_root)
        throw systemFailure(rootPath, errno);
}

QString BeneathRoot::pathOf(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

BeneathRoot::Place BeneathRoot::walk(const QStringList& pieces, bool makeFolders, mode_t folderMode) const
{
    std::vector<UniqueFd> folders;
    // The stack owns a duplicate, so moving its bottom into a Place or popping it never closes
    // m_root.
    folders.emplace_back(::fcntl(m_root.get(), F_DUPFD_CLOEXEC, 0));
    if (!folders.back())
        throw systemFailure(m_path, errno);
    std::deque<QByteArray> pending;
    for (const QString& piece : pieces)
        pending.push_back(QFile::encodeName(piece));
    const auto place = [&](QByteArray name, UniqueFd item) {
        Place found;
        found.folder = std::move(folders.back());
        found.name = QFile::decodeName(name);
        found.item = std::move(item);
        return found;
    };
    int links = 0;
    while (!pending.empty()) {
        const QByteArray name = pending.front();
        pending.pop_front();
        // The stack holds the folders actually walked, so ".." goes back to the folder entered
        // before, never to the parent the kernel would choose.
        if (name == "..") {
            if (folders.size() == 1)
                throw Escape();
            folders.pop_back();
            continue;
        }
        const int folder = folders.back().get();
        UniqueFd item = openPiece(folder, name);
        // Folders are made only for pieces with more to come, and EEXIST is accepted because
        // another process may make the same folder first.
        if (!item && errno == ENOENT && makeFolders && !pending.empty()) {
            if (::mkdirat(folder, name.constData(), folderMode) != 0 && errno != EEXIST)
                throw systemFailure(QFile::decodeName(name), errno);
            item = openPiece(folder, name);
        }
        // A missing last piece still gives its folder and name so the caller can create it; a
        // missing folder on the way gives an empty Place whose last member is false.
        if (!item && errno == ENOENT) {
            if (pending.empty())
                return place(name, UniqueFd());
            return Place{UniqueFd(), {}, UniqueFd(), false};
        }
        if (!item)
            throw systemFailure(QFile::decodeName(name), errno);
        struct stat status {};
        if (::fstat(item.get(), &status) != 0)
            throw systemFailure(QFile::decodeName(name), errno);
        // Every link counts toward one limit for the whole walk, so a walk through 41 links
        // throws.
        if (S_ISLNK(status.st_mode)) {
            if (++links > linkLimit)
                throw Escape();
            const QByteArray target = linkText(item.get());
            if (target.isEmpty())
                throw Escape();
            std::deque<QByteArray> next = piecesOf(target);
            if (target.startsWith('/')) {
                // An absolute link counts only when it names a place below the root.
                std::optional<QByteArray> inside
                    = below(QFile::encodeName(QDir::cleanPath(QFile::decodeName(target))), QFile::encodeName(m_path));
                // A target may name the root by its canonical path instead of as written, so both
                // are tried.
                if (!inside && !m_realPath.isEmpty())
                    inside = below(QFile::encodeName(QDir::cleanPath(QFile::decodeName(target))),
                                   QFile::encodeName(m_realPath));
                if (!inside)
                    throw Escape();
                next = piecesOf(*inside);
                folders.resize(1);
            }
            // A relative link resolves from the folder holding it: with b and c pending, a link to
            // "../x" leaves "..", x, b and c.
            pending.insert(pending.begin(), next.begin(), next.end());
            continue;
        }
        if (pending.empty())
            return place(name, std::move(item));
        if (!S_ISDIR(status.st_mode))
            return Place{UniqueFd(), {}, UniqueFd(), false};
        folders.push_back(std::move(item));
    }
    // The root itself, or a place a link or ".." led back to.
    Place found;
    // The folder is duplicated before it is moved out, since the move empties the descriptor the
    // duplicate is made from.
    found.item = UniqueFd(::fcntl(folders.back().get(), F_DUPFD_CLOEXEC, 0));
    found.folder = std::move(folders.back());
    return found;
}

} // namespace vesk
