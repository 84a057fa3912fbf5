/*
 * Turns an HTML string into a PDF file through a browser engine loaded from a plug-in. renderHTML
 * validates its input, wraps a fragment into a full page with an @page rule, and writes it to an
 * owner-only file in a fresh temporary folder. It then waits for the engine's load callback or a
 * time limit, lets the page settle, and clears the output path. It waits the same way for the
 * print, and finally checks that the PDF opens with at least one page. The FirstOutcome,
 * OutcomeAwaiter and firstOf helpers turn each engine callback into a bounded wait.
 */
#include "VeskShellCore/operations/VeskPDFOperations.h"

#include "VeskShellCore/base/UnstructuredTask.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"
#include "VeskShellCore/operations/EnginePlugin.h"
#include "VeskShellCore/operations/OperationFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QTemporaryDir>

#include <coroutine>
#include <cstring>
#include <unistd.h>

// QtGui's setter of the context it shares, exported without a public declaration; the browser
// engine sets its own through it when it starts after the application.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace vesk {

namespace {

// Reported both when the engine says the renderer ended and when the load limit passes, because a
// timeout is delivered as RendererEnded.
const QString loadFailed = QStringLiteral("The HTML page did not finish loading.");
const QString printFailed = QStringLiteral("The PDF print operation failed.");

// The first of an engine callback and a time limit. The waiter resumes on a later turn of
// the event loop, never inside the engine's callback, so it may tear the page down at once.
template <class T>
struct FirstOutcome {
    // Holds the first delivery only; once set, any later delivery is dropped.
    std::optional<T> value;
    // Set only while a coroutine is suspended. It is exchanged to empty on delivery so the
    // coroutine is resumed at most once.
    std::coroutine_handle<> waiter;

    void deliver(T delivered)
    {
        // Whichever of the engine callback and the timer comes second lands here and is ignored; a
        // print that succeeds just after its limit still reports false.
        if (value)
            return;
        value.emplace(std::move(delivered));
        // When nothing waits yet, for example when the engine answers synchronously inside start,
        // the stored value is picked up by await_ready and no resumption is posted.
        if (const auto resumed = std::exchange(waiter, {})) {
            // Queued on the application object, so it needs a running event loop on that object's
            // thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [resumed] { resumed.resume(); }, Qt::QueuedConnection);
        }
    }
};

// Awaits a FirstOutcome; copies share it, as the coroutine machinery may copy awaiters.
template <class T>
class OutcomeAwaiter {
public:
    explicit OutcomeAwaiter(std::shared_ptr<FirstOutcome<T>> outcome) : m_outcome(std::move(outcome)) {}
    // Skips suspension when the outcome was already delivered before the co_await.
    bool await_ready() const noexcept { return m_outcome->value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { m_outcome->waiter = waiter; }
    // Moves the value out; each FirstOutcome is awaited once.
    T await_resume() { return std::move(*m_outcome->value); }

private:
    std::shared_ptr<FirstOutcome<T>> m_outcome;
};

// Sleeps on the given clock, then offers the timeout value to the shared outcome.
template <class T>
QCoro::Task<void> deliverAfter(CancelToken token, std::shared_ptr<Clock> clock, std::chrono::milliseconds limit,
                               std::shared_ptr<FirstOutcome<T>> outcome, T value)
{
    co_await clock->sleep(limit, token);
    outcome->deliver(std::move(value));
}

// Waits for `start` to report through the callback it is given, or for `limit` to pass,
// whichever comes first.
template <class T, class Start>
QCoro::Task<T> firstOf(Start start, std::shared_ptr<Clock> clock, std::chrono::milliseconds limit, T onTimeout)
{
    auto outcome = std::make_shared<FirstOutcome<T>>();
    // Started before the engine call, so the time limit also covers a start that never calls back.
    const auto timer = startTask(&deliverAfter<T>, clock, limit, outcome, std::move(onTimeout));
    // The callback keeps its own reference to the outcome. An engine answer that arrives after
    // this coroutine has finished still writes into live memory.
    start([outcome](T value) { outcome->deliver(std::move(value)); });
    OutcomeAwaiter<T> awaited(outcome);
    T value = co_await awaited;
    // Stops the timer once an outcome is in, whichever delivered it.
    timer.cancel();
    co_return value;
}

// The page is loaded from a file only this user can read, in a folder of its own; the
// engine lets the page read no other local file.
QString writePrivateDocument(const QTemporaryDir& folder, const QString& document)
{
    // The name is fixed because the folder is unique per rendering.
    const QString path = folder.filePath(QStringLiteral("document.html"));
    QFile file(path);
    const QByteArray bytes = document.toUtf8();
    // Owner-only permissions are set before any byte is written. A short write or a failed flush
    // counts as failure, as does a temporary folder that could not be created.
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(bytes) != bytes.size()
        || !file.flush()) {
        throw VeskPDFOperations::pdfError(QStringLiteral("Unable to prepare the HTML page for rendering."), 500);
    }
    return path;
}

} // namespace

