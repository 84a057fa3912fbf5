#pragma once

#include "VeskShellCore/capability/CapabilityMediaRecords.h"
#include "VeskShellCore/platform/DisplayServer.h"

#include <QCoro/QCoroTask>
#include <QSaveFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// One picture of every active display, laid out as the displays are arranged on the
// desktop, written as a PNG file. Nothing is kept between calls.
class CapabilityScreenCaptureSupport {
public:
    using Log = std::function<void(const QString& message)>;
    // Opens the file that replaces the one at the path once committed; null when nothing
    // can be written there.
    using OpenDestination = std::function<std::unique_ptr<QSaveFile>(const QString& path)>;

    static constexpr const char* errorDomain = "VeskCapabilityBroker";

    explicit CapabilityScreenCaptureSupport(std::shared_ptr<const DisplayServer> displayServer = defaultDisplayServer(),
                                            Log log = defaultLog(),
                                            OpenDestination openDestination = defaultOpenDestination());

    // Runs the whole capture on a thread of its own, so the caller's thread stays free.
    // `brokerPath` and `bundlePath` are only copied into the result.
    QCoro::Task<CapabilityScreenshotResponse> captureScreenshot(QString outputPath, QString brokerPath,
                                                                std::optional<QString> bundlePath) const;

    // The same capture, holding the calling thread until it is done.
    CapabilityScreenshotResponse captureScreenshotNow(const QString& outputPath, const QString& brokerPath,
                                                      const std::optional<QString>& bundlePath) const;

    static std::shared_ptr<const DisplayServer> defaultDisplayServer();
    static Log defaultLog();
    static OpenDestination defaultOpenDestination();

private:
    QImage captureDesktopImage(DisplayConnection& connection) const;

    std::shared_ptr<const DisplayServer> m_displayServer;
    Log m_log;
    OpenDestination m_openDestination;
};

} // namespace vesk
