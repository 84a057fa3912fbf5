#pragma once

#include "VeskShellCore/base/CancelToken.h"
#include "VeskShellCore/base/Clock.h"
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/capability/CapabilityMediaRecords.h"
#include "VeskShellCore/operations/PDFEngine.h"
#include "VeskShellCore/system/Bundle.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// How long a rendering waits: the page's settling after its load, and at most for the load
// and the print, since a page or a print that never ends would hold the caller for good. A
// table of fifty pages loads and prints in half a minute on a quiet machine and takes several
// times that on a busy one, so the bounds are minutes, far beyond any document's need.
struct PDFRenderLimits {
    std::chrono::milliseconds settle{50};
    std::chrono::milliseconds load{std::chrono::minutes(10)};
    std::chrono::milliseconds print{std::chrono::minutes(10)};
};

// Renders a piece of HTML into a paginated PDF file on A4 or US Letter paper. Runs on the GUI
// thread of a GUI application, whose event loop must keep running while it waits for the
// page and the print. Nothing is kept between calls.
class VeskPDFOperations {
public:
    // The browser engine; throws the rendering's own error when it cannot be had.
    using EngineProvider = std::function<PDFEngine&()>;

    using Limits = PDFRenderLimits;

    static constexpr const char* errorDomain = "VeskPDFOperations";

    explicit VeskPDFOperations(EngineProvider engine = defaultEngine(),
                               std::shared_ptr<Clock> clock = std::make_shared<SystemClock>(), Limits limits = {},
                               QString temporaryRoot = QDir::tempPath());

    QCoro::Task<CapabilityPDFRenderResponse> renderHTML(QString html, QString outputPath, std::optional<QString> title,
                                                        CapabilityPDFPaperSize paperSize, bool landscape, Bundle bundle,
                                                        CancelToken token = CancelToken()) const;

    static bool looksLikeFullHTMLDocument(const QString& html);
    static QString pageCSSRule(CapabilityPDFPaperSize paperSize, bool landscape);
    static QString normalizedHTMLDocument(const QString& html, const std::optional<QString>& title,
                                          CapabilityPDFPaperSize paperSize, bool landscape);
    static PlatformError pdfError(const QString& message, qint64 code);

    // What a program that may render must do before it makes its application object: the
    // browser engine cannot sandbox its renderers when the effective user is root. Touches
    // only QtCore.
    static void prepareRenderingHost(uint effectiveUserId);
    static void prepareRenderingHost();
    // The browser engine draws through an OpenGL context that the application shares with it.
    // Made with the application object, that context would load the OpenGL driver on every
    // start, rendering or not (half a second with a software driver); the plug-in engine makes
    // it here instead, on the GUI thread, before the engine's libraries first load. Once per
    // process; a context the application already shares is kept. Does nothing outside a GUI
    // application.
    static void shareOpenGLContexts();

    // The PDF plug-in of the running program's bundle.
    static EngineProvider defaultEngine();
    static EngineProvider pluginEngine(QString pluginFolder);

private:
    EngineProvider m_engine;
    std::shared_ptr<Clock> m_clock;
    Limits m_limits;
    QString m_temporaryRoot;
};

} // namespace vesk
