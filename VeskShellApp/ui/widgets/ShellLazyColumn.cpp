#include "VeskShellApp/ui/widgets/ShellLazyColumn.h"

#include "VeskShellApp/ui/widgets/ShellRowDivider.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QMetaObject>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {

namespace {

// What one turn of the event loop spends on building rows: under a third of a 60 Hz frame,
// leaving the rest to the layout and the paint that follow in the same turn.
constexpr qint64 turnBudgetNs = 5'000'000;


QAbstractScrollArea* enclosingScrollArea(const QWidget& widget)
{
    for (QWidget* ancestor = widget.parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor); area && area->viewport()->isAncestorOf(&widget))
            return area;
    }
    return nullptr;
}

} // namespace

ShellLazyColumn::ShellLazyColumn(QWidget* parent) : QWidget(parent)
{
    // Said in the policy too, for a scroll area that holds the column itself.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ShellLazyColumn::setRows(qsizetype count, RowFactory makeRow)
{
    // Hidden at once, deleted on a later turn: the row whose button led here may still be
    // on the stack.
    for (const Entry& entry : std::as_const(m_entries)) {
        if (entry.widget) {
            entry.widget->hide();
            entry.widget->deleteLater();
        }
    }
    m_entries = QList<Entry>(count);
    m_count = count;
    m_builtCount = 0;
    m_pendingScroll.reset();
    m_makeRow = std::move(makeRow);
    setFocusPolicy(count > 0 ? Qt::TabFocus : Qt::NoFocus);
    // Before the column has its place, a screen's height of rows as wide as the screen: at
    // least what the first paint shows wherever the column sits.
    const QSize screenSize = screen() ? screen()->availableSize() : QSize();
    const int width = std::max(this->width(), screenSize.width());
    int height = 0;
    for (qsizetype index = 0; index < m_count && height < screenSize.height(); ++index) {
        build(index);
        height += entryHeight(m_entries[index], width);
    }
    updateGeometry();
    placeEntries();
}

QSize ShellLazyColumn::sizeHint() const
{
    int width = 0;
    for (const Entry& entry : m_entries) {
        if (entry.widget)
            width = std::max(width, entry.widget->sizeHint().width());
    }
    return QSize(width, heightForWidth(width));
}

QSize ShellLazyColumn::minimumSizeHint() const
{
    int width = 0;
    for (const Entry& entry : m_entries) {
        if (entry.widget)
            width = std::max(width, entry.widget->minimumSizeHint().width());
    }
    return QSize(width, 0);
}

bool ShellLazyColumn::hasHeightForWidth() const
{
    return true;
}

int ShellLazyColumn::heightForWidth(int width) const
{
    if (m_builtCount == 0)
        return 0;
    const qint64 built = builtHeight(width);
    return int(built + built / m_builtCount * (m_count - m_builtCount));
}

qint64 ShellLazyColumn::builtHeight(int width) const
{
    qint64 height = 0;
    for (const Entry& entry : m_entries) {
        if (entry.widget)
            height += entryHeight(entry, width);
    }
    return height;
}

int ShellLazyColumn::estimatedHeight(int width) const
{
    return m_builtCount == 0 ? 0 : int(builtHeight(width) / m_builtCount);
}

int ShellLazyColumn::entryHeight(const Entry& entry, int width) const
{
    if (entry.measuredWidth != width) {
        const QWidget& widget = *entry.widget;
        entry.height = widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height();
        entry.measuredWidth = width;
    }
    return entry.height;
}

bool ShellLazyColumn::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // A row that changed its size hint asks its parent, the column, to lay out again.
    if (event->type() == QEvent::LayoutRequest) {
        for (const Entry& entry : std::as_const(m_entries))
            entry.measuredWidth = -1;
        updateGeometry();
        placeEntries();
    }
    return handled;
}

int ShellLazyColumn::entryTop(qsizetype index) const
{
    const int estimate = estimatedHeight(width());
    int top = 0;
    for (qsizetype row = 0; row < index; ++row) {
        const Entry& entry = m_entries[row];
        top += entry.widget ? entryHeight(entry, width()) : estimate;
    }
    return top;
}

