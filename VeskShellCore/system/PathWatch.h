#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <set>

class QSocketNotifier;
class QTimer;

namespace vesk {

// Says when what a path names may have changed: the file itself (written in place, replaced,
// its mode changed, removed, made) or any folder or link on the way to it, links followed to
// where they lead as they stand at each change.
//
// It watches (inotify) every folder in which a name of the path is looked up, and a change
// there counts only when it concerns that name, or the folder itself went: other activity in
// those folders, such as a busy home folder, costs no more than reading its events. A folder
// is watched before its next name is looked up, and the whole way is walked again after every
// change that counts, so no order of changes, however quick, leaves a folder unwatched. The
// first change is reported at once; while changes go on, at most one more per `interval`.
class PathWatch final : public QObject {
public:
    PathWatch(const QString& path, std::function<void()> changed,
              std::chrono::milliseconds interval = std::chrono::milliseconds(250), QObject* parent = nullptr);
    ~PathWatch() override;

    PathWatch(const PathWatch&) = delete;
    PathWatch& operator=(const PathWatch&) = delete;

    // Watches from now on (again, after stop); a change made before is not reported.
    void start();
    // Watches nothing and drops a report still due.
    void stop();

private:
    // Walks the path and watches each folder on the way, then lets go of folders left behind.
    void arm();
    void readEvents();
    void report();

    QByteArray m_path;
    std::function<void()> m_changed;
    int m_inotify = -1;
    QSocketNotifier* m_notifier = nullptr;
    // Runs for `interval` after a report; a change meanwhile is reported when it ends.
    QTimer* m_quiet = nullptr;
    bool m_changedMeanwhile = false;
    // Each watched folder, by its watch descriptor, with the names in it on the way.
    std::map<int, std::set<QByteArray>> m_watches;
};

} // namespace vesk
