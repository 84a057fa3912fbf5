#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/VeskMediaOperations.h"
#include "VeskShellCore/system/FileAccess.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {
namespace {

using ::testing::ElementsAre;

// The name of the file at the path; the composition hands inputs over as their open
// descriptors' paths.
QString fileNameAt(const QString& path)
{
    const QString target = QFileInfo(path).symLinkTarget();
    return QFileInfo(target.isEmpty() ? path : target).fileName();
}

// Records what the composition asks of the engine; probes answer from a table by file name.
class FakeMediaEngine : public MediaEngine {
public:
    struct ImageClip {
        QString imageName;
        QString clipPath;
        qint64 frameCount = 0;
        uint folderMode = 0;
    };

    MediaClipProbe probe(const QString& path) override
    {
        if (fileNameAt(path) == unreadable)
            throw PlatformError(QStringLiteral("FFmpeg"), -1094995529, QStringLiteral("Invalid data found"));
        return probes.value(fileNameAt(path), stillClip);
    }

    void writeImageClip(const QString& imagePath, const QString& imageName, const QString& clipPath,
                        QSize renderSize, qint64 frameCount) override
    {
        EXPECT_EQ(renderSize, QSize(1080, 1920));
        EXPECT_EQ(fileNameAt(imagePath), imageName);
        struct stat folder {};
        ::stat(QFile::encodeName(QFileInfo(clipPath).path()).constData(), &folder);
        imageClips.append({imageName, clipPath, frameCount, folder.st_mode & 07777});
        writeTestFile(clipPath, "clip");
        if (failImageClip)
            throw VeskMediaOperations::mediaError(QStringLiteral("Unable to decode image: x.jpg"));
    }

    void writeReel(const QList<MediaReelSegment>& segments, const QString& outputPath, QSize renderSize,
                   bool audio) override
    {
        EXPECT_EQ(renderSize, QSize(1080, 1920));
        outputExistedAtWrite = QFileInfo::exists(outputPath);
        reel = segments;
        reelPath = outputPath;
        withAudio = audio;
        writeTestFile(outputPath, "reel");
    }

    MediaClipProbe stillClip{3.0, true, false, QSizeF(1080, 1920), QTransform()};
    QMap<QString, MediaClipProbe> probes;
    // The file whose probe fails.
    QString unreadable;
    bool failImageClip = false;

    QList<ImageClip> imageClips;
    QList<MediaReelSegment> reel;
    QString reelPath;
    bool withAudio = false;
    bool outputExistedAtWrite = false;
};

class MediaComposition : public ::testing::Test {
protected:
    // Relative outputs are read against the working folder, which some cases move.
    ~MediaComposition() override { QDir::setCurrent(workingFolder); }

    VeskMediaOperations operations()
    {
        return VeskMediaOperations([this]() -> MediaEngine& { return engine; }, temporaryRoot.path());
    }

    QString file(const QString& name, const QByteArray& bytes = "x")
    {
        return writeTestFile(work.filePath(name), bytes);
    }

    CapabilityMediaComposeResponse compose(const QList<CapabilityMediaComposeInput>& inputs,
                                           std::optional<double> imageSeconds = std::nullopt)
    {
        return testing::awaitResult(operations().compose(CapabilityMediaComposeProfile::instagramReel, inputs, output,
                                                         imageSeconds, Bundle(work.path())));
    }

    // The composition's own failure message; fails the test for any other outcome.
    QString failure(const QList<CapabilityMediaComposeInput>& inputs, std::optional<double> imageSeconds = {})
    {
        try {
            compose(inputs, imageSeconds);
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.domain(), u"VeskMediaOperations");
            EXPECT_EQ(error.code(), 64);
            return error.description();
        }
        ADD_FAILURE() << "the composition succeeded";
        return {};
    }

    QStringList temporaryFolders() const
    {
        return QDir(temporaryRoot.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    const QString workingFolder = QDir::currentPath();
    QTemporaryDir work;
    QTemporaryDir temporaryRoot;
    QString output = work.filePath(QStringLiteral("out/reel.mp4"));
    FakeMediaEngine engine;
};

CapabilityMediaComposeInput input(QString path, std::optional<QString> kind = {}, std::optional<QString> mimeType = {},
                                  std::optional<QString> fileName = {})
{
    return {std::move(path), std::move(kind), std::move(mimeType), std::move(fileName)};
}

TEST_F(MediaComposition, RefusesInputCountsBeforeTouchingTheDisk)
{
    const QString image = file(QStringLiteral("a.png"));
    const struct {
        QList<CapabilityMediaComposeInput> inputs;
        const char* message;
    } cases[] = {
        {{}, "Media composition needs at least one input file."},
        {{input(QStringLiteral("  ")), input(QStringLiteral("\n\t"))},
         "Media composition needs at least one input file."},
        {QList<CapabilityMediaComposeInput>(25, input(image)),
         "Media composition accepts at most 24 inputs at a time."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.inputs), QString::fromUtf8(c.message));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(output).path()));
        EXPECT_TRUE(temporaryFolders().isEmpty());
    }
}

