#pragma once

#include <QLayout>
#include <QList>

namespace vesk {

// Short items in a line, left to right, each moving whole to the next line when the line has
// no room left for it; an item wider than a whole line gets the line and wraps itself.
class ShellFlowLayout : public QLayout {
    Q_OBJECT

public:
    explicit ShellFlowLayout(QWidget* parent = nullptr);
    ~ShellFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    // Lays the items out in `rect` (only measures when `apply` is false); returns the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};

} // namespace vesk
