#pragma once

#include <QWidget>

namespace vesk {

// What the window shows while the launch state loads: the mark, a spinner, "Loading Vesk".
class LaunchingPage : public QWidget {
    Q_OBJECT

public:
    explicit LaunchingPage(QWidget* parent = nullptr);
};

} // namespace vesk
