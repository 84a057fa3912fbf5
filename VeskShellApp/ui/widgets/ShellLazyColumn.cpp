#include "VeskShellApp/ui/widgets/ShellLazyColumn.h"

#include "VeskShellApp/ui/widgets/ShellRowDivider.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QMetaObject>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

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

class ShellLazyColumn::Row : public QWidget {
public:
    Row(QWidget* content, bool divided, QWidget* parent) : QWidget(parent), m_divider(new ShellRowDivider)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(content);
        column->addWidget(m_divider);
        setDivided(divided);
        // The column hands Tab on from row to row itself; left in the window's chain, the
        // controls of a row built late would come after everything else in the window.
        for (QWidget* child : findChildren<QWidget*>()) {
            if ((child->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
                child->setFocusPolicy(Qt::FocusPolicy(child->focusPolicy() & ~Qt::TabFocus));
                m_stops.append(child);
            }
        }
    }

    // Every row but the last is divided from the next.
    void setDivided(bool divided) { m_divider->setHidden(!divided); }

    // The row's controls that Tab reaches, in order.
    const QList<QPointer<QWidget>>& stops() const { return m_stops; }

    // Each layout pass asks for every row's height many times, at the width the column has
    // and at the one the layouts above it hint: the row keeps both until its own layout
    // changes.
    int heightAt(int width) const
    {
        if (m_measures[0].width != width) {
            std::swap(m_measures[0], m_measures[1]);
            if (m_measures[0].width != width)
                m_measures[0] = {width, hasHeightForWidth() ? heightForWidth(width) : sizeHint().height()};
        }
        return m_measures[0].height;
    }

protected:
    bool event(QEvent* event) override
    {
        // Its content asked for another size; the column hears of it next.
        if (event->type() == QEvent::LayoutRequest)
            m_measures = {};
        return QWidget::event(event);
    }

private:
    struct Measure {
        int width = -1;
        int height = 0;
    };

    ShellRowDivider* m_divider;
    QList<QPointer<QWidget>> m_stops;
    mutable std::array<Measure, 2> m_measures;
};

