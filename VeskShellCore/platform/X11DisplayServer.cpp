#include "VeskShellCore/platform/X11DisplayServer.h"

#include <QSysInfo>

#include <algorithm>
#include <bit>

// Xlib's macros (None, Bool, Status, ...) clash with Qt's names, so it comes in last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace vesk {

namespace {

struct Monitor {
    quint32 identifier = 0;
    QRect rect;
    bool primary = false;
};

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// Scales the bits of one colour channel, wherever the visual puts them, to 0..255.
int channelValue(unsigned long pixel, unsigned long mask)
{
    if (mask == 0) {
        return 0;
    }
    const unsigned long maximum = mask >> std::countr_zero(mask);
    return int(((pixel & mask) >> std::countr_zero(mask)) * 255 / maximum);
}

QImage toImage(const XImage& picture)
{
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    if (image.isNull()) {
        return image;
    }
    const int hostOrder = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst;
    const bool hostRgb32 = picture.bits_per_pixel == 32 && picture.byte_order == hostOrder
                           && picture.red_mask == 0xff0000 && picture.green_mask == 0xff00 && picture.blue_mask == 0xff;
    for (int y = 0; y < picture.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (hostRgb32) {
            // The common 24-bit visual is already our layout; only the unused top byte,
            // which the server leaves at zero, must read as opaque.
            const auto* source = reinterpret_cast<const quint32*>(picture.data + qsizetype(y) * picture.bytes_per_line);
            for (int x = 0; x < picture.width; ++x) {
                row[x] = source[x] | 0xff000000u;
            }
            continue;
        }
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long pixel = XGetPixel(const_cast<XImage*>(&picture), x, y);
            row[x] = qRgb(channelValue(pixel, picture.red_mask), channelValue(pixel, picture.green_mask),
                          channelValue(pixel, picture.blue_mask));
        }
    }
    return image;
}

class X11DisplayConnection : public DisplayConnection {
public:
    explicit X11DisplayConnection(Display* display) : m_display(display) {}

    std::optional<quint32> activeDisplayCount() override
    {
        const auto monitors = readMonitors();
        if (!monitors) {
            return std::nullopt;
        }
        return quint32(monitors->size());
    }

    std::optional<QList<quint32>> activeDisplays(quint32 capacity) override
    {
        auto monitors = readMonitors();
        if (!monitors) {
            return std::nullopt;
        }
        m_monitors = *monitors;
        QList<quint32> identifiers;
        for (const Monitor& monitor : m_monitors) {
            if (quint32(identifiers.size()) == capacity) {
                break;
            }
            identifiers.append(monitor.identifier);
        }
        return identifiers;
    }

    QRectF displayBounds(quint32 display) override
    {
        const Monitor* monitor = find(display);
        if (!monitor) {
            return {};
        }
        return QRectF(monitor->rect.translated(-m_monitors.front().rect.topLeft()));
    }

    QImage displayImage(quint32 display) override
    {
        const Monitor* monitor = find(display);
        if (!monitor || !rootRect().contains(monitor->rect)) {
            return {};
        }
        const QRect& rect = monitor->rect;
        std::unique_ptr<XImage, ImageDestroyer> picture(XGetImage(m_display.get(), root(), rect.x(), rect.y(),
                                                                  unsigned(rect.width()), unsigned(rect.height()),
                                                                  AllPlanes, ZPixmap));
        if (!picture) {
            return {};
        }
        return toImage(*picture);
    }

private:
    Window root() const { return DefaultRootWindow(m_display.get()); }

    QRect rootRect() const
    {
        const int screen = DefaultScreen(m_display.get());
        return QRect(0, 0, DisplayWidth(m_display.get(), screen), DisplayHeight(m_display.get(), screen));
    }

    const Monitor* find(quint32 display) const
    {
        const auto it = std::find_if(m_monitors.cbegin(), m_monitors.cend(),
                                     [display](const Monitor& monitor) { return monitor.identifier == display; });
        return it == m_monitors.cend() ? nullptr : &*it;
    }

    bool hasMonitorList() const
    {
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        // Asking an older server for its monitors is a protocol error, which Xlib answers by
        // ending the process.
        return XRRQueryExtension(m_display.get(), &eventBase, &errorBase)
               && XRRQueryVersion(m_display.get(), &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    }

    // The active monitors, the primary one first.
    std::optional<QList<Monitor>> readMonitors() const
    {
        if (!hasMonitorList()) {
            return QList<Monitor>{{quint32(root()), rootRect(), true}};
        }
        int count = 0;
        XRRMonitorInfo* infos = XRRGetMonitors(m_display.get(), root(), True, &count);
        if (count < 0) {
            return std::nullopt;
        }
        QList<Monitor> monitors;
        for (int i = 0; i < count; ++i) {
            const XRRMonitorInfo& info = infos[i];
            monitors.append({quint32(info.name), QRect(info.x, info.y, info.width, info.height), info.primary != 0});
        }
        XRRFreeMonitors(infos);
        std::stable_partition(monitors.begin(), monitors.end(), [](const Monitor& monitor) { return monitor.primary; });
        return monitors;
    }

    std::unique_ptr<Display, DisplayCloser> m_display;
    QList<Monitor> m_monitors;
};

} // namespace

X11DisplayServer::X11DisplayServer(QProcessEnvironment environment) : m_environment(std::move(environment)) {}

std::unique_ptr<DisplayConnection> X11DisplayServer::connect() const
{
    const QByteArray name = m_environment.value(QStringLiteral("DISPLAY")).toLocal8Bit();
    if (name.isEmpty() || !m_environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()) {
        return nullptr;
    }
    Display* display = XOpenDisplay(name.constData());
    if (!display) {
        return nullptr;
    }
    return std::make_unique<X11DisplayConnection>(display);
}

} // namespace vesk
