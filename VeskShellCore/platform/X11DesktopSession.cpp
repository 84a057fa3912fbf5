/*
 * Answers desktop-session questions on an X11 display: which application is in front, which are
 * running, bringing one forward and starting one. Each public call opens its own display
 * connection, which is closed when the call returns, so no X state is kept between calls. Windows
 * come from the window manager's root properties, falling back to the input focus or the root's
 * mapped children when those are absent. A window's process comes from _NET_WM_PID on it or its
 * descendants, and describe names it through a GIO desktop entry, else its class or /proc.
 * Launching goes through GIO desktop entries or a direct executable path.
 */
#include "VeskShellCore/platform/X11DesktopSession.h"

#include "VeskShellCore/platform/X11Connection.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gio/gdesktopappinfo.h>
#include <memory>
#include <signal.h>

// Xlib's macros (None, Bool, Status, ...) clash with Qt's names, so it comes in last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vesk {

namespace {

// Lets unique_ptr close the connection on every return path.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Windows come and go while we look at them: what vanished reads as absent.
DisplayHandle openDisplay(const QProcessEnvironment& environment)
{
    // Null when DISPLAY is unset or the server cannot be reached; every caller checks this before
    // use.
    return DisplayHandle(openX11Display(environment));
}

// With only_if_exists False, a name the server has not seen yet is interned instead of coming back
// as None.
Atom atom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

// The 32-bit items of a property (cardinals, windows), as Xlib hands them: in longs.
QList<unsigned long> longItems(Display* display, Window window, const char* property, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QList<unsigned long> items;
    // Reads at most 4096 items from offset 0 without deleting the property. A missing property, or
    // one of another type or format, gives an empty list.
    if (XGetWindowProperty(display, window, atom(display, property), 0, 4096, False, type, &actualType, &format, &count,
                           &remaining, &data)
            == Success
        && data && format == 32 && actualType == type) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items = QList<unsigned long>(values, values + count);
    }
    // Freed even when the type check failed, since Xlib may still return a buffer of another type.
    if (data) {
        XFree(data);
    }
    return items;
}

QByteArray bytes(Display* display, Window window, const char* property)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QByteArray result;
    // Any type is accepted but only 8-bit format. The length asked for is in 32-bit units, so up
    // to 16384 bytes are read and longer values are cut.
    if (XGetWindowProperty(display, window, atom(display, property), 0, 4096, False, AnyPropertyType, &actualType,
                           &format, &count, &remaining, &data)
            == Success
        && data && format == 8) {
        result = QByteArray(reinterpret_cast<const char*>(data), qsizetype(count));
    }
    if (data) {
        XFree(data);
    }
    return result;
}

QList<Window> childWindows(Display* display, Window window)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    QList<Window> result;
    // A failed query, for example on a window that vanished, gives an empty list.
    if (XQueryTree(display, window, &root, &parent, &children, &count) && children) {
        result = QList<Window>(children, children + count);
    }
    if (children) {
        XFree(children);
    }
    return result;
}

// The window's own process, or that of the client window a window manager's frame holds.
std::optional<qint32> windowPid(Display* display, Window window)
{
    // Breadth-first: the window itself, then its children level by level. At most 64 windows are
    // examined, so a deep or wide tree without a pid ends with none.
    QList<Window> queue{window};
    constexpr int searchLimit = 64;
    for (qsizetype next = 0; next < queue.size() && next < searchLimit; ++next) {
        const QList<unsigned long> pid = longItems(display, queue.at(next), "_NET_WM_PID", XA_CARDINAL);
        // A pid of 0 counts as unset, and the search goes on.
        if (!pid.isEmpty() && pid.front() > 0) {
            return qint32(pid.front());
        }
        queue += childWindows(display, queue.at(next));
    }
    return std::nullopt;
}

// Climbs parents until the next one is the root, giving the root's direct child that holds the
// window. It stops after 100 steps, on a failed query, or when started at the root.
Window topLevel(Display* display, Window window)
{
    const Window root = DefaultRootWindow(display);
    for (int depth = 0; window != root && depth < 100; ++depth) {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) {
            break;
        }
        if (children) {
            XFree(children);
        }
        if (parent == root || parent == 0) {
            break;
        }
        window = parent;
    }
    return window;
}

