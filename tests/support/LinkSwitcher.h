#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

namespace vesk::testing {

// A sync tool publishing a new copy of a folder, over and over: a second thread points the link
// at `link` at each of `targets` in turn, as fast as it can, by renaming a new link over it (so
// the path always names one whole copy), until the value goes. The link points at the first
// target before the constructor returns.
class LinkSwitcher {
public:
    LinkSwitcher(QString link, QStringList targets);
    ~LinkSwitcher();
    LinkSwitcher(const LinkSwitcher&) = delete;
    LinkSwitcher& operator=(const LinkSwitcher&) = delete;

    // How often the link was switched so far; false from `failed()` while every switch worked.
    int switches() const { return m_switches.load(); }
    bool failed() const { return m_failed.load(); }

private:
    bool pointAt(const QString& target) const;

    QString m_link;
    QStringList m_targets;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_switches{0};
    std::thread m_thread;
};

} // namespace vesk::testing
