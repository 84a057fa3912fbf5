#pragma once

#include <QWidget>

namespace vesk {

// A determinate linear progress bar in the accent colour over a faint track.
class ShellProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit ShellProgressBar(int thickness = 4, QWidget* parent = nullptr);

    // `completed` of `total`, kept within 0 and 1. A total that is not above 0, or a value
    // that is not finite, draws an empty bar.
    void setProgress(double completed, double total);
    double fraction() const { return m_fraction; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_thickness;
    double m_fraction = 0;
};

} // namespace vesk
