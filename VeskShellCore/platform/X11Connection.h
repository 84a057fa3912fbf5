#pragma once

#include <QProcessEnvironment>

// Xlib's own type, declared here so that callers need not include Xlib before Qt.
struct _XDisplay;

namespace vesk {

// A connection to the X server that DISPLAY names, for the session's windows and input;
// null without a display (a session of Wayland alone) or when the server cannot be reached.
// Errors the server reports on a request (a window that vanished while we looked at it)
// leave the request without effect instead of ending the process, as Xlib would by default.
_XDisplay* openX11Display(const QProcessEnvironment& environment);

} // namespace vesk
