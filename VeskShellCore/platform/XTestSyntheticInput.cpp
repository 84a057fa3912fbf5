#include "VeskShellCore/platform/XTestSyntheticInput.h"

#include "VeskShellCore/platform/X11Connection.h"

#include <QList>
#include <QPoint>

// Xlib's macros (None, Bool, Status, ...) clash with Qt's names, so it comes in last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>

namespace vesk {

namespace {

// How long a client gets to fetch a changed key map before a key of the change goes down.
constexpr std::chrono::milliseconds kRemapSettle{50};

KeySym namedKeySym(quint16 virtualKey)
{
    switch (virtualKey) {
    case 36: return XK_Return;
    case 48: return XK_Tab;
    case 53: return XK_Escape;
    case 49: return XK_space;
    case 51: return XK_BackSpace;
    case 123: return XK_Left;
    case 124: return XK_Right;
    case 126: return XK_Up;
    case 125: return XK_Down;
    default: return NoSymbol;
    }
}

KeySym characterKeySym(char32_t character)
{
    switch (character) {
    case U'\n':
    case U'\r': return XK_Return;
    case U'\t': return XK_Tab;
    default: break;
    }
    // Latin-1 keysyms are the code points themselves; the rest of Unicode has its own range.
    if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff)) {
        return KeySym(character);
    }
    return KeySym(0x01000000 | character);
}

// Where the primary monitor sits on the X screen: our desktop coordinates start there.
QPoint primaryOrigin(Display* display)
{
    int major = 0;
    int minor = 0;
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor)
        || (major == 1 && minor < 5)) {
        return {};
    }
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    QPoint origin;
    for (int i = 0; i < count; ++i) {
        if (i == 0 || monitors[i].primary) {
            origin = QPoint(monitors[i].x, monitors[i].y);
        }
        if (monitors[i].primary) {
            break;
        }
    }
    if (monitors) {
        XRRFreeMonitors(monitors);
    }
    return origin;
}

class XTestEventStream final : public SyntheticEventStream {
public:
    XTestEventStream(Display* display, XTestSyntheticInput::Pause pause)
        : m_display(display), m_origin(primaryOrigin(display)), m_pause(std::move(pause))
    {}

    ~XTestEventStream() override
    {
        // A client may read a changed map only once it handles the key (GTK does), so the
        // last remapped character gets the same time after its key as each one gets before:
        // undone sooner, its key would be read by the map without it.
        XSync(m_display, False);
        if (std::any_of(m_spares.cbegin(), m_spares.cend(), [](const Spare& spare) { return spare.keySym != NoSymbol; })) {
            m_pause(kRemapSettle);
        }
        for (const Spare& spare : m_spares) {
            if (spare.keySym != NoSymbol) {
                KeySym nothing[2] = {NoSymbol, NoSymbol};
                XChangeKeyboardMapping(m_display, spare.code, 2, nothing, 1);
            }
        }
        XSync(m_display, False);
        XCloseDisplay(m_display);
    }

    XTestEventStream(const XTestEventStream&) = delete;
    XTestEventStream& operator=(const XTestEventStream&) = delete;

    void post(const SyntheticEvent& event) override
    {
        using Type = SyntheticEvent::Type;
        switch (event.type) {
        case Type::mouseMoved: {
            const QPoint point = event.point.toPoint() + m_origin;
            XTestFakeMotionEvent(m_display, -1, point.x(), point.y(), CurrentTime);
            break;
        }
        case Type::leftMouseDown:
        case Type::rightMouseDown:
        case Type::leftMouseUp:
        case Type::rightMouseUp: {
            const bool down = event.type == Type::leftMouseDown || event.type == Type::rightMouseDown;
            XTestFakeButtonEvent(m_display, event.mouseButton == 1 ? 3 : 1, down, CurrentTime);
            break;
        }
        case Type::keyDown:
        case Type::keyUp:
            if (event.unicodeUnit) {
                typeUnit(*event.unicodeUnit, event.type == Type::keyDown);
            } else {
                pressNamedKey(event, event.type == Type::keyDown);
            }
            break;
        }
        XFlush(m_display);
    }

private:
    void key(KeySym keySym, bool down)
    {
        const KeyCode code = XKeysymToKeycode(m_display, keySym);
        if (code != 0) {
            XTestFakeKeyEvent(m_display, code, down, CurrentTime);
        }
    }

