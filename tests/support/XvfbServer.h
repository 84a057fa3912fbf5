#pragma once

// A private X server for tests that need a screen of their own shape, and the few drawing
// and layout calls they make on it. Include it last: Xlib's macros clash with other headers.

#include <QColor>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>

#include <memory>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace vesk::test {

class XvfbServer {
public:
    // `screen` as Xvfb takes it: "WIDTHxHEIGHTxDEPTH".
    explicit XvfbServer(const QString& screen)
    {
        // Xvfb picks a free display number itself and writes it to the given descriptor.
        m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                 QStringLiteral("0"), screen, QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
        QByteArray number;
        while (!number.endsWith('\n') && m_process.waitForReadyRead(30000)) {
            number += m_process.readAllStandardOutput();
        }
        if (number.trimmed().isEmpty()) {
            return;
        }
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        m_display.reset(XOpenDisplay(m_name.toLocal8Bit().constData()));
    }

    ~XvfbServer()
    {
        m_display.reset();
        m_process.terminate();
        m_process.waitForFinished();
    }

    // ":N", or empty when the server did not start.
    const QString& name() const { return m_name; }
    bool running() const { return m_display != nullptr; }
    Display* display() const { return m_display.get(); }

    // Paints straight onto the root window, which is what the screen shows.
    void fill(const QRect& rect, const QColor& colour) const
    {
        Display* dpy = m_display.get();
        const int screen = DefaultScreen(dpy);
        XColor exact{};
        exact.red = quint16(colour.red() * 257);
        exact.green = quint16(colour.green() * 257);
        exact.blue = quint16(colour.blue() * 257);
        XAllocColor(dpy, DefaultColormap(dpy, screen), &exact);
        GC gc = XCreateGC(dpy, DefaultRootWindow(dpy), 0, nullptr);
        XSetForeground(dpy, gc, exact.pixel);
        XFillRectangle(dpy, DefaultRootWindow(dpy), gc, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()));
        XFreeGC(dpy, gc);
        XSync(dpy, False);
    }

    // Replaces the server's one monitor by the given ones; the first takes over the
    // server's output, the others are outputless regions as a user would define them.
    void setMonitors(const QList<QRect>& rects, int primary) const
    {
        Display* dpy = m_display.get();
        const Window root = DefaultRootWindow(dpy);
        XRRScreenResources* resources = XRRGetScreenResources(dpy, root);
        RROutput output = resources->outputs[0];
        for (int i = 0; i < rects.size(); ++i) {
            XRRMonitorInfo* monitor = XRRAllocateMonitor(dpy, i == 0 ? 1 : 0);
            const QByteArray name = "VESK-TEST-" + QByteArray::number(i);
            monitor->name = XInternAtom(dpy, name.constData(), False);
            monitor->primary = i == primary;
            monitor->x = rects[i].x();
            monitor->y = rects[i].y();
            monitor->width = rects[i].width();
            monitor->height = rects[i].height();
            monitor->mwidth = rects[i].width();
            monitor->mheight = rects[i].height();
            if (i == 0) {
                monitor->outputs[0] = output;
            }
            XRRSetMonitor(dpy, root, monitor);
            XRRFreeMonitors(monitor);
        }
        XRRFreeScreenResources(resources);
        XSync(dpy, False);
    }

private:
    struct Closer {
        void operator()(Display* display) const { XCloseDisplay(display); }
    };

    QProcess m_process;
    QString m_name;
    std::unique_ptr<Display, Closer> m_display;
};

} // namespace vesk::test
