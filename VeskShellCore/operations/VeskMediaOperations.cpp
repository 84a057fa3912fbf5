/*
 * Builds one vertical reel from still images and movie clips. compose hands the work to a detached
 * thread, and composeInstagramReel filters the inputs and guards the output path. prepareClips
 * opens each input as a regular file and turns each image into a short clip inside a private
 * working folder. concatenateVideoClips then probes every clip and has the engine write them one
 * after another. Clips refer to inputs through /proc/self/fd paths, so the descriptors held in
 * `opened` must stay open until the engine has written the reel; the working folder is removed
 * whether composition succeeds or throws.
 */
#include "VeskShellCore/operations/VeskMediaOperations.h"

#include "VeskShellCore/base/DetachedTask.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"
#include "VeskShellCore/operations/EnginePlugin.h"
#include "VeskShellCore/operations/OperationFiles.h"
#include "VeskShellCore/system/FileAccess.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace vesk {

namespace {

// Lowercase suffixes, because they are compared exactly against an extension that has already been
// lowercased.
constexpr std::array imageExtensions{u"jpg", u"jpeg", u"png", u"heic", u"heif", u"webp", u"gif"};
constexpr std::array videoExtensions{u"mp4", u"m4v", u"mov", u"quicktime"};

// Each hint is tried in turn, and a hint that does not match does not rule the kind out. For
// example, kind "video" with a "photo.jpg" name still counts as an image, and "clip.MOV" with no
// kind or type yields "mov" and counts as a video.
template <std::size_t N>
bool matches(const CapabilityMediaComposeInput& input, QStringView kind, QStringView mimePrefix,
             const std::array<const char16_t*, N>& extensions)
{
    if (input.kind && input.kind->toLower() == kind)
        return true;
    if (input.mimeType && input.mimeType->toLower().startsWith(mimePrefix))
        return true;
    // The extension comes from the caller's file name when one is given, else from the path.
    const QString extension = QFileInfo(input.fileName.value_or(input.path)).suffix().toLower();
    for (const char16_t* candidate : extensions) {
        if (extension == QStringView(candidate))
            return true;
    }
    return false;
}

// The name an input goes by in messages: the name the caller gave it, else its file's name.
QString displayName(const CapabilityMediaComposeInput& input, const QString& standardizedPath)
{
    return input.fileName.value_or(QFileInfo(standardizedPath).fileName());
}

// A movie that cannot be read, whatever the reason, is one without a playable duration, named
// by its file: among two dozen inputs the user needs to know which to replace.
PlatformError unplayable(const QString& name)
{
    return VeskMediaOperations::mediaError(QStringLiteral("Media input has no playable duration: ") + name);
}

// A fresh working folder only this user may enter; never one that already exists, which
// someone else could have prepared in the shared temporary folder.
QString createTemporaryFolder(const QString& root)
{
    createFolder(root);
    const QString folder = QDir(root).filePath(QStringLiteral("vesk-media-compose-")
                                               + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // mkdir fails on any entry that already exists, so a folder or link someone prepared at this
    // name is never adopted. errno is saved first because strerror and the QString calls could
    // change it.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        const int error = errno;
        throw PlatformError::posix(error, QStringLiteral("Couldn't create the folder \u201c%1\u201d: %2.")
                                              .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
    }
    return folder;
}

} // namespace

VeskMediaOperations::VeskMediaOperations(EngineProvider engine, QString temporaryRoot)
    : m_engine(std::move(engine)), m_temporaryRoot(std::move(temporaryRoot))
{}

VeskMediaOperations::EngineProvider VeskMediaOperations::defaultEngine()
{
    return pluginEngine(EnginePlugin::folderOf(Bundle::main()));
}

VeskMediaOperations::EngineProvider VeskMediaOperations::pluginEngine(QString pluginFolder)
{
    // The provider loads the "vesk-media" plug-in from the folder and throws the given media error
    // when loading fails.
    return EnginePlugin::provider<MediaEngine>(std::move(pluginFolder), QStringLiteral("vesk-media"),
                                               mediaError(QStringLiteral("Unable to load the media engine.")));
}

bool VeskMediaOperations::isImage(const CapabilityMediaComposeInput& input)
{
    return matches(input, u"image", u"image/", imageExtensions);
}

bool VeskMediaOperations::isVideo(const CapabilityMediaComposeInput& input)
{
    return matches(input, u"video", u"video/", videoExtensions);
}

double VeskMediaOperations::clampedImageDuration(std::optional<double> seconds)
{
    // Examples: absent gives 3, 1.5 gives 3, 5 gives 5 and 12 gives 10.
    return std::max(std::min(seconds.value_or(3.0), 10.0), 3.0);
}

qint64 VeskMediaOperations::imageClipFrameCount(double durationSeconds)
{
    // Examples: 3 s gives 90 frames, and 3.34 s gives ceil(100.2) = 101 frames.
    return std::max<qint64>(static_cast<qint64>(std::ceil(durationSeconds * framesPerSecond)), 1);
}

QCoro::Task<CapabilityMediaComposeResponse>
VeskMediaOperations::compose(CapabilityMediaComposeProfile profile, QList<CapabilityMediaComposeInput> inputs,
                             QString outputPath, std::optional<double> imageDurationSeconds, Bundle bundle) const
{
    // The lambda captures a copy of this object and of every argument, so the detached work does
    // not depend on the caller's objects staying alive.
    auto composing = runDetached([operations = *this, profile, inputs, outputPath, imageDurationSeconds, bundle] {
        return operations.composeNow(profile, inputs, outputPath, imageDurationSeconds, bundle);
    });
    co_return co_await composing;
}

CapabilityMediaComposeResponse VeskMediaOperations::composeNow(CapabilityMediaComposeProfile profile,
                                                               const QList<CapabilityMediaComposeInput>& inputs,
                                                               const QString& outputPath,
                                                               std::optional<double> imageDurationSeconds,
                                                               const Bundle& bundle) const
{
    // instagramReel is the only profile listed, and after the switch it leads to the reel
    // composition.
    switch (profile) {
    case CapabilityMediaComposeProfile::instagramReel: break;
    }
    return composeInstagramReel(inputs, outputPath, imageDurationSeconds, bundle);
}

CapabilityMediaComposeResponse
VeskMediaOperations::composeInstagramReel(const QList<CapabilityMediaComposeInput>& inputs, const QString& outputPath,
                                          std::optional<double> imageDurationSeconds, const Bundle& bundle) const
{
    // Inputs whose path is blank after trimming are dropped before counting, so the empty check
    // and the 24-input limit apply to the kept inputs. The kept paths themselves are used
    // untrimmed.
    QList<CapabilityMediaComposeInput> kept;
    for (const CapabilityMediaComposeInput& input : inputs) {
        if (!input.path.trimmed().isEmpty())
            kept.append(input);
    }
    if (kept.isEmpty())
        throw mediaError(QStringLiteral("Media composition needs at least one input file."));
    if (kept.size() > maximumInputs) {
        throw mediaError(QStringLiteral("Media composition accepts at most %1 inputs at a time.").arg(maximumInputs));
    }

    const QString output = standardizedFilePath(outputPath);
    // Clearing the way for the output must never take a folder or one of the inputs with it.
    if (namesFolder(output))
        throw mediaError(QStringLiteral("Media output path names a folder."));
    // Every kept input is compared against the output before anything on disk is touched.
    for (const CapabilityMediaComposeInput& input : kept) {
        if (sameFile(output, input.path))
            throw mediaError(QStringLiteral("Media output path is one of the inputs."));
    }
    // The engine is obtained before any folder is created or file removed, so a plug-in that fails
    // to load throws while an earlier output is still in place.
    MediaEngine& engine = m_engine();

    createFolder(QFileInfo(output).path());
    // Any file or link already at the output is removed, so an earlier result at that path cannot
    // be taken for this call's result.
    removeFileOrLink(output);
    const QString temporaryFolder = createTemporaryFolder(m_temporaryRoot);
    // No scope guard is used, so removeTemporaryFolder is called explicitly on both the throwing
    // path and the normal path.
    const auto removeTemporaryFolder = [&] { QDir(temporaryFolder).removeRecursively(); };
    double durationSeconds = 0;
    try {
        // `opened` lives inside the try. Its descriptors close when the block ends, which is after
        // the engine has written the reel and before the working folder is removed, on both paths.
        std::vector<UniqueFd> opened;
        const QList<Clip> clips
            = prepareClips(engine, kept, temporaryFolder, clampedImageDuration(imageDurationSeconds), opened);
        durationSeconds = concatenateVideoClips(engine, clips, output);
    } catch (...) {
        removeTemporaryFolder();
        throw;
    }
    removeTemporaryFolder();

    const CapabilityResultHead head = CapabilityResultHead::ofExecutable(bundle, QCoreApplication::arguments());
    return CapabilityMediaComposeResponse{
        head.brokerPath,
        head.bundlePath,
        output,
        QFileInfo(output).fileName(),
        QStringLiteral("video/mp4"),
        CapabilityMediaComposeProfile::instagramReel,
        renderSize.width(),
        renderSize.height(),
        durationSeconds,
        kept.size(),
        QStringLiteral("Composed media into a vertical MP4 for Instagram Reel publishing."),
    };
}

// The input's index names each image clip; for example, an image given as the third input becomes
// image-2.mp4. Names therefore never collide within one call.
QList<VeskMediaOperations::Clip> VeskMediaOperations::prepareClips(MediaEngine& engine,
                                                                  const QList<CapabilityMediaComposeInput>& inputs,
                                                                  const QString& temporaryFolder,
                                                                  double imageDurationSeconds,
                                                                  std::vector<UniqueFd>& opened) const
{
    QList<Clip> clips;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const CapabilityMediaComposeInput& input = inputs[i];
        const QString path = standardizedFilePath(input.path);
        // Existence is checked first, so an input that has vanished gets its own message rather
        // than a read failure.
        if (!QFileInfo::exists(path))
            throw mediaError(QStringLiteral("Media input is no longer available: ") + displayName(input, path));
        // An input that matches both kinds is treated as an image.
        const bool image = isImage(input);
        if (!image && !isVideo(input)) {
            throw mediaError(QStringLiteral("Unsupported media type for Reel composition: ")
                             + displayName(input, path));
        }
        // A FIFO, a device or a folder is never waited on nor read: only a regular file opens,
        // and the engine reads that very file through its descriptor.
        const QString name = QFileInfo(path).fileName();
        try {
            opened.push_back(openRegularFile(path, maximumInputBytes));
        } catch (const FileError&) {
            // A read failure becomes the error for the input's kind. It names the file's own name,
            // not the caller's display name.
            throw image ? mediaError(QStringLiteral("Unable to read image: ") + name) : unplayable(name);
        }
        // The engine gets the descriptor's /proc/self/fd path, so it reads the very file that was
        // opened. This works only while the descriptor in `opened` stays open.
        const QString readable = QStringLiteral("/proc/self/fd/%1").arg(opened.back().get());
        if (image) {
            const QString clip = QDir(temporaryFolder).filePath(QStringLiteral("image-%1.mp4").arg(i));
            engine.writeImageClip(readable, name, clip, renderSize, imageClipFrameCount(imageDurationSeconds));
            clips.append({clip, QFileInfo(clip).fileName()});
        } else {
            // A movie is read straight through its descriptor path, with no intermediate file.
            clips.append({readable, name});
        }
    }
    return clips;
}