    void pressNamedKey(const SyntheticEvent& event, bool down)
    {
        QList<KeySym> modifiers;
        const auto hold = [&modifiers](bool held, KeySym keySym) {
            if (held && !modifiers.contains(keySym)) {
                modifiers.append(keySym);
            }
        };
        hold(event.flags & (SyntheticEvent::commandFlag | SyntheticEvent::controlFlag), XK_Control_L);
        hold(event.flags & SyntheticEvent::shiftFlag, XK_Shift_L);
        hold(event.flags & SyntheticEvent::optionFlag, XK_Alt_L);
        if (down) {
            for (const KeySym modifier : modifiers) {
                key(modifier, true);
            }
            key(namedKeySym(event.virtualKey), true);
        } else {
            key(namedKeySym(event.virtualKey), false);
            for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it) {
                key(*it, false);
            }
        }
    }

    void typeUnit(char16_t unit, bool down)
    {
        if (QChar::isHighSurrogate(unit)) {
            // Its character is typed with the low unit that follows.
            m_highSurrogate = down ? std::optional(unit) : m_highSurrogate;
            return;
        }
        if (!down) {
            if (m_pressed != 0) {
                XTestFakeKeyEvent(m_display, m_pressed, False, CurrentTime);
                if (m_shifted) {
                    key(XK_Shift_L, false);
                }
            }
            m_pressed = 0;
            return;
        }
        char32_t character = unit;
        if (QChar::isLowSurrogate(unit) && m_highSurrogate) {
            character = QChar::surrogateToUcs4(*m_highSurrogate, unit);
        }
        m_highSurrogate.reset();
        const KeySym keySym = characterKeySym(character);
        KeyCode code = XKeysymToKeycode(m_display, keySym);
        m_shifted = false;
        if (code != 0 && XkbKeycodeToKeysym(m_display, code, 0, 0) != keySym) {
            m_shifted = XkbKeycodeToKeysym(m_display, code, 0, 1) == keySym;
            if (!m_shifted) {
                code = 0;
            }
        }
        if (code == 0) {
            code = remapSpare(keySym);
        }
        m_pressed = code;
        if (code == 0) {
            return;
        }
        if (m_shifted) {
            key(XK_Shift_L, true);
        }
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    }

    // A key code with nothing on it, now carrying the key sym; 0 when the map has none free.
    // Each key sym gets a code of its own while codes are free: a client may still read a code
    // by the map it had, so a code is given a new key sym only when every free one is taken.
    KeyCode remapSpare(KeySym keySym)
    {
        if (m_spares.isEmpty()) {
            int minimum = 0;
            int maximum = 0;
            XDisplayKeycodes(m_display, &minimum, &maximum);
            int perCode = 0;
            KeySym* map = XGetKeyboardMapping(m_display, KeyCode(minimum), maximum - minimum + 1, &perCode);
            for (int code = maximum; map && code >= minimum; --code) {
                bool empty = true;
                for (int level = 0; level < perCode; ++level) {
                    empty = empty && map[(code - minimum) * perCode + level] == NoSymbol;
                }
                if (empty) {
                    m_spares.append({KeyCode(code), NoSymbol});
                }
            }
            if (map) {
                XFree(map);
            }
        }
        for (const Spare& spare : m_spares) {
            if (spare.keySym == keySym) {
                return spare.code;
            }
        }
        if (m_spares.isEmpty()) {
            return 0;
        }
        Spare& spare = m_spares[m_nextSpare];
        m_nextSpare = (m_nextSpare + 1) % m_spares.size();
        spare.keySym = keySym;
        KeySym both[2] = {keySym, keySym};
        XChangeKeyboardMapping(m_display, spare.code, 2, both, 1);
        // The new map must be in place before the key goes down, and the focused client must
        // have fetched it: X tells it of the change, but it reads the map on its own time and
        // would take the key by the old one. Typing runs on a worker thread, so the wait
        // holds up no event loop.
        XSync(m_display, False);
        m_pause(kRemapSettle);
        return spare.code;
    }

    struct Spare {
        KeyCode code;
        KeySym keySym;
    };

    Display* m_display;
    QPoint m_origin;
    XTestSyntheticInput::Pause m_pause;
    std::optional<char16_t> m_highSurrogate;
    KeyCode m_pressed = 0;
    bool m_shifted = false;
    QList<Spare> m_spares;
    qsizetype m_nextSpare = 0;
};

} // namespace

XTestSyntheticInput::XTestSyntheticInput(QProcessEnvironment environment, Pause pause)
    : m_environment(std::move(environment)), m_pause(std::move(pause))
{}

std::unique_ptr<SyntheticEventStream> XTestSyntheticInput::open()
{
    Display* display = openX11Display(m_environment);
    if (!display) {
        return nullptr;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<XTestEventStream>(display, m_pause);
}

} // namespace vesk