struct DesktopEntry {
    QString identifier;
    QString name;
};

std::optional<DesktopEntry> desktopEntry(const QString& identifier)
{
    if (identifier.isEmpty()) {
        return std::nullopt;
    }
    // Tries the ID as given, then lower-cased: 'Term' then 'term'. The candidate that matched
    // becomes the identifier.
    for (const QString& candidate : {identifier, identifier.toLower()}) {
        GDesktopAppInfo* info = g_desktop_app_info_new((candidate + QStringLiteral(".desktop")).toUtf8().constData());
        if (info) {
            DesktopEntry entry{candidate, QString::fromUtf8(g_app_info_get_name(G_APP_INFO(info)))};
            // The name is copied into a QString before the unref, since the string belongs to the
            // info object.
            g_object_unref(info);
            return entry;
        }
    }
    return std::nullopt;
}

RunningApplication describe(Display* display, Window window, qint32 pid)
{
    // The X window is kept as handle so that activate can address it later.
    RunningApplication application{pid};
    application.handle = window;
    const QByteArray gtkIdentifier = bytes(display, window, "_GTK_APPLICATION_ID");
    // WM_CLASS holds instance then class, each NUL-terminated: 'term\0Term\0' splits into instance
    // 'term' and class 'Term'.
    const QList<QByteArray> wmClass = bytes(display, window, "WM_CLASS").split('\0');
    const QString instance = wmClass.size() > 0 ? QString::fromUtf8(wmClass.at(0)) : QString();
    const QString className = wmClass.size() > 1 ? QString::fromUtf8(wmClass.at(1)) : QString();
    std::optional<DesktopEntry> entry;
    // The first candidate with a desktop entry wins, in this order; an empty candidate is rejected
    // by desktopEntry.
    for (const QString& candidate : {QString::fromUtf8(gtkIdentifier), instance, className}) {
        if ((entry = desktopEntry(candidate))) {
            break;
        }
    }
    if (entry) {
        application.bundleIdentifier = entry->identifier;
        application.localizedName = entry->name;
    } else if (!className.isEmpty()) {
        application.localizedName = className;
    } else {
        // Last resort: the process's command name from /proc, trimmed of its newline.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly)) {
            const QString name = QString::fromUtf8(comm.readAll()).trimmed();
            if (!name.isEmpty()) {
                application.localizedName = name;
            }
        }
    }
    // The target is empty when the link cannot be read, such as for another user's process;
    // bundlePath is then left unset.
    const QString executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (!executable.isEmpty()) {
        application.bundlePath = executable;
    }
    // Signal 0 only probes. Only ESRCH counts as ended, so a process that exists but refuses the
    // signal still reads as running.
    application.terminated = kill(pid, 0) != 0 && errno == ESRCH;
    return application;
}

bool launchDesktopEntry(GAppInfo* info)
{
    GError* error = nullptr;
    const bool launched = g_app_info_launch(info, nullptr, nullptr, &error);
    g_clear_error(&error);
    return launched;
}

} // namespace

X11DesktopSession::X11DesktopSession(QProcessEnvironment environment) : m_environment(std::move(environment)) {}