// Any probe failure, or a missing, non-finite, zero or negative duration, is reported as
// unplayable, and a clip with no video track is refused. Each segment is fitted into the 1080x1920
// frame, and audio is written when any clip has it. The result is the sum of the probed durations;
// for example, a 3 s image clip and a 12.5 s movie give 15.5.
double VeskMediaOperations::concatenateVideoClips(MediaEngine& engine, const QList<Clip>& clips,
                                                  const QString& outputPath) const
{
    QList<MediaReelSegment> segments;
    bool withAudio = false;
    double cursor = 0;
    for (const Clip& clip : clips) {
        MediaClipProbe probe;
        try {
            probe = engine.probe(clip.path);
        } catch (const PlatformError&) {
            throw unplayable(clip.name);
        }
        if (!probe.durationSeconds || !std::isfinite(*probe.durationSeconds) || *probe.durationSeconds <= 0)
            throw unplayable(clip.name);
        if (!probe.hasVideo)
            throw mediaError(QStringLiteral("Media input has no video track: ") + clip.name);
        segments.append(MediaReelSegment{
            clip.path, *probe.durationSeconds,
            aspectFitTransform(probe.naturalSize, probe.preferredTransform, QSizeF(renderSize)), probe.hasAudio});
        withAudio = withAudio || probe.hasAudio;
        cursor += *probe.durationSeconds;
    }
    engine.writeReel(segments, outputPath, renderSize, withAudio);
    return std::max(cursor, 0.0);
}

} // namespace vesk
