#pragma once

#include <QWidget>

namespace vesk {

// The line between two rows: the divider colour at opacity 0.4, one pixel tall.
class ShellRowDivider : public QWidget {
    Q_OBJECT

public:
    explicit ShellRowDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vesk