std::optional<RunningApplication> X11DesktopSession::frontmostApplication()
{
    const DisplayHandle display = openDisplay(m_environment);
    if (!display) {
        return std::nullopt;
    }
    Window window = 0;
    // The window manager's _NET_ACTIVE_WINDOW comes first. Without it, the X input focus is used,
    // climbed to its top-level window.
    const QList<unsigned long> active
        = longItems(display.get(), DefaultRootWindow(display.get()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active.isEmpty() && active.front() != 0) {
        window = active.front();
    } else {
        int revert = 0;
        XGetInputFocus(display.get(), &window, &revert);
        // None or PointerRoot means no window holds the focus.
        if (window == None || window == PointerRoot) {
            return std::nullopt;
        }
        window = topLevel(display.get(), window);
    }
    const std::optional<qint32> pid = windowPid(display.get(), window);
    if (!pid) {
        return std::nullopt;
    }
    return describe(display.get(), window, *pid);
}

QList<RunningApplication> X11DesktopSession::runningApplications()
{
    const DisplayHandle display = openDisplay(m_environment);
    if (!display) {
        return {};
    }
    const Window root = DefaultRootWindow(display.get());
    QList<Window> windows;
    // The window manager's client list. When it is empty, the root's viewable children are used
    // instead.
    for (const unsigned long window : longItems(display.get(), root, "_NET_CLIENT_LIST", XA_WINDOW)) {
        windows.append(window);
    }
    if (windows.isEmpty()) {
        for (const Window window : childWindows(display.get(), root)) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display.get(), window, &attributes) && attributes.map_state == IsViewable) {
                windows.append(window);
            }
        }
    }
    QList<RunningApplication> applications;
    QList<qint32> seen;
    for (const Window window : windows) {
        const std::optional<qint32> pid = windowPid(display.get(), window);
        // One entry per process: later windows of a pid already seen are dropped, so the first
        // window in list order describes it.
        if (pid && !seen.contains(*pid)) {
            seen.append(*pid);
            applications.append(describe(display.get(), window, *pid));
        }
    }
    return applications;
}

bool X11DesktopSession::activate(const RunningApplication& application)
{
    const DisplayHandle display = openDisplay(m_environment);
    // A handle of 0 means the application carries no window to activate.
    if (!display || application.handle == 0) {
        return false;
    }
    Display* x = display.get();
    const Window root = DefaultRootWindow(x);
    const Window window = Window(application.handle);
    // A window on the root's _NET_SUPPORTING_WM_CHECK marks an EWMH window manager. Activation is
    // then asked of it by a client message on the root; otherwise the window is raised and focused
    // directly.
    const bool managed = !longItems(x, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).isEmpty();
    Status sent = 0;
    if (managed) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom(x, "_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // a request on the user's behalf, as a pager makes it
        event.xclient.data.l[1] = CurrentTime;
        sent = XSendEvent(x, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XRaiseWindow(x, window);
        sent = XSetInputFocus(x, window, RevertToParent, CurrentTime);
    }
    // Waits for the server so that request errors arrive, and are ignored, before the connection
    // closes. A nonzero status means the request went out, not that the window came forward.
    XSync(x, False);
    return sent != 0;
}

// Takes exactly two arguments: '-b <desktop id>' launches that desktop entry, and '-a <name or
// path>' starts a program. Returns 0 on success and 1 otherwise, including for a wrong argument
// count or an unknown flag.
int X11DesktopSession::launch(const QStringList& arguments)
{
    if (arguments.size() != 2 || arguments.at(1).isEmpty()) {
        return 1;
    }
    const QString& target = arguments.at(1);
    if (arguments.front() == u"-b") {
        GDesktopAppInfo* info = g_desktop_app_info_new((target + QStringLiteral(".desktop")).toUtf8().constData());
        if (!info) {
            return 1;
        }
        const bool launched = launchDesktopEntry(G_APP_INFO(info));
        g_object_unref(info);
        return launched ? 0 : 1;
    }
    if (arguments.front() != u"-a") {
        return 1;
    }
    // A target containing '/' is a path. It must be an executable regular file and is started
    // detached with no arguments; a relative one such as './tool' resolves against the current
    // folder.
    if (target.contains(u'/')) {
        const QFileInfo program(target);
        return program.isFile() && program.isExecutable() && QProcess::startDetached(program.absoluteFilePath(), {})
                   ? 0
                   : 1;
    }
    // Otherwise the first installed application whose display name equals the target, ignoring
    // case, is launched. A failed launch of that match does not go on to try later ones.
    GList* all = g_app_info_get_all();
    bool launched = false;
    bool matched = false;
    for (GList* item = all; item && !matched; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        if (QString::fromUtf8(g_app_info_get_name(info)).compare(target, Qt::CaseInsensitive) == 0) {
            matched = true;
            launched = launchDesktopEntry(info);
        }
    }
    // Frees the list and unrefs every info in it, the matched one included.
    g_list_free_full(all, g_object_unref);
    return launched ? 0 : 1;
}

} // namespace vesk
