#pragma once

#include <QWidget>

namespace vesk {

// A small determinate progress ring in the accent colour over a faint track, drawn inside
// its square frame.
class ShellCircularProgress : public QWidget {
    Q_OBJECT

public:
    explicit ShellCircularProgress(int side, QWidget* parent = nullptr);

    // Kept within 0 and 1; a value that is not finite draws an empty ring.
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
};

} // namespace vesk
