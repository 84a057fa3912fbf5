#include "VeskShellCore/platform/XTestSyntheticInput.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

// Xlib's macros clash with Qt's and GoogleTest's names, so it comes in last.
#include <X11/Xlib.h>

namespace vesk {
namespace {

// U+2603 SNOWMAN, on no key of the server's map: typing it takes a spare key code.
constexpr char16_t snowman = 0x2603;
constexpr KeySym snowmanKeySym = 0x01000000 | snowman;

// Whether some key code of the server's map carries the key sym now, as a client that reads
// the map afresh would find it.
bool mapped(Display* display, KeySym keySym)
{
    int minimum = 0;
    int maximum = 0;
    XDisplayKeycodes(display, &minimum, &maximum);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, KeyCode(minimum), maximum - minimum + 1, &perCode);
    bool found = false;
    for (int i = 0; map && i < (maximum - minimum + 1) * perCode; ++i) {
        found = found || map[i] == keySym;
    }
    if (map) {
        XFree(map);
    }
    return found;
}

// Each pause of the typing thread, with whether the character was on the map meanwhile.
struct Pause {
    int afterEvents;
    bool characterMapped;
};

TEST(XTestSyntheticInput, KeepsTheLastRemappedCharacterOnTheMapWhileClientsReadIt)
{
    const vesk::testing::XvfbServer server(QStringLiteral("640x480x24"));
    ASSERT_TRUE(server.running());
    Display* observer = XOpenDisplay(server.name().toLocal8Bit().constData());
    ASSERT_NE(observer, nullptr);

    int posted = 0;
    QList<Pause> pauses;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), server.name());
    XTestSyntheticInput input(environment, [&](std::chrono::milliseconds length) {
        EXPECT_GT(length.count(), 0);
        pauses.append({posted, mapped(observer, snowmanKeySym)});
    });
    {
        const std::unique_ptr<SyntheticEventStream> stream = input.open();
        ASSERT_NE(stream, nullptr);
        SyntheticEvent down{SyntheticEvent::Type::keyDown};
        down.unicodeUnit = snowman;
        SyntheticEvent up = down;
        up.type = SyntheticEvent::Type::keyUp;
        stream->post(down);
        ++posted;
        stream->post(up);
        ++posted;
    }

    // Mapped and given time before its key goes down, and again after its key came up.
    ASSERT_EQ(pauses.size(), 2);
    EXPECT_EQ(pauses[0].afterEvents, 0);
    EXPECT_TRUE(pauses[0].characterMapped);
    EXPECT_EQ(pauses[1].afterEvents, 2);
    EXPECT_TRUE(pauses[1].characterMapped);
    // The map is the user's own again once the stream closes.
    EXPECT_FALSE(mapped(observer, snowmanKeySym));
    XCloseDisplay(observer);
}

} // namespace
} // namespace vesk
