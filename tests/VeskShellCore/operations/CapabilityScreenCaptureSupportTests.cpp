/*
 * Tests CapabilityScreenCaptureSupport from the permission check through display enumeration and
 * composition to writing the PNG. Most tests use a FakeDisplayServer that serves scripted
 * displays, and two tests run against a real X11 server. Each capture logs stage lines into a
 * LogLines sink that the tests compare exactly, so the log order is part of what is checked.
 * Parameterised suites cover the failures with their error codes, how displays are placed in one
 * image, and where the file is written. Single tests cover file modes, folder and write errors,
 * the asynchronous entry point and the X server.
 */
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/CapabilityScreenCaptureSupport.h"
#include "VeskShellCore/platform/X11DisplayServer.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeDisplayServer.h"
#include "tests/support/XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <sys/stat.h>

namespace vesk {
namespace {

using ::testing::ElementsAreArray;

constexpr QRgb red = 0xffff0000;
constexpr QRgb blue = 0xff0000ff;
// Pixels outside every display are expected to read as 0, alpha included, so uncovered parts of
// the union are fully transparent.
constexpr QRgb transparent = 0;

// A single-colour RGB32 image, so any probe of that display reads the colour.
QImage solid(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

using vesk::testing::FakeDisplay;
using vesk::testing::FakeDisplayServer;
using vesk::testing::FakeScreen;

// Collects the lines a capture logs; a capture may log from its own thread.
struct LogLines {
    // Guards lines against appends from the capture's thread while the test thread reads them
    // afterwards.
    std::mutex mutex;
    QStringList lines;

    CapabilityScreenCaptureSupport::Log sink()
    {
        return [this](const QString& line) {
            std::lock_guard lock(mutex);
            lines.append(line);
        };
    }
};

const QString start = QStringLiteral("screen-capture start");
const QString granted = QStringLiteral("screen-capture permission=granted");

// One display of 4 by 3 points with a matching 4 by 3 image, so a successful capture reports width
// 4 and height 3.
const FakeScreen oneSmallDisplay{.displays = {{1, QRectF(0, 0, 4, 3), solid(QSize(4, 3), red)}}};

bool holdsPng(const QString& path)
{
    QFile file(path);
    // Compares the first eight bytes with the standard PNG signature; a file that cannot be opened
    // counts as holding no PNG.
    return file.open(QIODevice::ReadOnly) && file.read(8) == QByteArray("\x89PNG\r\n\x1a\n");
}

class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Each support gets a fresh fake server over the given screen and logs into this fixture. open
    // defaults to the support's own destination opener, and a test can replace it to simulate a
    // refusing disk.
    CapabilityScreenCaptureSupport support(FakeScreen screen,
                                           CapabilityScreenCaptureSupport::OpenDestination open
                                           = CapabilityScreenCaptureSupport::defaultOpenDestination())
    {
        return CapabilityScreenCaptureSupport(std::make_shared<FakeDisplayServer>(std::move(screen)), log.sink(),
                                              std::move(open));
    }

    QString path(const QString& relative) const { return folder.filePath(relative); }

    QTemporaryDir folder;
    LogLines log;
};

// ---- Failures the capture reports itself

struct FailureCase {
    const char* name;
    FakeScreen screen;
    qint64 code;
    const char* description;
    // The exact log lines expected, in order, up to the failure.
    QStringList logged;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScreenCaptureFailure : public ScreenCaptureTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ScreenCaptureFailure, ThrowsItsCodeLogsItsStagesAndWritesNothing)
{
    const FailureCase& c = GetParam();
    const QString output = path(QStringLiteral("out/screen.png"));
    try {
        support(c.screen).captureScreenshotNow(output, QStringLiteral("broker"), std::nullopt);
        FAIL() << "the capture succeeded";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), QStringLiteral("VeskCapabilityBroker"));
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.description(), QString::fromLatin1(c.description));
    }
    EXPECT_THAT(log.lines, ElementsAreArray(c.logged));
    // No failure leaves a screenshot at the output path.
    EXPECT_FALSE(QFile::exists(output));
    // A refusal comes before anything on disk is touched.
    EXPECT_EQ(QFile::exists(path(QStringLiteral("out"))), c.code != 77);
}

