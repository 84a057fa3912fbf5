#pragma once

#include "VeskShellCore/platform/DesktopSession.h"

#include <QProcessEnvironment>

namespace vesk {

// The applications of the X11 session that DISPLAY names, one per process that owns a
// top-level window. The frontmost one owns the active window (or, without a window manager,
// the window with the input focus). Names and identifiers come from the desktop entries the
// windows name; launching goes through those entries, never through a shell. Without an X
// display (a session of Wayland alone) there is no frontmost application and no list.
class X11DesktopSession final : public DesktopSession {
public:
    explicit X11DesktopSession(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    std::optional<RunningApplication> frontmostApplication() override;
    QList<RunningApplication> runningApplications() override;
    // With a window manager, the standard request to activate the window; without one, the
    // window is raised and given the input focus directly.
    bool activate(const RunningApplication& application) override;
    // "-b" and an identifier starts that desktop entry; "-a" and a path starts that program;
    // "-a" and a name starts the desktop entry of that name. Anything else, or no match,
    // gives 1.
    int launch(const QStringList& arguments) override;

private:
    QProcessEnvironment m_environment;
};

} // namespace vesk
