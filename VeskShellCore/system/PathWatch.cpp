#include "VeskShellCore/system/PathWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// What happens to a name in a watched folder, or to the folder itself, that can change what
// the path names; IN_MODIFY and IN_CLOSE_WRITE catch a file written in place.
constexpr uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
                                   | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// About the watched folder itself: it went, or its file system did.
constexpr uint32_t folderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
// As the kernel gives up on a chain of links.
constexpr int maximumLinks = 40;

QList<QByteArray> components(const QByteArray& path)
{
    return path.split('/');
}

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray parentOf(const QByteArray& folder)
{
    const qsizetype slash = folder.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : folder.left(slash);
}

} // namespace

PathWatch::PathWatch(const QString& path, std::function<void()> changed, std::chrono::milliseconds interval,
                     QObject* parent)
    : QObject(parent),
      m_path(QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()))),
      m_changed(std::move(changed)),
      m_quiet(new QTimer(this))
{
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(interval);
    connect(m_quiet, &QTimer::timeout, this, [this] {
        if (std::exchange(m_changedMeanwhile, false))
            report();
    });
}

PathWatch::~PathWatch()
{
    stop();
}

void PathWatch::start()
{
    if (m_inotify < 0) {
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_inotify < 0)
            return;
        m_notifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
    }
    arm();
}

void PathWatch::stop()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_inotify >= 0)
        ::close(m_inotify);
    m_inotify = -1;
    m_watches.clear();
    m_quiet->stop();
    m_changedMeanwhile = false;
}

void PathWatch::arm()
{
    std::map<int, std::set<QByteArray>> watches;
    QList<QByteArray> names = components(m_path);
    QByteArray folder("/");
    int links = 0;
    while (!names.isEmpty()) {
        const QByteArray name = names.takeFirst();
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            folder = parentOf(folder);
            continue;
        }
        // Watched before the name is looked up: whatever becomes of it from now on is reported.
        const int watch = ::inotify_add_watch(m_inotify, folder.constData(), watchedEvents);
        if (watch < 0)
            break;
        watches[watch].insert(name);
        const QByteArray entry = joined(folder, name);
        struct stat status {};
        // Not there yet: its folder's watch reports it when it is made.
        if (::lstat(entry.constData(), &status) != 0)
            break;
        if (S_ISLNK(status.st_mode)) {
            QByteArray target(PATH_MAX, '\0');
            const ssize_t length = ::readlink(entry.constData(), target.data(), size_t(target.size()));
            if (length <= 0 || length == target.size() || ++links > maximumLinks)
                break;
            target.truncate(length);
            if (target.startsWith('/'))
                folder = "/";
            names = components(target) + names;
            continue;
        }
        // The file itself, or something that is no folder in the way.
        if (!S_ISDIR(status.st_mode))
            break;
        folder = entry;
    }
    // Folders no longer on the way are let go only now, after the new ones are watched.
    for (const auto& watched : m_watches) {
        if (!watches.contains(watched.first))
            ::inotify_rm_watch(m_inotify, watched.first);
    }
    m_watches = std::move(watches);
}

void PathWatch::readEvents()
{
    bool concerned = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        for (qsizetype at = 0; at < length;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += qsizetype(sizeof event + event.len);
            // Events were lost: anything may have changed.
            if (event.mask & IN_Q_OVERFLOW) {
                concerned = true;
                continue;
            }
            const auto watched = m_watches.find(event.wd);
            if (watched == m_watches.end())
                continue;
            if (event.len == 0 ? (event.mask & folderGone) != 0 : watched->second.contains(QByteArray(name)))
                concerned = true;
        }
    }
    if (concerned)
        report();
}

void PathWatch::report()
{
    if (m_quiet->isActive()) {
        m_changedMeanwhile = true;
        return;
    }
    arm();
    m_quiet->start();
    m_changed();
}

} // namespace vesk
