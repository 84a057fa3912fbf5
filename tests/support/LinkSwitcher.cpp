/*
 * A test helper that keeps swapping a symlink between several targets on a background thread. The
 * constructor points the link at the first target before the thread starts, so the link exists
 * once construction ends. The thread then walks the targets from index 1, wrapping around, until
 * the destructor sets `m_stop` or a switch fails. Each switch builds a new symlink under a hidden
 * sibling name and renames it over the link.
 */
#include "tests/support/LinkSwitcher.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace vesk::testing {

LinkSwitcher::LinkSwitcher(QString link, QStringList targets) : m_link(std::move(link)), m_targets(std::move(targets))
{
    m_failed = !pointAt(m_targets.first());
    m_thread = std::thread([this] {
        // The index wraps: with three targets it runs 1, 2, 0, 1, … Both flags are re-read before
        // every switch.
        for (qsizetype next = 1; !m_stop.load() && !m_failed.load(); next = (next + 1) % m_targets.size()) {
            if (!pointAt(m_targets[next]))
                m_failed = true;
            else
                ++m_switches;
        }
    });
}

LinkSwitcher::~LinkSwitcher()
{
    // Setting the flag before `join` is required, because the loop only ends on `m_stop` or a
    // failure.
    m_stop = true;
    m_thread.join();
}

bool LinkSwitcher::pointAt(const QString& target) const
{
    const QByteArray link = QFile::encodeName(m_link);
    // Hidden, as a sync tool's own entries are, so no reader takes it for a folder of the store.
    const QFileInfo where(m_link);
    const QByteArray fresh
        = QFile::encodeName(where.path() + QStringLiteral("/.") + where.fileName() + QStringLiteral(".switching"));
    ::unlink(fresh.constData());
    // `rename` replaces the old link in one step, so a reader of the path sees either the old
    // target or the new one, never a missing link.
    return ::symlink(QFile::encodeName(target).constData(), fresh.constData()) == 0
           && std::rename(fresh.constData(), link.constData()) == 0;
}

} // namespace vesk::testing
