/*
 * Takes one screenshot of every active display and writes it as a PNG. captureScreenshot hands the
 * work to a detached thread that runs captureScreenshotNow. That call connects to the display
 * server, creates the output folder, composes the displays into one image in captureDesktopImage,
 * then writes the image through the injected destination. The display server, log and destination
 * opener are injected so each can be replaced. Every failure is thrown as a PlatformError in this
 * class's domain with a code: 77 for no connection, 78 for capture or compose, 79 for the
 * destination, 80 for the write.
 */
#include "VeskShellCore/operations/CapabilityScreenCaptureSupport.h"

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/platform/X11DisplayServer.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPromise>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace vesk {

namespace {

// Wraps a code and a fixed message in this class's error domain.
PlatformError captureError(qint64 code, const char* description)
{
    return PlatformError(QString::fromLatin1(CapabilityScreenCaptureSupport::errorDomain), code,
                         QString::fromLatin1(description));
}

constexpr const char* captureFailed = "Unable to capture the current screen.";
constexpr const char* composeFailed = "Unable to compose the current screen image.";

QString sizeFields(qint64 width, qint64 height)
{
    return QStringLiteral("width=%1 height=%2").arg(width).arg(height);
}

// What was on screen is nobody else's business: the folders made for it are the owner's
// alone (folders that already exist keep their modes), and so is the file.
void createFolder(const QString& folder)
{
    // Walks the path one component at a time so that only the folders made here get mode 0700; an
    // existing folder is skipped without touching its mode.
    std::error_code error;
    std::filesystem::path partial;
    for (const std::filesystem::path& part : std::filesystem::path(folder.toStdString())) {
        partial /= part;
        std::error_code ignored;
        if (std::filesystem::is_directory(partial, ignored))
            continue;
        // mkdir's mode is still narrowed by the process umask, so the result is at most
        // owner-only.
        if (::mkdir(partial.c_str(), 0700) != 0) {
            const int code = errno;
            // Another process may have made it meanwhile.
            if (code == EEXIST && std::filesystem::is_directory(partial, ignored))
                continue;
            error = std::error_code(code, std::generic_category());
            break;
        }
    }
    // The error reports the whole requested folder even when an intermediate component failed.
    if (error) {
        throw PlatformError::posix(error.value(), QStringLiteral("Couldn't create the folder \u201c%1\u201d: %2.")
                                                      .arg(folder, QString::fromStdString(error.message())));
    }
}

// A display's position on the desktop and its captured picture, kept together until composing.
struct Snapshot {
    QRectF bounds;
    QImage image;
};

} // namespace

CapabilityScreenCaptureSupport::CapabilityScreenCaptureSupport(std::shared_ptr<const DisplayServer> displayServer,
                                                               Log log, OpenDestination openDestination)
    : m_displayServer(std::move(displayServer)), m_log(std::move(log)), m_openDestination(std::move(openDestination))
{}

std::shared_ptr<const DisplayServer> CapabilityScreenCaptureSupport::defaultDisplayServer()
{
    return std::make_shared<X11DisplayServer>();
}

CapabilityScreenCaptureSupport::Log CapabilityScreenCaptureSupport::defaultLog()
{
    return [](const QString& message) { ShellDebugLogger::log(message); };
}

CapabilityScreenCaptureSupport::OpenDestination CapabilityScreenCaptureSupport::defaultOpenDestination()
{
    // A destination that can't be opened becomes null, which captureScreenshotNow reports as code
    // 79.
    return [](const QString& path) -> std::unique_ptr<QSaveFile> {
        auto file = std::make_unique<QSaveFile>(path);
        if (!file->open(QIODevice::WriteOnly)) {
            return nullptr;
        }
        return file;
    };
}

QCoro::Task<CapabilityScreenshotResponse>
CapabilityScreenCaptureSupport::captureScreenshot(QString outputPath, QString brokerPath,
                                                  std::optional<QString> bundlePath) const
{
    // The promise is shared between this coroutine and the worker thread, so it stays alive
    // whichever of them finishes last.
    auto promise = std::make_shared<QPromise<CapabilityScreenshotResponse>>();
    QFuture<CapabilityScreenshotResponse> future = promise->future();
    promise->start();
    // The capture blocks on the X server and the disk for its whole length; the thread owns
    // a copy of everything it uses, so it outlives this object if it has to.
    std::thread([support = *this, promise, outputPath, brokerPath, bundlePath] {
        try {
            promise->addResult(support.captureScreenshotNow(outputPath, brokerPath, bundlePath));
        } catch (...) {
            // An exception escaping a detached thread would end the process, so it is stored in
            // the promise instead.
            promise->setException(std::current_exception());
        }
        // finish runs on both the success and the failure path, because the awaited future
        // completes only then.
        promise->finish();
    }).detach();
    co_return co_await future;
}

CapabilityScreenshotResponse
CapabilityScreenCaptureSupport::captureScreenshotNow(const QString& outputPath, const QString& brokerPath,
                                                     const std::optional<QString>& bundlePath) const
{
    m_log(QStringLiteral("screen-capture start"));
    std::unique_ptr<DisplayConnection> connection = m_displayServer->connect();
    // A null connection is the only case reported as screen recording not granted, code 77.
    if (!connection) {
        m_log(QStringLiteral("screen-capture blocked reason=screen_recording_not_granted"));
        throw captureError(77, "Screen recording has not been granted to Vesk.");
    }
    m_log(QStringLiteral("screen-capture permission=granted"));

    const QFileInfo output(outputPath);
    const QString imagePath = output.absoluteFilePath();
    // The folder is made before capturing, so a folder that can't be created fails before any
    // display is read.
    createFolder(output.absolutePath());

    const QImage image = captureDesktopImage(*connection);
    // The display connection is released before the disk write, so it is held only for the
    // capture.
    connection.reset();
    const QString size = sizeFields(image.width(), image.height());
    m_log(QStringLiteral("screen-capture captured method=coregraphics-displays ") + size);

    std::unique_ptr<QSaveFile> destination = m_openDestination(imagePath);
    // The file gets mode 0600 through its open handle before any pixel is written; if that fails,
    // nothing is written.
    if (!destination || ::fchmod(destination->handle(), 0600) != 0) {
        throw captureError(79, "Unable to open the screenshot destination.");
    }
    QImageWriter writer(destination.get(), "png");
    // If writing or committing fails, QSaveFile leaves any existing file at the path untouched.
    if (!writer.write(image) || !destination->commit()) {
        m_log(QStringLiteral("screen-capture failed stage=write_png"));
        throw captureError(80, "Unable to write the screenshot PNG.");
    }
    m_log(QStringLiteral("screen-capture wrote_png ") + size);

    return CapabilityScreenshotResponse{brokerPath,    bundlePath,    imagePath, QStringLiteral("image/png"),
                                        image.width(), image.height()};
}

QImage CapabilityScreenCaptureSupport::captureDesktopImage(DisplayConnection& connection) const
{
    const std::optional<quint32> count = connection.activeDisplayCount();
    if (!count) {
        throw captureError(78, "Unable to enumerate active displays for screenshot capture.");
    }
    m_log(QStringLiteral("screen-capture displays enumerated count=%1").arg(*count));
    if (*count == 0) {
        m_log(QStringLiteral("screen-capture failed stage=enumerate_displays reason=empty"));
        throw captureError(78, captureFailed);
    }

    const std::optional<QList<quint32>> displays = connection.activeDisplays(*count);
    if (!displays) {
        m_log(QStringLiteral("screen-capture failed stage=load_displays"));
        throw captureError(78, "Unable to load active displays for screenshot capture.");
    }
    QList<Snapshot> snapshots;
    // mid keeps at most count entries even if the display list comes back longer.
    for (const quint32 display : displays->mid(0, *count)) {
        Snapshot snapshot{connection.displayBounds(display), {}};
        snapshot.image = connection.displayImage(display);
        if (snapshot.image.isNull()) {
            m_log(QStringLiteral("screen-capture failed stage=capture_display display=%1").arg(display));
            throw captureError(78, captureFailed);
        }
        snapshots.append(std::move(snapshot));
    }
    // This can happen only when the loaded list is empty although count was above zero.
    if (snapshots.isEmpty()) {
        m_log(QStringLiteral("screen-capture failed stage=capture_displays reason=empty_snapshots"));
        throw captureError(78, captureFailed);
    }

    QList<QRectF> bounds;
    for (const Snapshot& snapshot : snapshots) {
        bounds.append(snapshot.bounds);
    }
    const QRectF united = unitedDisplayBounds(bounds);
    // Fractional bounds round up: a union 1920.5 wide makes a bitmap 1921 pixels wide.
    const qint64 width = qint64(std::ceil(united.width()));
    const qint64 height = qint64(std::ceil(united.height()));
    if (width < 1 || height < 1) {
        m_log(QStringLiteral("screen-capture failed stage=compose reason=invalid_bounds ") + sizeFields(width, height));
        throw captureError(78, composeFailed);
    }
    // Sizes are clamped to int for QImage; the check below rejects a clamped or failed allocation.
    QImage composite(QSize(int(std::min<qint64>(width, INT_MAX)), int(std::min<qint64>(height, INT_MAX))),
                     QImage::Format_ARGB32_Premultiplied);
    if (composite.isNull() || composite.width() != width || composite.height() != height) {
        m_log(QStringLiteral("screen-capture failed stage=create_context ") + sizeFields(width, height));
        throw captureError(78, composeFailed);
    }
    // Parts of the desktop that no display covers stay transparent.
    composite.fill(Qt::transparent);

    QPainter painter(&composite);
    // With Source mode, where displays overlap, the later display replaces the earlier one's
    // pixels instead of blending with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The union's bottom edge lies on the bitmap's bottom edge; when its height is not whole,
    // the leftover fraction of a row is at the top.
    const qreal topMargin = qreal(height) - united.height();
    for (const Snapshot& snapshot : snapshots) {
        // Each display moves by the union's origin: a display at x = -1920 in a union starting at
        // -1920 is drawn at 0.
        const QRectF target(snapshot.bounds.x() - united.x(), snapshot.bounds.y() - united.y() + topMargin,
                            snapshot.bounds.width(), snapshot.bounds.height());
        painter.drawImage(target, snapshot.image);
    }
    painter.end();
    return composite;
}

} // namespace vesk
