#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace vesk {

// The picture of a still image file, decoded whole (never an embedded preview), turned as
// the file says, at most `maximumSide` pixels on its longer side: a larger picture is
// decoded at a half, quarter, … of its size, the first that fits. HEIC/HEIF files go through
// libheif, every other kind through Qt's image readers. Throws the composition's errors
// "Unable to read image: " (the file cannot be opened) and "Unable to decode image: " (it
// holds no picture we can decode), followed by `name`.
QImage decodeStillImage(const QString& path, const QString& name, int maximumSide);

// The picture fitted whole into `frameSize` and centred on opaque black, scaled up or down.
QImage fittedOnBlack(const QImage& picture, QSize frameSize);

} // namespace vesk