TEST_F(MediaComposition, KeepsNonBlankInputsAndNumbersClipsAmongThem)
{
    const QString image = file(QStringLiteral("a.png"));
    QList<CapabilityMediaComposeInput> inputs(24, input(image));
    inputs.insert(1, input(QStringLiteral(" ")));
    const CapabilityMediaComposeResponse response = compose(inputs);
    EXPECT_EQ(response.inputCount, 24);
    ASSERT_EQ(engine.imageClips.size(), 24);
    EXPECT_EQ(QFileInfo(engine.imageClips[0].clipPath).fileName(), u"image-0.mp4");
    EXPECT_EQ(QFileInfo(engine.imageClips[1].clipPath).fileName(), u"image-1.mp4");
    EXPECT_EQ(QFileInfo(engine.imageClips[23].clipPath).fileName(), u"image-23.mp4");
    EXPECT_EQ(engine.imageClips[0].folderMode, 0700u);
    EXPECT_TRUE(QFileInfo(engine.imageClips[0].clipPath).path().contains(u"/vesk-media-compose-"));
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

TEST_F(MediaComposition, ClampsTheStillImageDurationAndCountsItsFrames)
{
    const struct {
        std::optional<double> requested;
        double seconds;
    } clamps[] = {{std::nullopt, 3}, {1, 3}, {4.5, 4.5}, {20, 10}};
    for (const auto& c : clamps)
        EXPECT_EQ(VeskMediaOperations::clampedImageDuration(c.requested), c.seconds);

    const struct {
        double seconds;
        qint64 frames;
    } counts[] = {{3, 90}, {3.01, 91}, {4.5, 135}, {10, 300}, {0, 1}};
    for (const auto& c : counts)
        EXPECT_EQ(VeskMediaOperations::imageClipFrameCount(c.seconds), c.frames) << c.seconds;

    compose({input(file(QStringLiteral("a.png")))}, 20);
    ASSERT_EQ(engine.imageClips.size(), 1);
    EXPECT_EQ(engine.imageClips[0].frameCount, 300);
}

TEST_F(MediaComposition, ClassifiesByKindThenMimeTypeThenExtension)
{
    const struct {
        CapabilityMediaComposeInput input;
        bool image;
        bool video;
    } cases[] = {
        {input(QStringLiteral("/x/clip"), QStringLiteral("video"), {}, QStringLiteral("still.png")), true, true},
        {input(QStringLiteral("/x/CLIP.MOV")), false, true},
        {input(QStringLiteral("/x/clip"), {}, QStringLiteral("Video/MP4")), false, true},
        {input(QStringLiteral("/x/clip.quicktime")), false, true},
        {input(QStringLiteral("/x/photo"), {}, {}, QStringLiteral("photo.jpg")), true, false},
        {input(QStringLiteral("/x/photo.jpg"), {}, {}, QStringLiteral("photo")), false, false},
        {input(QStringLiteral("/x/a"), QStringLiteral("IMAGE")), true, false},
        {input(QStringLiteral("/x/a.webp"), QStringLiteral("document")), true, false},
        {input(QStringLiteral("/x/a"), {}, QStringLiteral("IMAGE/heic")), true, false},
        {input(QStringLiteral("/x/notes.txt")), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VeskMediaOperations::isImage(c.input), c.image) << c.input.path.toStdString();
        EXPECT_EQ(VeskMediaOperations::isVideo(c.input), c.video) << c.input.path.toStdString();
    }

    // An input that passes both tests is a still image.
    compose({input(file(QStringLiteral("clip")), QStringLiteral("video"), {}, QStringLiteral("still.png"))});
    EXPECT_EQ(engine.imageClips.size(), 1);
}

TEST_F(MediaComposition, NamesInputsThatAreGoneOrUnsupported)
{
    const QString notes = file(QStringLiteral("notes.txt"));
    const QString gone = work.filePath(QStringLiteral("gone.mp4"));
    EXPECT_EQ(failure({input(notes)}), u"Unsupported media type for Reel composition: notes.txt");
    EXPECT_EQ(failure({input(gone)}), u"Media input is no longer available: gone.mp4");
    EXPECT_EQ(failure({input(gone, {}, {}, QStringLiteral("Holiday.mp4"))}),
              u"Media input is no longer available: Holiday.mp4");
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

// Only regular files are read: a FIFO, whose opening would wait for a writer for ever, a
// device or a folder is refused at once and never reaches the engine.
TEST_F(MediaComposition, RefusesInputsThatAreNotRegularFiles)
{
    const QString pipeImage = work.filePath(QStringLiteral("pipe.png"));
    const QString pipeMovie = work.filePath(QStringLiteral("pipe.mp4"));
    for (const QString& pipe : {pipeImage, pipeMovie})
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString album = work.filePath(QStringLiteral("album.png"));
    ASSERT_TRUE(QDir().mkpath(album));
    const struct {
        CapabilityMediaComposeInput input;
        const char* message;
    } images[] = {
        {input(pipeImage), "Unable to read image: pipe.png"},
        {input(QStringLiteral("/dev/zero"), QStringLiteral("image")), "Unable to read image: zero"},
        {input(album), "Unable to read image: album.png"},
    };
    for (const auto& c : images)
        EXPECT_EQ(failure({c.input}), QString::fromUtf8(c.message));
    EXPECT_EQ(failure({input(pipeMovie)}), u"Media input has no playable duration: pipe.mp4");
    EXPECT_EQ(failure({input(QStringLiteral("/dev/zero"), QStringLiteral("video"))}),
              u"Media input has no playable duration: zero");

    EXPECT_TRUE(engine.imageClips.isEmpty());
    EXPECT_TRUE(engine.reel.isEmpty());
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

TEST_F(MediaComposition, FitsPicturesWholeAndCentred)
{
    const QSizeF frame(1080, 1920);
    const QTransform landscape = aspectFitTransform(QSizeF(1920, 1080), QTransform(), frame);
    EXPECT_DOUBLE_EQ(landscape.m11(), 0.5625);
    EXPECT_EQ(landscape.map(QPointF(0, 0)), QPointF(0, 656.25));
    EXPECT_EQ(landscape.map(QPointF(1920, 1080)), QPointF(1080, 656.25 + 607.5));

    // A quarter turn as phones record portrait video: the coded picture is 1920 x 1080.
    const QTransform quarterTurn(0, 1, -1, 0, 1080, 0);
    const QTransform turned = aspectFitTransform(QSizeF(1920, 1080), quarterTurn, frame);
    EXPECT_EQ(turned.mapRect(QRectF(0, 0, 1920, 1080)), QRectF(0, 0, 1080, 1920));
    EXPECT_EQ(turned.map(QPointF(0, 0)), QPointF(1080, 0));

    EXPECT_TRUE(aspectFitTransform(QSizeF(0, 0), QTransform(), frame).isIdentity());
    EXPECT_TRUE(aspectFitTransform(QSizeF(qQNaN(), 10), QTransform(), frame).isIdentity());
}

TEST_F(MediaComposition, LaysClipsEndToEndWithSoundFromTheFirstClipThatHasIt)
{
    engine.probes[QStringLiteral("first.mp4")] = {3.0, true, false, QSizeF(1920, 1080), QTransform()};
    engine.probes[QStringLiteral("second.mov")] = {5.0, true, true, QSizeF(1080, 1920), QTransform()};
    const CapabilityMediaComposeResponse response
        = compose({input(file(QStringLiteral("first.mp4"))), input(file(QStringLiteral("second.mov")))});
    EXPECT_EQ(response.durationSeconds, 8);
    ASSERT_EQ(engine.reel.size(), 2);
    EXPECT_FALSE(engine.reel[0].hasAudio);
    EXPECT_TRUE(engine.reel[1].hasAudio);
    EXPECT_TRUE(engine.withAudio);
    EXPECT_DOUBLE_EQ(engine.reel[0].transform.m11(), 0.5625);
    EXPECT_TRUE(engine.reel[1].transform.isIdentity());

    engine.probes[QStringLiteral("second.mov")].hasAudio = false;
    compose({input(file(QStringLiteral("first.mp4"))), input(file(QStringLiteral("second.mov")))});
    EXPECT_FALSE(engine.withAudio);
}

TEST_F(MediaComposition, RefusesClipsWithoutDurationOrPicture)
{
    engine.probes[QStringLiteral("empty.mp4")] = {std::nullopt, true, false, {}, {}};
    engine.probes[QStringLiteral("zero.mp4")] = {0.0, true, false, {}, {}};
    engine.probes[QStringLiteral("sound.mp4")] = {2.0, false, true, {}, {}};
    EXPECT_EQ(failure({input(file(QStringLiteral("empty.mp4")))}), u"Media input has no playable duration: empty.mp4");
    EXPECT_EQ(failure({input(file(QStringLiteral("zero.mp4")))}), u"Media input has no playable duration: zero.mp4");
    EXPECT_EQ(failure({input(file(QStringLiteral("sound.mp4")))}), u"Media input has no video track: sound.mp4");
    // A still image's clip goes by its name in the working folder.
    engine.stillClip.hasVideo = false;
    EXPECT_EQ(failure({input(file(QStringLiteral("a.png")))}), u"Media input has no video track: image-0.mp4");
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

// A movie the engine cannot read is named, among good inputs, however the engine failed; what
// fails while an image is made into a clip passes on as the engine said it.
TEST_F(MediaComposition, NamesTheMovieTheEngineCannotReadAndPassesImageFailuresOn)
{
    engine.unreadable = QStringLiteral("broken.mov");
    EXPECT_EQ(failure({input(file(QStringLiteral("a.mp4"))), input(file(QStringLiteral("broken.mov"))),
                       input(file(QStringLiteral("c.png")))}),
              u"Media input has no playable duration: broken.mov");
    EXPECT_TRUE(temporaryFolders().isEmpty());
    engine.unreadable.clear();
    engine.failImageClip = true;
    EXPECT_EQ(failure({input(file(QStringLiteral("a.png")))}), u"Unable to decode image: x.jpg");
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

TEST_F(MediaComposition, ReportsTheStandardisedOutputAndReplacesAnOldOne)
{
    writeTestFile(output, "old");
    QDir::setCurrent(work.path());
    const CapabilityMediaComposeResponse response = testing::awaitResult(
        operations().compose(CapabilityMediaComposeProfile::instagramReel, {input(file(QStringLiteral("a.png")))},
                             QStringLiteral("./out/../out/reel.mp4"), {}, Bundle(work.path())));
    EXPECT_FALSE(engine.outputExistedAtWrite);
    EXPECT_EQ(engine.reelPath, output);
    EXPECT_EQ(response.filePath, output);
    EXPECT_EQ(response.fileName, u"reel.mp4");
    EXPECT_EQ(response.mimeType, u"video/mp4");
    EXPECT_EQ(response.profile, CapabilityMediaComposeProfile::instagramReel);
    EXPECT_EQ(response.width, 1080);
    EXPECT_EQ(response.height, 1920);
    EXPECT_EQ(response.detail, u"Composed media into a vertical MP4 for Instagram Reel publishing.");
    // A folder that is not an ".app" bundle and has no executable: the program's own path.
    EXPECT_EQ(response.brokerPath, QCoreApplication::arguments().value(0));
    EXPECT_EQ(response.bundlePath, std::nullopt);

    const QString app = work.filePath(QStringLiteral("Vesk.app"));
    QDir().mkpath(app);
    const CapabilityMediaComposeResponse inBundle = testing::awaitResult(operations().compose(
        CapabilityMediaComposeProfile::instagramReel, {input(file(QStringLiteral("a.png")))}, output, {}, Bundle(app)));
    EXPECT_EQ(inBundle.bundlePath, app);
}

TEST_F(MediaComposition, RefusesOutputsThatNameAFolderOrAnInput)
{
    const QString image = file(QStringLiteral("a.png"), "precious");
    const QString linked = work.filePath(QStringLiteral("linked.png"));
    ASSERT_EQ(::link(QFile::encodeName(image).constData(), QFile::encodeName(linked).constData()), 0);
    QDir::setCurrent(work.path());
    const struct {
        QString output;
        const char* message;
    } cases[] = {
        {work.path(), "Media output path names a folder."},
        {QString(), "Media output path names a folder."},
        {QStringLiteral("."), "Media output path names a folder."},
        {QStringLiteral("out/../a.png"), "Media output path is one of the inputs."},
        {linked, "Media output path is one of the inputs."},
    };
    for (const auto& c : cases) {
        output = c.output;
        EXPECT_EQ(failure({input(image)}), QString::fromUtf8(c.message)) << c.output.toStdString();
    }
    QFile kept(image);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "precious");
    EXPECT_TRUE(engine.imageClips.isEmpty());
}

TEST_F(MediaComposition, AnEngineThatCannotBeLoadedIsTheCompositionsError)
{
    const VeskMediaOperations missing(VeskMediaOperations::pluginEngine(work.filePath(QStringLiteral("none"))),
                                      temporaryRoot.path());
    try {
        missing.composeNow(CapabilityMediaComposeProfile::instagramReel, {input(file(QStringLiteral("a.png")))}, output,
                           {}, Bundle(work.path()));
        ADD_FAILURE() << "the composition succeeded";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), u"VeskMediaOperations");
        EXPECT_EQ(error.code(), 64);
        EXPECT_EQ(error.description(), u"Unable to load the media engine.");
    }
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(output).path()));
}

} // namespace
} // namespace vesk
