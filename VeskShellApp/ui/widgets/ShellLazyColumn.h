#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QDeadlineTimer;
class QScrollBar;

namespace vesk {

// A column of rows, each but the last followed by a ShellRowDivider, whose rows are built as
// they come into view: a list of hundreds costs what the screen shows. A list that comes into
// view builds its first row at once and the rest after the first paint; after that the rows
// on screen are built first, wherever the user scrolls or jumps to, then a screen around
// them, a frame's share of time per turn of the event loop. Rows not yet built count at the
// built rows' average height; when a row built above the ones on screen turns out taller or
// shorter, the enclosing scroll area moves with it, so the rows on screen stay where they are.
//
// Tab and Shift+Tab walk the rows' controls in row order, building each row as the focus
// reaches it: the column is one Tab stop that hands the focus to its first control (its last
// one, going back), and the rows' controls take the focus from Tab only through the column.
class ShellLazyColumn : public QWidget {
    Q_OBJECT

public:
    // The row at `index`, built when the column first needs it.
    using RowFactory = std::function<QWidget*(qsizetype index)>;

    explicit ShellLazyColumn(QWidget* parent = nullptr);

    // Which row of the list before a new row continues (`row`, -1 for none), and whether it
    // still shows the same (`unchanged`), so that its built row can be kept as it is.
    struct Origin {
        qsizetype row = -1;
        bool unchanged = false;
    };
    using OriginOf = std::function<Origin(qsizetype index)>;

    // Replaces the rows with `count` rows from `makeRow`. With `originOf` the list is the one
    // shown, changed: rows that are unchanged are kept, the rows on screen stay where they are
    // (unless the enclosing scroll area is at its top, where new rows above come into view),
    // and a control of a row that changed or went keeps the window's focus in the row that
    // continues it, or in its neighbour.
    void setRows(qsizetype count, RowFactory makeRow, const OriginOf& originOf = {});
    qsizetype rowCount() const { return m_count; }
    qsizetype builtRowCount() const { return m_builtCount; }
    // For a column on its way out: deletes built rows, the last first, until `deadline` (one
    // at least); returns whether none is left.
    bool releaseRows(const QDeadlineTimer& deadline);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // A built row with its divider.
    class Row;

    // Builds the row at `index` (it must not be built yet).
    void build(qsizetype index);
    // Counts the built rows from the top into the first screen, until they fill a screen.
    void noteFirstScreen();
    // Builds the rows not built yet from `first` down, until they fill `height`.
    void buildDown(qsizetype first, int height, int width);
    // The built row holding `widget` and which of its Tab stops that is, each -1 for none.
    std::pair<qsizetype, qsizetype> stopHolding(const QWidget* widget) const;
    // One turn's building: the rows on screen, then a screen below and above them, until the
    // turn's time is spent; another turn follows while some are left.
    void buildTurn();
    // The rows that lie in `area` (the column's coordinates), as [first, last].
    std::pair<qsizetype, qsizetype> rowsIn(const QRect& area) const;
    // Whether a row between the screen's height around the seen part is still to be built.
    bool needsBuilding(const QRect& seen, int reach) const;
    // The built rows' height, and the height a row not yet built counts at, `width` wide.
    qint64 builtHeight(int width) const;
    int estimatedHeight(int width) const;
    // Where the row at `index` starts; at `rowCount()`, where the last one ends.
    int rowTop(qsizetype index) const;
    int screenHeight(const QRect& seen) const;
    void placeRows();
    // Moves the enclosing scroll area by `shift`, once its range has room for it.
    void scrollBy(int shift);
    QScrollBar* enclosingScrollBar() const;
    // Gives the focus to the first or last control of the row at `index`, or, past the rows,
    // to the next control outside the column; returns whether any took it.
    bool focusRow(qsizetype index, bool next);
    bool focusOutside(bool next);

    qsizetype m_count = 0;
    qsizetype m_builtCount = 0;
    // How many rows from the top fill the first screen, as far as they are built: the rows the
    // column's size hint takes its width from.
    qsizetype m_firstScreen = 0;
    RowFactory m_makeRow;
    // Null where a row is not built yet.
    QList<Row*> m_rows;
    bool m_buildQueued = false;
    // Set while the column takes the focus only to pass it on outside.
    bool m_handingOn = false;
    std::optional<int> m_pendingScroll;
    QPointer<QScrollBar> m_watchedBar;
};

} // namespace vesk
