#include "VeskShellApp/ui/widgets/ShellLazyColumn.h"

#include "VeskShellApp/ui/widgets/ShellRowDivider.h"

#include <QMetaObject>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {

namespace {

int entryHeight(const QWidget& entry, int width)
{
    return entry.hasHeightForWidth() ? entry.heightForWidth(width) : entry.sizeHint().height();
}

} // namespace

ShellLazyColumn::ShellLazyColumn(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ShellLazyColumn::setRows(qsizetype count, RowFactory makeRow)
{
    // Hidden at once, deleted on a later turn: the row whose button led here may still be
    // on the stack.
    for (QWidget* entry : std::as_const(m_entries)) {
        entry->hide();
        entry->deleteLater();
    }
    m_entries.clear();
    m_count = count;
    m_makeRow = std::move(makeRow);
    // Before the column has its place, a screen's height of rows as wide as the screen: at
    // least what the first paint shows wherever the column sits.
    const QSize screenSize = screen() ? screen()->availableSize() : QSize();
    buildTo(screenSize.height(), std::max(width(), screenSize.width()));
    updateGeometry();
    placeEntries();
}

QSize ShellLazyColumn::sizeHint() const
{
    int width = 0;
    for (const QWidget* entry : m_entries)
        width = std::max(width, entry->sizeHint().width());
    return QSize(width, heightForWidth(width));
}

QSize ShellLazyColumn::minimumSizeHint() const
{
    int width = 0;
    for (const QWidget* entry : m_entries)
        width = std::max(width, entry->minimumSizeHint().width());
    return QSize(width, 0);
}

bool ShellLazyColumn::hasHeightForWidth() const
{
    return true;
}

int ShellLazyColumn::heightForWidth(int width) const
{
    const int built = builtHeight(width);
    if (m_entries.isEmpty())
        return 0;
    const qsizetype waiting = m_count - m_entries.size();
    return built + int(qint64(built) * waiting / m_entries.size());
}

int ShellLazyColumn::builtHeight(int width) const
{
    int height = 0;
    for (const QWidget* entry : m_entries)
        height += entryHeight(*entry, width);
    return height;
}

void ShellLazyColumn::buildTo(int bottom, int width)
{
    int height = builtHeight(width);
    while (m_entries.size() < m_count && height < bottom) {
        const qsizetype index = m_entries.size();
        auto* entry = new QWidget(this);
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(m_makeRow(index));
        if (index + 1 < m_count)
            column->addWidget(new ShellRowDivider);
        entry->show();
        m_entries.append(entry);
        height += entryHeight(*entry, width);
    }
}

void ShellLazyColumn::buildAhead()
{
    m_buildQueued = false;
    const QRect seen = visibleRegion().boundingRect();
    if (seen.isEmpty() || m_entries.size() == m_count)
        return;
    const qsizetype before = m_entries.size();
    const int screenHeight = screen() ? screen()->availableSize().height() : seen.height();
    buildTo(seen.bottom() + screenHeight, width());
    if (m_entries.size() == before)
        return;
    updateGeometry();
    placeEntries();
}

void ShellLazyColumn::placeEntries()
{
    int top = 0;
    for (QWidget* entry : std::as_const(m_entries)) {
        const int height = entryHeight(*entry, width());
        entry->setGeometry(0, top, width(), height);
        top += height;
    }
}

void ShellLazyColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeEntries();
}

void ShellLazyColumn::paintEvent(QPaintEvent*)
{
    // Painting shows where the column is seen; rows are built on the next turn, never while
    // the window paints.
    if (m_buildQueued || m_entries.size() == m_count)
        return;
    const QRect seen = visibleRegion().boundingRect();
    const int screenHeight = screen() ? screen()->availableSize().height() : seen.height();
    const int builtBottom = m_entries.isEmpty() ? 0 : m_entries.last()->geometry().bottom();
    if (seen.isEmpty() || seen.bottom() + screenHeight / 2 <= builtBottom)
        return;
    m_buildQueued = true;
    QMetaObject::invokeMethod(this, &ShellLazyColumn::buildAhead, Qt::QueuedConnection);
}

} // namespace vesk
