/*
 * Checks X11DisplayServer against the environment it is given and against Xvfb servers started by
 * test support code. The parameterised cases are settings under which connect must offer no
 * connection. The other tests connect to a running server and check how monitors are listed, their
 * bounds, and the pixels captured for each, including at a 16-bit depth and for a monitor lying
 * past the screen's edge. Each connection is built from an environment holding only DISPLAY, so
 * nothing from the test process's own session leaks in.
 */
#include "VeskShellCore/platform/X11DisplayServer.h"
#include "tests/support/XvfbServer.h"

#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace vesk {
namespace {

// Starts from an empty environment, so only the given pairs are visible to the server under test.
QProcessEnvironment environmentWith(const QList<std::pair<QString, QString>>& values)
{
    QProcessEnvironment environment;
    for (const auto& [name, value] : values) {
        environment.insert(name, value);
    }
    return environment;
}

struct UnreachableCase {
    const char* name;
    QList<std::pair<QString, QString>> environment;
};

// Lets GoogleTest print a case by its name.
void PrintTo(const UnreachableCase& c, std::ostream* os)
{
    *os << c.name;
}

class X11DisplayServerUnreachable : public ::testing::TestWithParam<UnreachableCase> {};

TEST_P(X11DisplayServerUnreachable, OffersNoConnection)
{
    // Each case must yield a null connection.
    EXPECT_EQ(X11DisplayServer(environmentWith(GetParam().environment)).connect(), nullptr);
}

// The session's own display is real, so a refusal beside it comes from the rule, not from
// a server that is missing.
const QString sessionDisplay = qEnvironmentVariable("DISPLAY");

// The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, X11DisplayServerUnreachable,
    ::testing::Values(UnreachableCase{"NoDisplayVariable", {}},
                      UnreachableCase{"EmptyDisplayVariable", {{QStringLiteral("DISPLAY"), QString()}}},
                      UnreachableCase{"NoServerListening", {{QStringLiteral("DISPLAY"), QStringLiteral(":65001")}}},
                      UnreachableCase{"WaylandSession",
                                      {{QStringLiteral("DISPLAY"), sessionDisplay},
                                       {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0")}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Connects with DISPLAY set to the given server's name and nothing else.
std::unique_ptr<DisplayConnection> connectTo(const vesk::testing::XvfbServer& server)
{
    return X11DisplayServer(environmentWith({{QStringLiteral("DISPLAY"), server.name()}})).connect();
}

// The main monitor comes first with its corner at the origin. The other is placed relative to that
// corner, at (-320, -120), left of and above it. Each captured image fills its monitor's whole
// area, checked at both opposite corners.
TEST(X11DisplayServer, ListsMonitorsMainFirstWithBoundsFromItsCorner)
{
    const vesk::testing::TwoMonitorScreen screen;
    ASSERT_TRUE(screen.server.running());

    auto connection = connectTo(screen.server);
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(connection->activeDisplayCount(), 2u);
    const auto displays = connection->activeDisplays(2);
    ASSERT_TRUE(displays.has_value());
    ASSERT_EQ(displays->size(), 2);

    const quint32 main = displays->at(0);
    const quint32 other = displays->at(1);
    EXPECT_EQ(connection->displayBounds(main), QRectF(0, 0, 320, 360));
    EXPECT_EQ(connection->displayBounds(other), QRectF(-320, -120, 320, 240));

    const QImage mainImage = connection->displayImage(main);
    ASSERT_EQ(mainImage.size(), QSize(320, 360));
    EXPECT_EQ(mainImage.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(mainImage.pixel(319, 359), qRgb(0, 0, 255));
    const QImage otherImage = connection->displayImage(other);
    ASSERT_EQ(otherImage.size(), QSize(320, 240));
    EXPECT_EQ(otherImage.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(otherImage.pixel(319, 239), qRgb(255, 0, 0));

    // Asking for one display caps the list at the main monitor.
    EXPECT_EQ(connection->activeDisplays(1), QList<quint32>{main});
}

// At 16 bits per pixel, primaries and white must come back exact. Each quadrant is sampled at its
// centre, for example (15, 11) for the first.
TEST(X11DisplayServer, ReadsColoursOfAShallowScreen)
{
    vesk::testing::XvfbServer server(QStringLiteral("64x48x16"));
    ASSERT_TRUE(server.running());
    const QList<std::pair<QRect, QColor>> areas = {{QRect(0, 0, 32, 24), QColor(255, 0, 0)},
                                                   {QRect(32, 0, 32, 24), QColor(0, 255, 0)},
                                                   {QRect(0, 24, 32, 24), QColor(0, 0, 255)},
                                                   {QRect(32, 24, 32, 24), QColor(255, 255, 255)}};
    for (const auto& [rect, colour] : areas) {
        server.fill(rect, colour);
    }

    auto connection = connectTo(server);
    ASSERT_NE(connection, nullptr);
    const auto displays = connection->activeDisplays(1);
    ASSERT_TRUE(displays && displays->size() == 1);
    const QImage image = connection->displayImage(displays->front());
    ASSERT_EQ(image.size(), QSize(64, 48));
    for (const auto& [rect, colour] : areas) {
        EXPECT_EQ(image.pixelColor(rect.center()), colour) << rect.x() << "," << rect.y();
    }
}

// The second monitor starts at x 320 on a screen only 320 wide. It is still listed but yields a
// null image, while the first still captures.
TEST(X11DisplayServer, GivesNoPictureOfAMonitorBeyondTheScreen)
{
    vesk::testing::XvfbServer server(QStringLiteral("320x240x24"));
    ASSERT_TRUE(server.running());
    server.setMonitors({QRect(0, 0, 320, 240), QRect(320, 0, 100, 100)}, 0);

    auto connection = connectTo(server);
    ASSERT_NE(connection, nullptr);
    const auto displays = connection->activeDisplays(2);
    ASSERT_TRUE(displays && displays->size() == 2);
    EXPECT_FALSE(connection->displayImage(displays->at(0)).isNull());
    EXPECT_TRUE(connection->displayImage(displays->at(1)).isNull());
}

} // namespace
} // namespace vesk