ShellLazyColumn::ShellLazyColumn(QWidget* parent) : QWidget(parent)
{
    // Said in the policy too, for a scroll area that holds the column itself.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ShellLazyColumn::setRows(qsizetype count, RowFactory makeRow, const OriginOf& originOf)
{
    // Where the user is in the list shown: the first row on screen and where it starts, and
    // the row whose control has the window's focus (in the window, or back in it once a
    // dialog over it closes).
    const QRect seen = originOf && m_count > 0 ? visibleRegion().boundingRect() : QRect();
    const bool shown = isVisible() && m_count > 0;
    const QScrollBar* bar = enclosingScrollBar();
    const qsizetype anchor
        = !seen.isEmpty() && bar && bar->value() > bar->minimum() ? std::min(rowsIn(seen).first, m_count - 1) : -1;
    const int anchorTop = anchor >= 0 ? rowTop(anchor) : 0;
    const auto [focusRow, focusStop]
        = originOf ? stopHolding(window()->focusWidget()) : std::pair<qsizetype, qsizetype>{-1, -1};

    QList<Row*> previous = std::exchange(m_rows, QList<Row*>(count, nullptr));
    // Where each row before went; -1 where it went away.
    QList<qsizetype> successors(previous.size(), -1);
    m_builtCount = 0;
    for (qsizetype index = 0; originOf && index < count; ++index) {
        const Origin origin = originOf(index);
        if (origin.row < 0 || origin.row >= previous.size())
            continue;
        successors[origin.row] = index;
        if (origin.unchanged && previous[origin.row]) {
            m_rows[index] = std::exchange(previous[origin.row], nullptr);
            m_rows[index]->setDivided(index + 1 < count);
            ++m_builtCount;
        }
    }
    // The row in the place of one before: the one that continues it, else the next one left
    // after it, else the last one left before it.
    const auto follower = [&successors, count](qsizetype row) -> qsizetype {
        if (row < 0 || count == 0)
            return -1;
        for (qsizetype later = row; later < successors.size(); ++later) {
            if (successors[later] >= 0)
                return successors[later];
        }
        for (qsizetype earlier = row - 1; earlier >= 0; --earlier) {
            if (successors[earlier] >= 0)
                return successors[earlier];
        }
        return std::min(row, count - 1);
    };
    const qsizetype newAnchor = follower(anchor);
    m_count = count;
    m_makeRow = std::move(makeRow);
    m_pendingScroll.reset();
    setFocusPolicy(count > 0 ? Qt::TabFocus : Qt::NoFocus);

    m_firstScreen = 0;
    if (newAnchor >= 0) {
        // What the screen showed shows again at once, built, rather than rows to come.
        buildDown(newAnchor, seen.bottom() + 1 - anchorTop, width());
    } else if (!shown) {
        // Nothing of the list shows yet: the view around it paints first, at once, and the
        // rows it shows come on the turns after, each paint asking for its own. The first row
        // gives the others the height they count at until then.
        if (m_count > 0 && !m_rows[0])
            build(0);
    } else {
        // A screen's height of rows, as wide as the screen if the column has no place yet.
        const QSize screenSize = screen() ? screen()->availableSize() : QSize();
        buildDown(0, screenSize.height(), std::max(width(), screenSize.width()));
    }
    noteFirstScreen();

    // A row that went took the focus with it: it goes to the same control of the row in its
    // place, before the row is hidden, which would hand it on down the window.
    if (focusRow >= 0 && previous[focusRow]) {
        const qsizetype row = follower(focusRow);
        if (row >= 0 && !m_rows[row])
            build(row);
        const QList<QPointer<QWidget>>& stops = row >= 0 ? m_rows[row]->stops() : QList<QPointer<QWidget>>();
        if (QWidget* stop = stops.isEmpty() ? nullptr : stops[std::clamp(focusStop, qsizetype(0), stops.size() - 1)])
            stop->setFocus(Qt::OtherFocusReason);
    }
    // Hidden at once, deleted on a later turn: the row whose button led here may still be
    // on the stack.
    for (Row* row : std::as_const(previous)) {
        if (row) {
            row->hide();
            row->deleteLater();
        }
    }
    updateGeometry();
    placeRows();
    if (newAnchor >= 0) {
        if (const int shift = rowTop(newAnchor) - anchorTop; shift != 0)
            scrollBy(shift);
    }
}

void ShellLazyColumn::noteFirstScreen()
{
    const int reach = screen() ? screen()->availableSize().height() : 0;
    int filled = rowTop(m_firstScreen);
    while (m_firstScreen < m_count && m_rows[m_firstScreen] && filled < reach)
        filled += m_rows[m_firstScreen++]->heightAt(width());
}

void ShellLazyColumn::buildDown(qsizetype first, int height, int width)
{
    int filled = 0;
    for (qsizetype index = first; index < m_count && filled < height; ++index) {
        if (!m_rows[index])
            build(index);
        filled += m_rows[index]->heightAt(width);
    }
}

std::pair<qsizetype, qsizetype> ShellLazyColumn::stopHolding(const QWidget* widget) const
{
    const QWidget* rowWidget = widget;
    while (rowWidget && rowWidget->parentWidget() != this)
        rowWidget = rowWidget->parentWidget();
    const qsizetype row = rowWidget ? m_rows.indexOf(rowWidget) : -1;
    if (row < 0)
        return {-1, -1};
    const QList<QPointer<QWidget>>& stops = m_rows[row]->stops();
    const auto stop = std::find_if(stops.cbegin(), stops.cend(),
                                   [widget](const QPointer<QWidget>& control) { return control.data() == widget; });
    return {row, stop == stops.cend() ? -1 : stop - stops.cbegin()};
}

QSize ShellLazyColumn::sizeHint() const
{
    // As a box of the rows would hint: their own heights, which their layouts keep, at the
    // width of the widest row of the first screen. Layouts above ask for the height at the
    // hinted width too, so a hint that grew with every wider row built later would have every
    // built row measured again each time.
    int width = 0;
    qint64 height = 0;
    for (qsizetype index = 0; index < m_count; ++index) {
        if (const Row* row = m_rows[index]) {
            const QSize hint = row->sizeHint();
            if (index < m_firstScreen)
                width = std::max(width, hint.width());
            height += hint.height();
        }
    }
    if (m_builtCount > 0)
        height += height / m_builtCount * (m_count - m_builtCount);
    return QSize(width, int(height));
}

QSize ShellLazyColumn::minimumSizeHint() const
{
    int width = 0;
    for (const Row* row : m_rows) {
        if (row)
            width = std::max(width, row->minimumSizeHint().width());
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
    for (const Row* row : m_rows) {
        if (row)
            height += row->heightAt(width);
    }
    return height;
}

int ShellLazyColumn::estimatedHeight(int width) const
{
    return m_builtCount == 0 ? 0 : int(builtHeight(width) / m_builtCount);
}

bool ShellLazyColumn::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // A row that changed its size hint asks its parent, the column, to lay out again.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeRows();
    }
    return handled;
}

