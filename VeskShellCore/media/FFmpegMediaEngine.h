#pragma once

#include "VeskShellCore/operations/MediaEngine.h"

#include <QObject>

namespace vesk {

// The video engine on FFmpeg: movies are read only as MPEG-4/QuickTime files from local
// paths, pictures never reach the demuxers, and everything written is H.264 (High profile,
// BT.709) with AAC sound at 48 kHz in stereo. FFmpeg's failures become PlatformErrors of the
// domain "FFmpeg" with its error number and text.
class FFmpegMediaEngine final : public QObject, public MediaEngine {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VeskMediaEngine_iid)
    Q_INTERFACES(vesk::MediaEngine)

public:
    FFmpegMediaEngine();

    MediaClipProbe probe(const QString& path) override;
    void writeImageClip(const QString& imagePath, const QString& imageName, const QString& clipPath,
                        QSize renderSize, qint64 frameCount) override;
    void writeReel(const QList<MediaReelSegment>& segments, const QString& outputPath, QSize renderSize,
                   bool withAudio) override;
};

} // namespace vesk
