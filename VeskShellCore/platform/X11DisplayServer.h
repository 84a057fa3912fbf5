#pragma once

#include "VeskShellCore/platform/DisplayServer.h"

#include <QProcessEnvironment>

namespace vesk {

// The screen of the X server that DISPLAY names. Its active displays are the server's
// RandR monitors (or the whole root window where the server has no monitor list), the main
// display being the primary monitor. A Wayland session is not offered: its X server shows
// only the programs that run under X, so a picture of it would not be the screen.
class X11DisplayServer : public DisplayServer {
public:
    explicit X11DisplayServer(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    std::unique_ptr<DisplayConnection> connect() const override;

private:
    QProcessEnvironment m_environment;
};

} // namespace vesk
