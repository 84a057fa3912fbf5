#pragma once

// What the HTML-to-PDF rendering needs of a browser engine. The engine lives in a library of
// its own (the PDF plugin), so the programs only map the browser engine when they render; the
// rendering's rules stay here and are tested against a fake engine.

#include "VeskShellCore/base/PlatformError.h"

#include <QSizeF>
#include <QString>
#include <QtPlugin>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vesk {

class PDFEngine {
public:
    // How a load ended: the page finished, failed with the engine's error, or the process
    // rendering it went away.
    struct LoadFinished {};
    struct RendererEnded {};
    using LoadOutcome = std::variant<LoadFinished, PlatformError, RendererEnded>;

    // One page without a view, sized to the paper, in a profile that keeps nothing on disk.
    // Callbacks run on the GUI thread, at most once each, never after the page is destroyed.
    class Page {
    public:
        virtual ~Page() = default;
        // Loads the document from `documentPath`, a private file that is the only local file
        // the page may read.
        virtual void load(const QString& documentPath, std::function<void(LoadOutcome)> done) = 0;
        // Prints the loaded page to `outputPath` at exactly `pageSize` points, no margins;
        // `done` tells whether the file was written (false also when the renderer went away).
        virtual void printToPdf(const QString& outputPath, QSizeF pageSize, std::function<void(bool)> done) = 0;
    };

    virtual ~PDFEngine() = default;

    // Needs a GUI application whose event loop runs while the page works.
    virtual std::unique_ptr<Page> createPage(QSizeF pageSize) = 0;
    // The number of pages of the PDF file; absent when it cannot be opened as one.
    virtual std::optional<qint64> pageCount(const QString& pdfPath) = 0;
};

} // namespace vesk

#define VeskPDFEngine_iid "ai.velbrin.vesk.PDFEngine/1"
Q_DECLARE_INTERFACE(vesk::PDFEngine, VeskPDFEngine_iid)
