#pragma once

#include <QLayout>

#include <memory>

namespace vesk {

// A row of two: a leading part that takes the room left, and a trailing part (a button, a
// state) at the end of the line. Where the line would leave the leading part less than a
// comfortable width, the trailing part moves below it, so a narrow column wraps its text
// instead of being pushed wider than the window.
class ShellReflowLayout : public QLayout {
    Q_OBJECT

public:
    // What the leading part keeps beside the trailing one: a short text all of itself, a
    // longer one about 25 characters of body text.
    static constexpr int comfortableWidth = 160;

    explicit ShellReflowLayout(QWidget* parent = nullptr);
    ~ShellReflowLayout() override;

    // A leading widget fills the room left unless `alignment` holds it to its size.
    void setLeading(QWidget* widget, Qt::Alignment alignment = {});
    void setLeading(QLayout* layout);
    // `alignment`: where the parts sit vertically while they share a line.
    void setTrailing(QWidget* widget, Qt::Alignment alignment);
    void setTrailing(QLayout* layout, Qt::Alignment alignment);
    // How far in from the leading edge the trailing part starts once it moves below.
    void setStackedIndent(int indent);

    // Whether the two share a line at `width` (the layout's own, margins included).
    bool sharesLine(int width) const;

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
    struct Placement;
    Placement place(int width) const;

    std::unique_ptr<QLayoutItem> m_leading;
    std::unique_ptr<QLayoutItem> m_trailing;
    Qt::Alignment m_lineAlignment = Qt::AlignTop;
    int m_stackedIndent = 0;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};

} // namespace vesk
