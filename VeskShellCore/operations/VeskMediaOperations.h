#pragma once

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/capability/CapabilityMediaRecords.h"
#include "VeskShellCore/operations/MediaEngine.h"
#include "VeskShellCore/system/Bundle.h"
#include "VeskShellCore/system/RegularFile.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vesk {

// Composes still images and movie clips, one after another, into one vertical MPEG-4 video
// for a publishing profile. Nothing is kept between calls; several calls may run at once,
// each with its own output path.
class VeskMediaOperations {
public:
    // The video engine; throws the composition's own error when it cannot be had.
    using EngineProvider = std::function<MediaEngine&()>;

    static constexpr const char* errorDomain = "VeskMediaOperations";
    static constexpr qint64 errorCode = 64;
    static constexpr int maximumInputs = 24;
    static constexpr int framesPerSecond = 30;
    static constexpr QSize renderSize{1080, 1920};
    // Far beyond any photograph or clip a reel is made of.
    static constexpr qint64 maximumInputBytes = qint64(64) << 30;

    // `temporaryRoot` holds the per-call working folders.
    explicit VeskMediaOperations(EngineProvider engine = defaultEngine(), QString temporaryRoot = QDir::tempPath());

    // Runs on a thread of its own, so the caller's thread stays free meanwhile.
    QCoro::Task<CapabilityMediaComposeResponse> compose(CapabilityMediaComposeProfile profile,
                                                        QList<CapabilityMediaComposeInput> inputs, QString outputPath,
                                                        std::optional<double> imageDurationSeconds,
                                                        Bundle bundle) const;
    // The same composition, holding the calling thread until it is done.
    CapabilityMediaComposeResponse composeNow(CapabilityMediaComposeProfile profile,
                                              const QList<CapabilityMediaComposeInput>& inputs,
                                              const QString& outputPath, std::optional<double> imageDurationSeconds,
                                              const Bundle& bundle) const;

    static bool isImage(const CapabilityMediaComposeInput& input);
    static bool isVideo(const CapabilityMediaComposeInput& input);
    // 3 s when absent, then held within 3 to 10 s.
    static double clampedImageDuration(std::optional<double> seconds);
    // Frames of a still-image clip: duration times 30 rounded up, at least one.
    static qint64 imageClipFrameCount(double durationSeconds);
    static PlatformError mediaError(const QString& message)
    {
        return PlatformError(QString::fromLatin1(errorDomain), errorCode, message);
    }

    // The media plug-in of the running program's bundle.
    static EngineProvider defaultEngine();
    static EngineProvider pluginEngine(QString pluginFolder);

private:
    // One clip of the reel: the file the engine reads, and the name messages give it.
    struct Clip {
        QString path;
        QString name;
    };

    CapabilityMediaComposeResponse composeInstagramReel(const QList<CapabilityMediaComposeInput>& inputs,
                                                        const QString& outputPath,
                                                        std::optional<double> imageDurationSeconds,
                                                        const Bundle& bundle) const;
    // Each input is opened as the regular file it must be and stays open in `opened` while
    // the engine reads it through the descriptor.
    QList<Clip> prepareClips(MediaEngine& engine, const QList<CapabilityMediaComposeInput>& inputs,
                             const QString& temporaryFolder, double imageDurationSeconds,
                             std::vector<UniqueFd>& opened) const;
    double concatenateVideoClips(MediaEngine& engine, const QList<Clip>& clips, const QString& outputPath) const;

    EngineProvider m_engine;
    QString m_temporaryRoot;
};

} // namespace vesk
