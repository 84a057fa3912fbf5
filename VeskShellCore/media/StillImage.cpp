/*
 * Decodes still image files into a QImage whose longer side is bounded, and centres a picture on a
 * black frame. decodeStillImage opens the file, peeks at its first 12 bytes and sends HEIF files
 * to libheif and every other file to QImageReader. The reader path asks the decoder for a
 * power-of-two reduced size up front. Both paths then get a final smooth downscale if the picture
 * is still too large. Failures are thrown as VeskMediaOperations::mediaError with the caller's
 * `name` appended.
 */
#include "VeskShellCore/media/StillImage.h"

#include "VeskShellCore/operations/VeskMediaOperations.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <libheif/heif.h>
#include <memory>

namespace vesk {

namespace {

// HEIF files are ISO media files whose first box names one of these brands.
bool looksLikeHeif(const QByteArray& head)
{
    // Bytes 4–7 must read "ftyp" and bytes 8–11 hold the major brand; only that brand is compared,
    // so a file naming these brands only as compatible brands goes to Qt instead.
    static const QByteArrayList brands{"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1"};
    return head.size() >= 12 && head.mid(4, 4) == "ftyp" && brands.contains(head.mid(8, 4));
}

QImage decodeHeif(const QString& path, const QString& name)
{
    const auto undecodable
        = [&] { return VeskMediaOperations::mediaError(QStringLiteral("Unable to decode image: ") + name); };
    // Each libheif object is wrapped as soon as it exists, so every later throw frees what was
    // already acquired; destruction runs in reverse order of declaration: image, then handle, then
    // context.
    const std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    if (heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code != heif_error_Ok)
        throw undecodable();
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        throw undecodable();
    const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                          heif_image_handle_release);
    heif_image* rawImage = nullptr;
    // libheif applies the file's rotation and mirroring while decoding.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok)
        throw undecodable();
    const std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0)
        throw undecodable();
    // The QImage built here only borrows `pixels`, which belong to `image` and are released on
    // return, so copy() takes a deep copy; `stride` covers any row padding.
    return QImage(pixels, width, height, stride, QImage::Format_RGBA8888).copy();
}

// The stored size halved until its longer side is within the bound. JPEG decoders make such
// sizes in their transform, with no resampling of the whole picture afterwards; the longer
// side stays above half the bound.
QSize halvedWithin(QSize stored, int maximumSide)
{
    // Example: stored 4000×3000 with bound 1000 gives 4000>>1=2000, which is over the bound, then
    // 4000>>2=1000, which is not, so the result is 1000×750. max(1, …) keeps a thin side from
    // shifting to 0.
    int shift = 0;
    while ((std::max(stored.width(), stored.height()) >> shift) > maximumSide)
        ++shift;
    return {std::max(1, stored.width() >> shift), std::max(1, stored.height() >> shift)};
}

} // namespace

QImage decodeStillImage(const QString& path, const QString& name, int maximumSide)
{
    // peek() does not move the read position, so QImageReader still starts at byte 0 of the same
    // open device.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw VeskMediaOperations::mediaError(QStringLiteral("Unable to read image: ") + name);

    QImage picture;
    if (looksLikeHeif(file.peek(12))) {
        picture = decodeHeif(path, name);
    } else {
        QImageReader reader(&file);
        reader.setAutoTransform(true);
        // The stored size may be invalid for formats that report no size before reading; then no
        // scaled size is set, and the check after decoding bounds the picture.
        const QSize stored = reader.size();
        if (stored.isValid() && std::max(stored.width(), stored.height()) > maximumSide)
            reader.setScaledSize(halvedWithin(stored, maximumSide));
        picture = reader.read();
    }
    if (picture.isNull())
        throw VeskMediaOperations::mediaError(QStringLiteral("Unable to decode image: ") + name);
    // This catches HEIF pictures, readers that ignore setScaledSize, and unknown sizes; scaling
    // into a maximumSide square keeps the aspect and makes the longer side exactly maximumSide.
    if (std::max(picture.width(), picture.height()) > maximumSide)
        picture = picture.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

QImage fittedOnBlack(const QImage& picture, QSize frameSize)
{
    QImage frame(frameSize, QImage::Format_RGB32);
    frame.fill(Qt::black);
    // The smaller ratio fits the whole picture. Example: 1000×500 into 1920×1080 gives ratios 1.92
    // and 2.16, so drawn is 1920×960, placed at y=60.
    const double scale
        = std::min(double(frameSize.width()) / picture.width(), double(frameSize.height()) / picture.height());
    const QSizeF drawn(picture.width() * scale, picture.height() * scale);
    const QRectF target(QPointF((frameSize.width() - drawn.width()) / 2, (frameSize.height() - drawn.height()) / 2),
                        drawn);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture);
    return frame;
}

} // namespace vesk
