/*
 * Runs PDF engine pages on QtWebEngine and counts a finished PDF's pages with QtPdf. Each page
 * owns an off-the-record profile whose interceptor blocks every file URL except the document last
 * given to load. The page loads that local file and prints it to PDF at an exact paper size with
 * no margins. Load and print results go to one-shot callbacks, each fired at most once per
 * request; a renderer exit settles both.
 */
#include "VeskShellCore/pdf/WebEnginePDFEngine.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfDocument>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include <utility>

namespace vesk {

namespace {

// The page's own document is the only local file it may read: supplied HTML must not pull
// the user's files into the PDF.
class DocumentOnlyInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    void allow(QUrl document) { m_document = std::move(document); }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        // The query and fragment are dropped before comparing, so "doc.html?p=1#top" still counts
        // as the document; other schemes are never blocked here.
        if (url.scheme() == u"file" && url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) != m_document)
            info.block(true);
    }

private:
    QUrl m_document;
};

class WebEnginePage final : public PDFEngine::Page {
public:
    WebEnginePage()
    {
        // The interceptor and settings go on the profile before the page is made from it.
        m_profile.setUrlRequestInterceptor(&m_interceptor);
        QWebEngineSettings* settings = m_profile.settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        m_page = std::make_unique<QWebEnginePage>(&m_profile);
        // Every connection uses m_context as its receiver, so the one disconnect in the destructor
        // cuts them all.
        QObject::connect(m_page.get(), &QWebEnginePage::loadingChanged, &m_context,
                         [this](const QWebEngineLoadingInfo& info) { loadingChanged(info); });
        QObject::connect(m_page.get(), &QWebEnginePage::pdfPrintingFinished, &m_context,
                         [this](const QString&, bool success) { printed(success); });
        // A renderer exit settles whatever load or print is still waiting, which would otherwise
        // never report.
        QObject::connect(m_page.get(), &QWebEnginePage::renderProcessTerminated, &m_context, [this] {
            loaded(PDFEngine::RendererEnded{});
            printed(false);
        });
    }

    ~WebEnginePage() override
    {
        // The page goes before its profile, and nothing is reported once we are going.
        QObject::disconnect(m_page.get(), nullptr, &m_context, nullptr);
        // The disconnect comes first, so tearing down the page cannot call back into a
        // half-destroyed object.
        m_page.reset();
    }

    void load(const QString& documentPath, std::function<void(PDFEngine::LoadOutcome)> done) override
    {
        m_loaded = std::move(done);
        const QUrl document = QUrl::fromLocalFile(documentPath);
        m_interceptor.allow(document);
        m_page->load(document);
    }

    void printToPdf(const QString& outputPath, QSizeF pageSize, std::function<void(bool)> done) override
    {
        m_printed = std::move(done);
        // The size is given upright and turned by the orientation, as the print engine expects.
        const bool landscape = pageSize.width() > pageSize.height();
        const QPageSize paper(landscape ? pageSize.transposed() : pageSize, QPageSize::Point, QString(),
                              QPageSize::ExactMatch);
        const QPageLayout layout(paper, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                 QMarginsF(0, 0, 0, 0), QPageLayout::Point, QMarginsF(0, 0, 0, 0));
        m_page->printToPdf(outputPath, layout);
    }

private:
    void loadingChanged(const QWebEngineLoadingInfo& info)
    {
        switch (info.status()) {
        // Only terminal statuses settle the callback; a started load keeps it waiting.
        case QWebEngineLoadingInfo::LoadStartedStatus: return;
        case QWebEngineLoadingInfo::LoadSucceededStatus: loaded(PDFEngine::LoadFinished{}); return;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
        case QWebEngineLoadingInfo::LoadFailedStatus:
            loaded(PlatformError(QStringLiteral("QtWebEngine"), info.errorCode(), info.errorString()));
            return;
        }
    }

    void loaded(PDFEngine::LoadOutcome outcome)
    {
        // The callback is cleared before it runs, so a second report, such as a renderer exit
        // after success, finds nothing.
        if (auto done = std::exchange(m_loaded, nullptr))
            done(std::move(outcome));
    }

    void printed(bool success)
    {
        if (auto done = std::exchange(m_printed, nullptr))
            done(success);
    }

    DocumentOnlyInterceptor m_interceptor;
    QWebEngineProfile m_profile; // no storage name: off the record, nothing kept on disk
    std::unique_ptr<QWebEnginePage> m_page;
    QObject m_context;
    std::function<void(PDFEngine::LoadOutcome)> m_loaded;
    std::function<void(bool)> m_printed;
};

} // namespace

// The page size is unused here; printToPdf receives it instead.
std::unique_ptr<PDFEngine::Page> WebEnginePDFEngine::createPage(QSizeF)
{
    return std::make_unique<WebEnginePage>();
}

std::optional<qint64> WebEnginePDFEngine::pageCount(const QString& pdfPath)
{
    QPdfDocument document;
    // Absent when QtPdf cannot open the file as a PDF.
    if (document.load(pdfPath) != QPdfDocument::Error::None)
        return std::nullopt;
    return document.pageCount();
}

} // namespace vesk
