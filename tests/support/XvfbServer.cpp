/*
 * Starts a private Xvfb display and opens an Xlib connection to it, so tests can paint its root
 * window and define RandR monitors. The constructor reads the display number that Xvfb prints,
 * then connects. `running` is false if no number arrives. `TwoMonitorScreen` builds a 640×480
 * screen from two monitors on top of this, with the second one primary, and gives each a solid
 * colour.
 */
#include "tests/support/XvfbServer.h"

// Xlib's macros clash with Qt's and GoogleTest's names, so it stays in this file.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace vesk::testing {

namespace {

Display* asDisplay(void* connection)
{
    return static_cast<Display*>(connection);
}

} // namespace

XvfbServer::XvfbServer(const QString& screen)
{
    // Xvfb picks a free display number itself and writes it to the given descriptor.
    m_process.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                     screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray number;
    // Waits up to 30 seconds for each chunk of output and stops at the newline that ends the
    // display number.
    while (!number.endsWith('\n') && m_process.waitForReadyRead(30000)) {
        number += m_process.readAllStandardOutput();
    }
    // Without a number, `m_name` and `m_connection` stay empty and the server is not connected.
    if (number.trimmed().isEmpty()) {
        return;
    }
    m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    m_connection = XOpenDisplay(m_name.toLocal8Bit().constData());
}

XvfbServer::~XvfbServer()
{
    if (m_connection) {
        XCloseDisplay(asDisplay(m_connection));
    }
    // The Xlib connection is closed before the server stops.
    m_process.terminate();
    m_process.waitForFinished();
}

void XvfbServer::fill(const QRect& rect, const QColor& colour) const
{
    Display* display = asDisplay(m_connection);
    const Window root = DefaultRootWindow(display);
    XColor exact{};
    // Multiplying by 257 stretches 8-bit channels to X's 16-bit range: 255 × 257 = 65535.
    exact.red = quint16(colour.red() * 257);
    exact.green = quint16(colour.green() * 257);
    exact.blue = quint16(colour.blue() * 257);
    XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &exact);
    GC gc = XCreateGC(display, root, 0, nullptr);
    XSetForeground(display, gc, exact.pixel);
    XFillRectangle(display, root, gc, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()));
    XFreeGC(display, gc);
    // The sync makes the server finish drawing before the method returns, so an immediate screen
    // grab sees the colour.
    XSync(display, False);
}

void XvfbServer::setMonitors(const QList<QRect>& rects, int primary) const
{
    Display* display = asDisplay(m_connection);
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResources(display, root);
    for (int i = 0; i < rects.size(); ++i) {
        // Only the first monitor gets an output slot, which holds the screen's first output. The
        // others are defined with no outputs.
        XRRMonitorInfo* monitor = XRRAllocateMonitor(display, i == 0 ? 1 : 0);
        const QByteArray name = "VESK-TEST-" + QByteArray::number(i);
        monitor->name = XInternAtom(display, name.constData(), False);
        monitor->primary = i == primary;
        monitor->x = rects[i].x();
        monitor->y = rects[i].y();
        monitor->width = rects[i].width();
        monitor->height = rects[i].height();
        // The physical size is set equal to the pixel size.
        monitor->mwidth = rects[i].width();
        monitor->mheight = rects[i].height();
        if (i == 0) {
            monitor->outputs[0] = resources->outputs[0];
        }
        XRRSetMonitor(display, root, monitor);
        // The server keeps its own copy of the monitor set here, so the local structure is freed
        // straight away.
        XRRFreeMonitors(monitor);
    }
    XRRFreeScreenResources(resources);
    XSync(display, False);
}

TwoMonitorScreen::TwoMonitorScreen() : server(QStringLiteral("640x480x24"))
{
    if (!server.running()) {
        return;
    }
    server.setMonitors({left, right}, 1);
    // The whole screen is filled green first, so any part not covered by the left or right area
    // stays green.
    server.fill(QRect(0, 0, 640, 480), Qt::green);
    server.fill(left, Qt::red);
    server.fill(right, Qt::blue);
}

} // namespace vesk::testing