// A 1 by 1 red picture for displays whose content does not matter.
const QImage pixel = solid(QSize(1, 1), red);

// Only NotGranted fails with 77 and logs a blocked line; every other case has permission and fails
// with 78 at a named stage. CountFails stops before any count is logged, and ListShorterThanCount
// claims 2 displays but lists none. In DisplayWithoutPicture the log stops at display 7.
// DesktopTooLargeForABitmap passes the bounds check with a width of 3e9 points and fails when the
// image is created, logging the full width of 3000000000.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenCaptureFailure,
    ::testing::Values(
        FailureCase{"NotGranted",
                    {.reachable = false},
                    77,
                    "Screen recording has not been granted to Vesk.",
                    {start, QStringLiteral("screen-capture blocked reason=screen_recording_not_granted")}},
        FailureCase{"CountFails",
                    {.countFails = true},
                    78,
                    "Unable to enumerate active displays for screenshot capture.",
                    {start, granted}},
        FailureCase{"NoDisplay",
                    {},
                    78,
                    "Unable to capture the current screen.",
                    {start, granted, QStringLiteral("screen-capture displays enumerated count=0"),
                     QStringLiteral("screen-capture failed stage=enumerate_displays reason=empty")}},
        FailureCase{"ListFails",
                    {.listFails = true, .displays = {{1, QRectF(0, 0, 1, 1), pixel}}},
                    78,
                    "Unable to load active displays for screenshot capture.",
                    {start, granted, QStringLiteral("screen-capture displays enumerated count=1"),
                     QStringLiteral("screen-capture failed stage=load_displays")}},
        FailureCase{
            "DisplayWithoutPicture",
            {.displays
             = {{1, QRectF(0, 0, 1, 1), pixel}, {7, QRectF(1, 0, 1, 1), QImage()}, {9, QRectF(2, 0, 1, 1), pixel}}},
            78,
            "Unable to capture the current screen.",
            {start, granted, QStringLiteral("screen-capture displays enumerated count=3"),
             QStringLiteral("screen-capture failed stage=capture_display display=7")}},
        FailureCase{"ListShorterThanCount",
                    {.count = 2},
                    78,
                    "Unable to capture the current screen.",
                    {start, granted, QStringLiteral("screen-capture displays enumerated count=2"),
                     QStringLiteral("screen-capture failed stage=capture_displays reason=empty_snapshots")}},
        FailureCase{"DisplayOfNoSize",
                    {.displays = {{1, QRectF(5, 5, 0, 0), pixel}}},
                    78,
                    "Unable to compose the current screen image.",
                    {start, granted, QStringLiteral("screen-capture displays enumerated count=1"),
                     QStringLiteral("screen-capture failed stage=compose reason=invalid_bounds width=0 height=0")}},
        FailureCase{"DesktopTooLargeForABitmap",
                    {.displays = {{1, QRectF(0, 0, 3e9, 1), pixel}}},
                    78,
                    "Unable to compose the current screen image.",
                    {start, granted, QStringLiteral("screen-capture displays enumerated count=1"),
                     QStringLiteral("screen-capture failed stage=create_context width=3000000000 height=1")}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- How the displays are laid out in the picture

struct Probe {
    // A pixel position in the written image and the colour expected there.
    QPoint at;
    QRgb colour;
};

struct LayoutCase {
    const char* name;
    QList<FakeDisplay> displays{};
    // The expected picture size: the bounding union of all display rectangles, in points.
    QSize size;
    QList<Probe> probes;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScreenCaptureLayout : public ScreenCaptureTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ScreenCaptureLayout, PlacesEveryDisplayAtItsPlaceInTheUnion)
{
    const LayoutCase& c = GetParam();
    const QString output = path(QStringLiteral("screen.png"));
    // Sizes follow points, not image pixels, and every probe reads back the written file rather
    // than the returned result.
    const auto result
        = support({.displays = c.displays}).captureScreenshotNow(output, QStringLiteral("broker"), std::nullopt);
    EXPECT_EQ(result.width, c.size.width());
    EXPECT_EQ(result.height, c.size.height());

    const QImage written(output);
    ASSERT_EQ(written.size(), c.size);
    for (const Probe& probe : c.probes) {
        EXPECT_EQ(written.pixel(probe.at), probe.colour) << "at " << probe.at.x() << "," << probe.at.y();
    }
    // A success logs exactly five lines, and the captured and written lines carry the same width
    // and height.
    const QString size = QStringLiteral("width=%1 height=%2").arg(c.size.width()).arg(c.size.height());
    EXPECT_THAT(log.lines,
                ElementsAreArray({start, granted,
                                  QStringLiteral("screen-capture displays enumerated count=%1").arg(c.displays.size()),
                                  QStringLiteral("screen-capture captured method=coregraphics-displays ") + size,
                                  QStringLiteral("screen-capture wrote_png ") + size}));
}

// In DisplayLeftOfAndAboveTheMain the union runs from x -1920 to 1440 and from y -180 to 900, so
// 3360 by 1080, and every display shifts by (1920, 180). The main display then covers (1920,180)
// to (3359,1079) and the blue one covers (0,0) to (1919,1079). The strip above the main display,
// such as (1920,0) and (3359,179), stays transparent. In LaterDisplayWinsTheOverlap the second
// display is drawn over the first, so (75,75) is blue.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenCaptureLayout,
                         ::testing::Values(
                             // A picture with twice the pixels of its points comes out at one pixel per point.
                             LayoutCase{"DenseDisplayAtPointSize",
                                        {{1, QRectF(0, 0, 1440, 900), solid(QSize(2880, 1800), red)}},
                                        QSize(1440, 900),
                                        {{QPoint(0, 0), red}, {QPoint(1439, 899), red}}},
                             LayoutCase{"DisplayLeftOfAndAboveTheMain",
                                        {{1, QRectF(0, 0, 1440, 900), solid(QSize(1440, 900), red)},
                                         {2, QRectF(-1920, -180, 1920, 1080), solid(QSize(1920, 1080), blue)}},
                                        QSize(3360, 1080),
                                        {{QPoint(0, 0), blue},
                                         {QPoint(1919, 1079), blue},
                                         {QPoint(1920, 180), red},
                                         {QPoint(3359, 1079), red},
                                         {QPoint(1920, 0), transparent},
                                         {QPoint(3359, 179), transparent}}},
                             LayoutCase{
                                 "LaterDisplayWinsTheOverlap",
                                 {{1, QRectF(0, 0, 100, 100), solid(QSize(100, 100), red)},
                                  {2, QRectF(50, 50, 100, 100), solid(QSize(100, 100), blue)}},
                                 QSize(150, 150),
                                 {{QPoint(25, 25), red}, {QPoint(75, 75), blue}, {QPoint(125, 25), transparent}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Where the file goes

struct DestinationCase {
    const char* name;
    QString outputPath; // relative ones are taken against the current folder, the test's folder
    QString writtenAt;  // relative to the test's folder
    // When true, an older file is written at writtenAt first, to check that the capture replaces
    // it.
    bool fileThereBefore;
};

void PrintTo(const DestinationCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScreenCaptureDestination : public ScreenCaptureTest, public ::testing::WithParamInterface<DestinationCase> {
protected:
    // Makes the test's folder current, so relative output paths resolve inside it. TearDown
    // restores the previous folder so later tests are unaffected.
    void SetUp() override
    {
        ScreenCaptureTest::SetUp();
        previousFolder = QDir::currentPath();
        QDir::setCurrent(folder.path());
    }
    void TearDown() override { QDir::setCurrent(previousFolder); }

    QString previousFolder;
};

TEST_P(ScreenCaptureDestination, WritesAPngAndReportsItsAbsolutePath)
{
    const DestinationCase& c = GetParam();
    const QString expected = path(c.writtenAt);
    if (c.fileThereBefore) {
        QFile old(expected);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older file");
    }
    // A leading slash marks a path inside the test's folder, so "/a/b/c/screen.png" becomes that
    // folder plus "a/b/c/screen.png". Other paths stay relative to the current folder.
    const QString outputPath = c.outputPath.startsWith(u'/') ? path(c.outputPath.mid(1)) : c.outputPath;

    const auto result
        = support(oneSmallDisplay)
              .captureScreenshotNow(outputPath, QStringLiteral("broker"), QStringLiteral("/opt/Vesk.app"));

    // The response carries the broker and bundle paths as passed, the absolute written path even
    // for a relative request, the PNG media type, and the 4 by 3 size.
    EXPECT_EQ(result, (CapabilityScreenshotResponse{QStringLiteral("broker"), QStringLiteral("/opt/Vesk.app"), expected,
                                                    QStringLiteral("image/png"), 4, 3}));
    // Even the .jpg case is expected to hold PNG data.
    EXPECT_TRUE(holdsPng(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenCaptureDestination,
    ::testing::Values(
        DestinationCase{"AbsolutePath", QStringLiteral("/screen.png"), QStringLiteral("screen.png"), false},
        DestinationCase{"MissingFolders", QStringLiteral("/a/b/c/screen.png"), QStringLiteral("a/b/c/screen.png"),
                        false},
        DestinationCase{"ReplacesAnExistingFile", QStringLiteral("/screen.png"), QStringLiteral("screen.png"), true},
        DestinationCase{"RelativePath", QStringLiteral("shots/screen.png"), QStringLiteral("shots/screen.png"), false},
        DestinationCase{"OtherExtension", QStringLiteral("/screen.jpg"), QStringLiteral("screen.jpg"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenCaptureTest, KeepsTheImageAndTheFoldersMadeForItPrivate)
{
    // Keeps only the permission and special bits of st_mode, so the file type does not affect the
    // comparison.
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_mode & 07777;
    };
    // A folder that already exists at 0755, which the capture must leave as it is.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("shared"))));
    ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("shared")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const QString output = path(QStringLiteral("shared/a/b/screen.png"));
    support(oneSmallDisplay).captureScreenshotNow(output, QString(), std::nullopt);
    // The image is owner-only at 0600 and each folder the capture created is 0700, while the
    // folder that already existed keeps 0755.
    EXPECT_EQ(modeOf(output), 0600u);
    EXPECT_EQ(modeOf(path(QStringLiteral("shared/a"))), 0700u);
    EXPECT_EQ(modeOf(path(QStringLiteral("shared/a/b"))), 0700u);
    EXPECT_EQ(modeOf(path(QStringLiteral("shared"))), 0755u);

    // A file others could read is replaced by one they cannot.
    ASSERT_TRUE(QFile::setPermissions(output, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    support(oneSmallDisplay).captureScreenshotNow(output, QString(), std::nullopt);
    EXPECT_EQ(modeOf(output), 0600u);
}

// A plain file where a folder is needed makes folder creation fail, and the POSIX error is passed
// on, with either ENOTDIR or EEXIST accepted. The log stops after the permission line, so folders
// are made before any display is enumerated.
TEST_F(ScreenCaptureTest, PassesOnTheFolderErrorBeforeCapturing)
{
    QFile blocker(path(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        support(oneSmallDisplay)
            .captureScreenshotNow(path(QStringLiteral("blocker/screen.png")), QString(), std::nullopt);
        FAIL() << "the capture succeeded";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), QString::fromLatin1(PlatformError::posixDomain));
        EXPECT_THAT(error.code(), ::testing::AnyOf(ENOTDIR, EEXIST));
        EXPECT_FALSE(error.description().isEmpty());
    }
    EXPECT_THAT(log.lines, ElementsAreArray({start, granted}));
}

TEST_F(ScreenCaptureTest, ReportsADestinationThatCannotBeOpened)
{
    // A folder where the file should go cannot be replaced by a file.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("screen.png")));
    try {
        support(oneSmallDisplay).captureScreenshotNow(path(QStringLiteral("screen.png")), QString(), std::nullopt);
        FAIL() << "the capture succeeded";
    } catch (const PlatformError& error) {
        // 79 reports a destination that cannot be opened. The last log line is the capture line,
        // so displays were captured and composed before opening failed, and no wrote_png line
        // follows.
        EXPECT_EQ(error.code(), 79);
        EXPECT_EQ(error.description(), QStringLiteral("Unable to open the screenshot destination."));
    }
    EXPECT_EQ(log.lines.last(),
              QStringLiteral("screen-capture captured method=coregraphics-displays width=4 height=3"));
}

TEST_F(ScreenCaptureTest, ReportsAFailedWriteAndKeepsTheOldFile)
{
    const QString output = path(QStringLiteral("screen.png"));
    QFile old(output);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older file");
    old.close();
    // The file system refuses to put the new file in place, as a full disk would.
    const auto refusingDisk = [](const QString& target) {
        // Calling cancelWriting right after opening makes the later commit fail, so the final save
        // step reports failure and leaves the target untouched.
        auto file = std::make_unique<QSaveFile>(target);
        if (file->open(QIODevice::WriteOnly)) {
            file->cancelWriting();
        }
        return file;
    };
    try {
        support(oneSmallDisplay, refusingDisk).captureScreenshotNow(output, QString(), std::nullopt);
        FAIL() << "the capture succeeded";
    } catch (const PlatformError& error) {
        // 80 reports a failed PNG write. Since the save never committed, the file already there
        // keeps its old contents.
        EXPECT_EQ(error.code(), 80);
        EXPECT_EQ(error.description(), QStringLiteral("Unable to write the screenshot PNG."));
    }
    EXPECT_EQ(log.lines.last(), QStringLiteral("screen-capture failed stage=write_png"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("an older file"));
}

TEST_F(ScreenCaptureTest, RunsOnItsOwnThreadAndHandsBackResultOrError)
{
    const QString output = path(QStringLiteral("screen.png"));
    // captureScreenshot runs the capture away from the caller; awaitResult waits for it and
    // rethrows the PlatformError it ended with.
    const auto result = vesk::testing::awaitResult(
        support(oneSmallDisplay).captureScreenshot(output, QStringLiteral("broker"), std::nullopt));
    EXPECT_EQ(result.imagePath, output);
    EXPECT_TRUE(holdsPng(output));

    try {
        vesk::testing::awaitResult(support({.reachable = false}).captureScreenshot(output, QString(), std::nullopt));
        FAIL() << "the capture succeeded";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), 77);
    }
}

// ---- The real screen

TEST_F(ScreenCaptureTest, ComposesTheMonitorsOfAnXServer)
{
    // The screen holds a test X server, whose name reaches X11DisplayServer through DISPLAY. The
    // probes expect red from (0,0) to (319,239), blue from (320,120) to (639,479), and
    // transparency where neither reaches, such as (0,240) and (639,119).
    const vesk::testing::TwoMonitorScreen screen;
    // Asserts that the server came up, so a missing X server fails here rather than inside the
    // capture.
    ASSERT_TRUE(screen.server.running());
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), screen.server.name());
    const CapabilityScreenCaptureSupport capture(std::make_shared<X11DisplayServer>(environment), log.sink());

    const QString output = path(QStringLiteral("screen.png"));
    const auto result = capture.captureScreenshotNow(output, QStringLiteral("broker"), std::nullopt);

    EXPECT_EQ(result.width, 640);
    EXPECT_EQ(result.height, 480);
    const QImage written(output);
    ASSERT_EQ(written.size(), QSize(640, 480));
    for (const Probe& probe :
         {Probe{QPoint(0, 0), red}, Probe{QPoint(319, 239), red}, Probe{QPoint(320, 120), blue},
          Probe{QPoint(639, 479), blue}, Probe{QPoint(0, 240), transparent}, Probe{QPoint(639, 119), transparent}}) {
        EXPECT_EQ(written.pixel(probe.at), probe.colour) << "at " << probe.at.x() << "," << probe.at.y();
    }
}

TEST_F(ScreenCaptureTest, RefusesWithoutAnXServer)
{
    // An empty environment gives X11DisplayServer no DISPLAY, which the capture reports as the
    // same refusal, code 77, as a missing screen recording grant.
    const CapabilityScreenCaptureSupport capture(std::make_shared<X11DisplayServer>(QProcessEnvironment()), log.sink());
    try {
        capture.captureScreenshotNow(path(QStringLiteral("screen.png")), QString(), std::nullopt);
        FAIL() << "the capture succeeded";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), 77);
        EXPECT_EQ(error.description(), QStringLiteral("Screen recording has not been granted to Vesk."));
    }
}

} // namespace
} // namespace vesk