VeskPDFOperations::VeskPDFOperations(EngineProvider engine, std::shared_ptr<Clock> clock, Limits limits,
                                     QString temporaryRoot)
    : m_engine(std::move(engine)),
      m_clock(std::move(clock)),
      m_limits(limits),
      m_temporaryRoot(std::move(temporaryRoot))
{}

VeskPDFOperations::EngineProvider VeskPDFOperations::defaultEngine()
{
    // The plug-in folder is taken from the running program's bundle.
    return pluginEngine(EnginePlugin::folderOf(Bundle::main()));
}

VeskPDFOperations::EngineProvider VeskPDFOperations::pluginEngine(QString pluginFolder)
{
    // The provider throws this error whenever the plug-in cannot be loaded.
    EngineProvider load
        = EnginePlugin::provider<PDFEngine>(std::move(pluginFolder), QStringLiteral("vesk-pdf"),
                                            pdfError(QStringLiteral("Unable to load the PDF engine."), 500));
    // The browser engine looks for the shared context as soon as its library is mapped.
    return [load]() -> PDFEngine& {
        // Runs on each call to the provider, so the context is in place before the first load maps
        // the engine's library. It returns at once when a share context already exists.
        shareOpenGLContexts();
        return load();
    };
}

void VeskPDFOperations::prepareRenderingHost(uint effectiveUserId)
{
    // Only an effective user id of 0 sets the variable, and it must be set before the engine reads
    // its environment.
    if (effectiveUserId == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void VeskPDFOperations::shareOpenGLContexts()
{
    // Without a GUI application there is no OpenGL, and the engine does not start either.
    if (QOpenGLContext::globalShareContext() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // As QGuiApplication makes it for Qt::AA_ShareOpenGLContexts, and gives it back before the
    // platform goes: the engine's own clean-up, registered later, runs before ours.
    auto* const context = new QOpenGLContext;
    // Created with the default surface format so it matches the contexts the engine later makes.
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Unsets the global share context before deleting it, so nothing is left pointing at a freed
    // context.
    qAddPostRoutine([] {
        QOpenGLContext* const shared = QOpenGLContext::globalShareContext();
        qt_gl_set_global_share_context(nullptr);
        delete shared;
    });
}

void VeskPDFOperations::prepareRenderingHost()
{
    // Reads the process's effective user id for the overload above.
    prepareRenderingHost(::geteuid());
}

PlatformError VeskPDFOperations::pdfError(const QString& message, qint64 code)
{
    return PlatformError(QString::fromLatin1(errorDomain), code, message);
}

bool VeskPDFOperations::looksLikeFullHTMLDocument(const QString& html)
{
    const QString lower = html.toLower();
    // A case-insensitive substring test anywhere in the text: "<HTML", "<Body class=x>" or
    // "<!doctype" each counts as a full document.
    return lower.contains(u"<html") || lower.contains(u"<body") || lower.contains(u"<!doctype");
}

QString VeskPDFOperations::pageCSSRule(CapabilityPDFPaperSize paperSize, bool landscape)
{
    // Every size other than a4 maps to Letter.
    const QString paper = paperSize == CapabilityPDFPaperSize::a4 ? QStringLiteral("A4") : QStringLiteral("Letter");
    const QString orientation = landscape ? QStringLiteral("landscape") : QStringLiteral("portrait");
    // For example, a4 with landscape gives "@page { size: A4 landscape; margin: 0; }".
    return QStringLiteral("@page { size: %1 %2; margin: 0; }").arg(paper, orientation);
}

QString VeskPDFOperations::normalizedHTMLDocument(const QString& html, const std::optional<QString>& title,
                                                  CapabilityPDFPaperSize paperSize, bool landscape)
{
    // Full documents pass through unchanged and get no @page rule or margin reset from here.
    if (looksLikeFullHTMLDocument(html))
        return html;
    // A missing or whitespace-only title falls back to "Vesk PDF".
    QString shownTitle = title ? title->trimmed() : QString();
    if (shownTitle.isEmpty())
        shownTitle = QStringLiteral("Vesk PDF");
    // The ampersand is escaped first so the entities added after it are not escaped again; "R&D
    // <x>" becomes "R&amp;D &lt;x&gt;".
    shownTitle.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"))
        .replace(u'"', QStringLiteral("&quot;"));
    const QStringList lines{
        QStringLiteral("<!DOCTYPE html>"),
        QStringLiteral("<html lang=\"en\">"),
        QStringLiteral("  <head>"),
        QStringLiteral("    <meta charset=\"utf-8\" />"),
        QStringLiteral("    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />"),
        QStringLiteral("    <title>") + shownTitle + QStringLiteral("</title>"),
        QStringLiteral("    <style>"),
        QStringLiteral("      ") + pageCSSRule(paperSize, landscape),
        QStringLiteral("      html, body {"),
        QStringLiteral("        margin: 0;"),
        QStringLiteral("        padding: 0;"),
        QStringLiteral("      }"),
        QStringLiteral("      * {"),
        QStringLiteral("        -webkit-print-color-adjust: exact;"),
        QStringLiteral("        print-color-adjust: exact;"),
        QStringLiteral("        box-sizing: border-box;"),
        QStringLiteral("      }"),
        QStringLiteral("    </style>"),
        QStringLiteral("  </head>"),
        QStringLiteral("  <body>"),
        html,
        QStringLiteral("  </body>"),
        QStringLiteral("</html>"),
    };
    // Joined with newlines; the fragment itself is inserted verbatim into the body.
    return lines.join(u'\n');
}

QCoro::Task<CapabilityPDFRenderResponse> VeskPDFOperations::renderHTML(QString html, QString outputPath,
                                                                       std::optional<QString> title,
                                                                       CapabilityPDFPaperSize paperSize, bool landscape,
                                                                       Bundle bundle, CancelToken token) const
{
    // Copied before the first suspension: the frame never reaches back into this object.
    const EngineProvider engineProvider = m_engine;
    const std::shared_ptr<Clock> clock = m_clock;
    const Limits limits = m_limits;
    const QString temporaryRoot = m_temporaryRoot;

    // Empty or whitespace-only input is rejected with 400 before the engine is touched.
    const QString trimmedHTML = html.trimmed();
    if (trimmedHTML.isEmpty())
        throw pdfError(QStringLiteral("HTML content is required."), 400);
    const QString trimmedPath = outputPath.trimmed();
    if (trimmedPath.isEmpty())
        throw pdfError(QStringLiteral("PDF output path is required."), 400);
    // From here on the standardized path is used for the folder check, the removal, the print and
    // the response.
    const QString output = standardizedFilePath(trimmedPath);
    // Clearing the way for the PDF must never take a folder and its contents with it.
    if (namesFolder(output))
        throw pdfError(QStringLiteral("PDF output path names a folder."), 400);
    // Loaded only after the input checks pass, and it may throw the plug-in load error.
    PDFEngine& engine = engineProvider();

    // Creates the output's parent folder before the long wait, so a path that cannot be created
    // fails early.
    createFolder(QFileInfo(output).path());
    const QSizeF size = pageSize(paperSize, landscape);
    // The temporary folder, and the page file inside it, is removed when the coroutine frame ends,
    // on success and on any throw.
    const QTemporaryDir documentFolder(QDir(temporaryRoot).filePath(QStringLiteral("vesk-pdf-XXXXXX")));
    const QString documentPath
        = writePrivateDocument(documentFolder, normalizedHTMLDocument(trimmedHTML, title, paperSize, landscape));
    // Owned by the frame, so the raw pointer captured below stays valid across both waits.
    const std::unique_ptr<PDFEngine::Page> page = engine.createPage(size);

    PDFEngine::Page* const loading = page.get();
    const auto startLoad = [loading, documentPath](std::function<void(PDFEngine::LoadOutcome)> done) {
        loading->load(documentPath, std::move(done));
    };
    // A load that runs past limits.load is treated exactly like a renderer that ended.
    const PDFEngine::LoadOutcome loadTimedOut = PDFEngine::RendererEnded{};
    const PDFEngine::LoadOutcome loaded
        = co_await firstOf<PDFEngine::LoadOutcome>(startLoad, clock, limits.load, loadTimedOut);
    // An engine error is rethrown as the engine reported it; only a renderer that ended becomes
    // loadFailed.
    if (const auto* error = std::get_if<PlatformError>(&loaded))
        throw *error;
    if (std::holds_alternative<PDFEngine::RendererEnded>(loaded))
        throw pdfError(loadFailed, 500);

    // Gives the page limits.settle to lay out after its load callback, 50 ms by default.
    co_await clock->sleep(limits.settle, token);

    // An existing file or link at the output is removed before printing; a nonzero errno from that
    // step aborts with a message naming the path.
    if (const int error = removeFileOrLink(output)) {
        throw PlatformError::posix(error, QStringLiteral("Couldn't remove \u201c%1\u201d: %2.")
                                              .arg(output, QString::fromLocal8Bit(std::strerror(error))));
    }
    const auto startPrint = [loading, output, size](std::function<void(bool)> done) {
        loading->printToPdf(output, size, std::move(done));
    };
    // A print that is still running after limits.print, or that reports false, yields false.
    const bool printed = co_await firstOf<bool>(startPrint, clock, limits.print, false);
    if (!printed)
        throw pdfError(printFailed, 500);

    // The engine reopens the written file. A missing count or zero pages deletes the file, so no
    // unreadable PDF is left behind.
    const std::optional<qint64> pages = engine.pageCount(output);
    if (!pages || *pages < 1) {
        QFile::remove(output);
        throw pdfError(QStringLiteral("The rendered PDF could not be opened."), 500);
    }
    // Taken from the caller's bundle, not from any state of this object.
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    co_return CapabilityPDFRenderResponse{
        head.brokerPath,
        head.bundlePath,
        output,
        QFileInfo(output).fileName(),
        QStringLiteral("application/pdf"),
        paperSize,
        landscape,
        *pages,
        CapabilityPDFRenderResponse::renderedDetail(*pages),
    };
}

} // namespace vesk