int ShellLazyColumn::rowTop(qsizetype index) const
{
    const int estimate = estimatedHeight(width());
    int top = 0;
    for (qsizetype row = 0; row < index; ++row)
        top += m_rows[row] ? m_rows[row]->heightAt(width()) : estimate;
    return top;
}

std::pair<qsizetype, qsizetype> ShellLazyColumn::rowsIn(const QRect& area) const
{
    const int estimate = estimatedHeight(width());
    qsizetype first = m_count;
    qsizetype last = -1;
    int top = 0;
    for (qsizetype row = 0; row < m_count && top <= area.bottom(); ++row) {
        const int bottom = top + (m_rows[row] ? m_rows[row]->heightAt(width()) : estimate);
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
        if (!m_rows[row])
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
    Row* row = new Row(m_makeRow(index), index + 1 < m_count, this);
    row->show();
    m_rows[index] = row;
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
    const int anchorTop = rowTop(anchor);

    QElapsedTimer clock;
    clock.start();
    bool builtAny = false;
    // Builds the rows in `area` that are not built yet, nearest the seen part first, while
    // the turn has time; returns whether it had time for all of them.
    const auto buildIn = [this, &clock, &builtAny](const QRect& area, bool upward) {
        const auto [first, last] = rowsIn(area);
        for (qsizetype step = 0; step <= last - first; ++step) {
            const qsizetype row = upward ? last - step : first + step;
            if (m_rows[row])
                continue;
            if (builtAny && clock.nsecsElapsed() >= turnBudgetNs)
                return false;
            build(row);
            // Measured here, on the turn's time: the layout that follows the turn measures
            // every new row, and shaping their texts there went over any frame.
            m_rows[row]->heightAt(width());
            builtAny = true;
        }
        return true;
    };
    const QRect below(seen.left(), seen.bottom() + 1, seen.width(), reach);
    const QRect above(seen.left(), seen.top() - reach, seen.width(), reach);
    const bool done = buildIn(seen, atEnd) && buildIn(below, false) && buildIn(above, true);
    if (!builtAny)
        return;
    noteFirstScreen();
    updateGeometry();
    placeRows();
    // Rows built above the ones on screen (or the estimate they changed) moved those rows.
    if (const int shift = rowTop(anchor) - anchorTop; shift != 0)
        scrollBy(shift);
    if (!done) {
        m_buildQueued = true;
        QMetaObject::invokeMethod(this, &ShellLazyColumn::buildTurn, Qt::QueuedConnection);
    }
}

void ShellLazyColumn::placeRows()
{
    const int estimate = estimatedHeight(width());
    int top = 0;
    for (Row* row : std::as_const(m_rows)) {
        if (!row) {
            top += estimate;
            continue;
        }
        const int height = row->heightAt(width());
        row->setGeometry(0, top, width(), height);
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

bool ShellLazyColumn::releaseRows(const QDeadlineTimer& deadline)
{
    for (qsizetype index = m_count - 1; index >= 0 && m_builtCount > 0; --index) {
        if (Row* row = std::exchange(m_rows[index], nullptr)) {
            delete row;
            --m_builtCount;
            if (deadline.hasExpired())
                break;
        }
    }
    return m_builtCount == 0;
}

void ShellLazyColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRows();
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
    const auto [row, at] = stopHolding(QApplication::focusWidget());
    if (row < 0)
        return QWidget::focusNextPrevChild(next);
    const QList<QPointer<QWidget>>& stops = m_rows[row]->stops();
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
        if (!m_rows[row]) {
            build(row);
            updateGeometry();
            placeRows();
        }
        const Row& built = *m_rows[row];
        QList<QWidget*> controls;
        for (const QPointer<QWidget>& stop : built.stops()) {
            if (stop && stop->isVisibleTo(this) && stop->isEnabled())
                controls.append(stop);
        }
        if (controls.isEmpty())
            continue;
        controls[next ? 0 : controls.size() - 1]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        // The whole row comes into view, as the scroll area brings a control reached by Tab.
        if (QAbstractScrollArea* area = enclosingScrollArea(*this)) {
            const QRect inViewport(built.mapTo(area->viewport(), QPoint(0, 0)), built.size());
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
