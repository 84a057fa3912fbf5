#pragma once

// What the media composition needs of a video engine. The engine lives in a library of its
// own (the media plugin), so the programs only map FFmpeg when they compose; the composition's
// rules stay here and are tested against a fake engine.

#include <QList>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QtPlugin>

#include <cmath>
#include <optional>

namespace vesk {

// What the composition reads of one clip: its length and the first video and audio streams.
struct MediaClipProbe {
    // Absent when the container states no usable length.
    std::optional<double> durationSeconds;
    bool hasVideo = false;
    bool hasAudio = false;
    // The first video stream's coded picture size.
    QSizeF naturalSize;
    // How the picture is to be turned for display (the stream's display matrix), in the
    // row-vector convention of QTransform: a point p is shown at p * preferredTransform.
    QTransform preferredTransform;
};

// One clip of the reel, laid after the previous one.
struct MediaReelSegment {
    QString path;
    double durationSeconds = 0;
    // Maps the clip's coded picture onto the frame; the rest of the frame stays black.
    QTransform transform;
    bool hasAudio = false;
};

class MediaEngine {
public:
    virtual ~MediaEngine() = default;

    // Opens the file as an MPEG-4/QuickTime movie and reads its streams. Throws a PlatformError
    // (the engine's own domain) when it is no such movie.
    virtual MediaClipProbe probe(const QString& path) = 0;

    // Writes `frameCount` frames at 30 per second of the still image, decoded whole, turned as
    // its file says, fitted on black into `renderSize`, as a silent H.264 MPEG-4 clip. Its
    // messages call the image `imageName` (the path may be an open descriptor's).
    virtual void writeImageClip(const QString& imagePath, const QString& imageName, const QString& clipPath,
                                QSize renderSize, qint64 frameCount)
        = 0;

    // Writes the segments one after another at `renderSize` and 30 frames per second, with
    // sound when `withAudio` (silence where a segment has none), ready for streaming.
    virtual void writeReel(const QList<MediaReelSegment>& segments, const QString& outputPath, QSize renderSize,
                           bool withAudio)
        = 0;
};

// Fits a clip's turned picture whole into the render size, centred. The steps apply left
// to right: the clip's own transform, moving the turned picture to the origin, the uniform
// scale, then centring.
inline QTransform aspectFitTransform(QSizeF naturalSize, const QTransform& preferredTransform, QSizeF renderSize)
{
    const QRectF turned = preferredTransform.mapRect(QRectF(QPointF(0, 0), naturalSize));
    if (turned.width() == 0 || turned.height() == 0 || std::isnan(turned.width()) || std::isnan(turned.height()))
        return QTransform();
    const double width = std::abs(turned.width());
    const double height = std::abs(turned.height());
    const double scale = std::min(renderSize.width() / width, renderSize.height() / height);
    const double x = (renderSize.width() - width * scale) / 2;
    const double y = (renderSize.height() - height * scale) / 2;
    return preferredTransform * QTransform::fromTranslate(-turned.left(), -turned.top())
           * QTransform::fromScale(scale, scale) * QTransform::fromTranslate(x, y);
}

} // namespace vesk

#define VeskMediaEngine_iid "ai.velbrin.vesk.MediaEngine/1"
Q_DECLARE_INTERFACE(vesk::MediaEngine, VeskMediaEngine_iid)
