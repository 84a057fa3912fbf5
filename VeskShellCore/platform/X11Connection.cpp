#include "VeskShellCore/platform/X11Connection.h"

#include <mutex>

// Xlib's macros (None, Bool, Status, ...) clash with Qt's names, so it comes in last.
#include <X11/Xlib.h>

namespace vesk {

namespace {

int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

_XDisplay* openX11Display(const QProcessEnvironment& environment)
{
    const QByteArray name = environment.value(QStringLiteral("DISPLAY")).toLocal8Bit();
    if (name.isEmpty()) {
        return nullptr;
    }
    static std::once_flag handlerInstalled;
    std::call_once(handlerInstalled, [] { XSetErrorHandler(ignoreXError); });
    return XOpenDisplay(name.constData());
}

} // namespace vesk
