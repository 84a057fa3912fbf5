#pragma once

#include <QList>
#include <QWidget>

#include <functional>

namespace vesk {

// A column of rows, each but the last followed by a ShellRowDivider, whose rows are built as
// they come into view: a list of hundreds costs what the screen shows. At first it builds as
// many rows as a screen can show; scrolling builds on, a screen ahead of what is seen. Rows
// are built from the top, so a row once seen never moves; the rows not yet built count at the
// built rows' average height.
class ShellLazyColumn : public QWidget {
    Q_OBJECT

public:
    // The row at `index`, built when the column first needs it.
    using RowFactory = std::function<QWidget*(qsizetype index)>;

    explicit ShellLazyColumn(QWidget* parent = nullptr);

    // Replaces every row with `count` rows from `makeRow`.
    void setRows(qsizetype count, RowFactory makeRow);
    qsizetype rowCount() const { return m_count; }
    qsizetype builtRowCount() const { return m_entries.size(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Builds rows until those built, laid out `width` wide, reach `bottom` or none is left.
    void buildTo(int bottom, int width);
    // Builds on to a screen's height below the part of the column that shows.
    void buildAhead();
    int builtHeight(int width) const;
    void placeEntries();

    qsizetype m_count = 0;
    RowFactory m_makeRow;
    // The built rows with their dividers, from the top.
    QList<QWidget*> m_entries;
    bool m_buildQueued = false;
};

} // namespace vesk
