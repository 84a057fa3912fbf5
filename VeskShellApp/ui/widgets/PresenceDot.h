#pragma once

#include <QColor>
#include <QWidget>

namespace vesk {

class QuickTween;

// A dot that says whether something is live: full strength when active, dimmed to 0.45 when
// not, with an optional faint ring that shows only while active. With the ring it takes
// twice its size, whether the ring shows or not.
class PresenceDot : public QWidget {
    Q_OBJECT

public:
    PresenceDot(qreal size, QColor color, bool isActive, bool showsRing, QWidget* parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    QColor color() const { return m_color; }
    void setColor(QColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
    QColor m_color;
    bool m_active;
    bool m_showsRing;
    QuickTween* m_strength; // 0 inactive, 1 active
};

} // namespace vesk