std::pair<qsizetype, qsizetype> ShellLazyColumn::rowsIn(const QRect& area) const
{
    const int estimate = estimatedHeight(width());
    qsizetype first = m_count;
    qsizetype last = -1;
    int top = 0;
    for (qsizetype row = 0; row < m_count && top <= area.bottom(); ++row) {
        const Entry& entry = m_entries[row];
        const int bottom = top + (entry.widget ? entryHeight(entry, width()) : estimate);
        if (bottom > area.top()) {
            first = std::min(first, row);
            last = row;
        }
        top = bottom;
    }
    return {first, last};
}

bool ShellLazyColumn::needsBuilding(const QRect& seen, int reach) const
{
    const auto [first, last] = rowsIn(seen.adjusted(0, -reach, 0, reach));
    for (qsizetype row = first; row <= last; ++row) {
        if (!m_entries[row].widget)
            return true;
    }
    return false;
}

int ShellLazyColumn::screenHeight(const QRect& seen) const
{
    return screen() ? screen()->availableSize().height() : seen.height();
}

void ShellLazyColumn::build(qsizetype index)
{
    auto* entry = new QWidget(this);
    auto* column = new QVBoxLayout(entry);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_makeRow(index));
    if (index + 1 < m_count)
        column->addWidget(new ShellRowDivider);
    // The column hands Tab on from row to row itself; left in the window's chain, the
    // controls of a row built late would come after everything else in the window.
    Entry& slot = m_entries[index];
    for (QWidget* child : entry->findChildren<QWidget*>()) {
        if ((child->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
            child->setFocusPolicy(Qt::FocusPolicy(child->focusPolicy() & ~Qt::TabFocus));
            slot.stops.append(child);
        }
    }
    entry->show();
    slot.widget = entry;
    ++m_builtCount;
}

void ShellLazyColumn::buildTurn()
{
    m_buildQueued = false;
    const QRect seen = visibleRegion().boundingRect();
    if (seen.isEmpty() || m_builtCount == m_count)
        return;
    const int reach = screenHeight(seen);
    // What stays where it shows: the first row on screen, or, at the column's end, the end.
    const bool atEnd = seen.bottom() >= height() - 1;
    const qsizetype anchor = atEnd ? m_count : rowsIn(seen).first;
    const int anchorTop = entryTop(anchor);

    QElapsedTimer clock;
    clock.start();
    bool builtAny = false;
    // Builds the rows in `area` that are not built yet, nearest the seen part first, while
    // the turn has time; returns whether it had time for all of them.
    const auto buildIn = [this, &clock, &builtAny](const QRect& area, bool upward) {
        const auto [first, last] = rowsIn(area);
        for (qsizetype step = 0; step <= last - first; ++step) {
            const qsizetype row = upward ? last - step : first + step;
            if (m_entries[row].widget)
                continue;
            if (builtAny && clock.nsecsElapsed() >= turnBudgetNs)
                return false;
            build(row);
            builtAny = true;
        }
        return true;
    };
    const QRect below(seen.left(), seen.bottom() + 1, seen.width(), reach);
    const QRect above(seen.left(), seen.top() - reach, seen.width(), reach);
    const bool done = buildIn(seen, atEnd) && buildIn(below, false) && buildIn(above, true);
    if (!builtAny)
        return;
    updateGeometry();
    placeEntries();
    // Rows built above the ones on screen (or the estimate they changed) moved those rows.
    if (const int shift = entryTop(anchor) - anchorTop; shift != 0)
        scrollBy(shift);
    if (!done) {
        m_buildQueued = true;
        QMetaObject::invokeMethod(this, &ShellLazyColumn::buildTurn, Qt::QueuedConnection);
    }
}

void ShellLazyColumn::placeEntries()
{
    const int estimate = estimatedHeight(width());
    int top = 0;
    for (const Entry& entry : std::as_const(m_entries)) {
        if (!entry.widget) {
            top += estimate;
            continue;
        }
        const int height = entryHeight(entry, width());
        entry.widget->setGeometry(0, top, width(), height);
        top += height;
    }
}

