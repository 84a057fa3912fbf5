#pragma once

#include <QColor>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>

namespace vesk::testing {

// A private X server for tests that need a screen of their own shape, with the few drawing
// and layout calls they make on it.
class XvfbServer {
public:
    // `screen` as Xvfb takes it: "WIDTHxHEIGHTxDEPTH".
    explicit XvfbServer(const QString& screen);
    ~XvfbServer();

    // ":N", or empty when the server did not start.
    const QString& name() const { return m_name; }
    bool running() const { return m_connection != nullptr; }

    // Paints straight onto the root window, which is what the screen shows.
    void fill(const QRect& rect, const QColor& colour) const;

    // Replaces the server's one monitor by the given ones: the first takes over the server's
    // output, the others are regions without an output, as a user may define them.
    void setMonitors(const QList<QRect>& rects, int primary) const;

private:
    QProcess m_process;
    QString m_name;
    void* m_connection = nullptr;
};

// A 640 x 480 screen showing two monitors: `left` at the origin, painted red, and `right`
// beside it, lower, taller, primary and painted blue. The rest of the screen, which no
// monitor shows, is green.
struct TwoMonitorScreen {
    static constexpr QRect left{0, 0, 320, 240};
    static constexpr QRect right{320, 120, 320, 360};

    TwoMonitorScreen();

    XvfbServer server;
};

} // namespace vesk::testing