QScrollBar* ShellLazyColumn::enclosingScrollBar() const
{
    QAbstractScrollArea* area = enclosingScrollArea(*this);
    return area ? area->verticalScrollBar() : nullptr;
}

void ShellLazyColumn::scrollBy(int shift)
{
    QScrollBar* bar = enclosingScrollBar();
    if (!bar)
        return;
    // A move still waiting for its range is where the rows on screen are meant to be.
    const int target = m_pendingScroll.value_or(bar->value()) + shift;
    bar->setValue(target);
    if (bar->value() == target)
        return;
    // The column's new height reaches the scroll area on a later layout pass; the rest of
    // the move waits for the range it needs.
    m_pendingScroll = target;
    if (m_watchedBar != bar) {
        m_watchedBar = bar;
        connect(bar, &QScrollBar::rangeChanged, this, [this, bar] {
            if (!m_pendingScroll || bar != m_watchedBar)
                return;
            bar->setValue(*m_pendingScroll);
            if (bar->value() == *m_pendingScroll)
                m_pendingScroll.reset();
        });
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
    if (m_buildQueued || m_builtCount == m_count)
        return;
    const QRect seen = visibleRegion().boundingRect();
    if (seen.isEmpty() || !needsBuilding(seen, screenHeight(seen) / 2))
        return;
    m_buildQueued = true;
    QMetaObject::invokeMethod(this, &ShellLazyColumn::buildTurn, Qt::QueuedConnection);
}

void ShellLazyColumn::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (m_handingOn || m_count == 0)
        return;
    const bool backward = event->reason() == Qt::BacktabFocusReason;
    focusRow(backward ? m_count - 1 : 0, !backward);
}

bool ShellLazyColumn::focusNextPrevChild(bool next)
{
    QWidget* focused = QApplication::focusWidget();
    QWidget* entryWidget = focused;
    while (entryWidget && entryWidget->parentWidget() != this)
        entryWidget = entryWidget->parentWidget();
    const auto found = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                    [entryWidget](const Entry& entry) { return entry.widget && entry.widget == entryWidget; });
    if (!focused || found == m_entries.cend())
        return QWidget::focusNextPrevChild(next);
    const qsizetype row = found - m_entries.cbegin();
    const QList<QPointer<QWidget>>& stops = found->stops;
    const qsizetype at = stops.indexOf(focused);
    for (qsizetype stop = next ? at + 1 : at - 1; stop >= 0 && stop < stops.size(); stop += next ? 1 : -1) {
        QWidget* control = stops[stop];
        if (control && control->isVisibleTo(this) && control->isEnabled()) {
            control->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return focusRow(next ? row + 1 : row - 1, next);
}

bool ShellLazyColumn::focusRow(qsizetype index, bool next)
{
    for (qsizetype row = index; row >= 0 && row < m_count; row += next ? 1 : -1) {
        if (!m_entries[row].widget) {
            build(row);
            updateGeometry();
            placeEntries();
        }
        const Entry& entry = m_entries[row];
        QList<QWidget*> controls;
        for (const QPointer<QWidget>& stop : entry.stops) {
            if (stop && stop->isVisibleTo(this) && stop->isEnabled())
                controls.append(stop);
        }
        if (controls.isEmpty())
            continue;
        controls[next ? 0 : controls.size() - 1]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        // The whole row comes into view, as the scroll area brings a control reached by Tab.
        if (QAbstractScrollArea* area = enclosingScrollArea(*this)) {
            const QRect inViewport(entry.widget->mapTo(area->viewport(), QPoint(0, 0)), entry.widget->size());
            if (inViewport.top() < 0)
                scrollBy(inViewport.top());
            else if (inViewport.bottom() >= area->viewport()->height())
                scrollBy(std::min(inViewport.top(), inViewport.bottom() + 1 - area->viewport()->height()));
        }
        return true;
    }
    return focusOutside(next);
}

bool ShellLazyColumn::focusOutside(bool next)
{
    // The window's own Tab order goes on from the column's place in it; the column holds the
    // focus for that step without handing it back to a row.
    m_handingOn = true;
    setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    m_handingOn = false;
    return QWidget::focusNextPrevChild(next);
}

} // namespace vesk
