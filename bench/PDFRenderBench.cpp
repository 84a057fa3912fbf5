// What a PDF rendering costs through the operations and the PDF plug-in, next to a bare
// QtWebEngine program printing the same HTML at the same size: each run a fresh process, as
// the helper runs one per command.
//
//   PDFRenderBench [runs]               (default 9 of each, interleaved)
//   PDFRenderBench ours|bare <html> <pdf>   (one run; used by the driver)
//
// Prints both medians and their ratio.

#include "VeskShellCore/operations/VeskPDFOperations.h"
#include "bench/BenchFigure.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

using namespace vesk;

namespace {

QString fourPages()
{
    QString html;
    for (int page = 1; page <= 4; ++page) {
        html += QStringLiteral("<section style=\"page-break-after: %1\"><h1>Section %2</h1>")
                    .arg(page < 4 ? QStringLiteral("always") : QStringLiteral("auto"))
                    .arg(page);
        for (int paragraph = 0; paragraph < 6; ++paragraph)
            html += QStringLiteral("<p>Quarterly figures, notes and a short table of results for the team.</p>");
        html += QStringLiteral("<table border=\"1\"><tr><td>North</td><td>12</td></tr><tr><td>South</td><td>9</td></tr>"
                               "</table></section>");
    }
    return html;
}

QCoro::Task<void> renderAndQuit(VeskPDFOperations operations, QString html, QString output, int* status)
{
    try {
        const CapabilityPDFRenderResponse response = co_await operations.renderHTML(
            html, output, std::nullopt, CapabilityPDFPaperSize::a4, false, Bundle::main());
        *status = response.pageCount == 4 ? 0 : 3;
    } catch (const std::exception&) {
        *status = 4;
    }
    QCoreApplication::quit();
}

int renderOurs(int argc, char** argv)
{
    VeskPDFOperations::prepareRenderingHost();
    QGuiApplication app(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QString html = QString::fromUtf8(file.readAll());
    const VeskPDFOperations operations(
        VeskPDFOperations::pluginEngine(QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/PlugIns")));
    int status = 1;
    auto rendering = renderAndQuit(operations, html, QString::fromLocal8Bit(argv[3]), &status);
    if (!rendering.isReady())
        app.exec();
    return status;
}

int renderBare(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The browser engine refuses to start as root with its sandbox on, as it does in CI.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QGuiApplication app(argc, argv);
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    const QString output = QString::fromLocal8Bit(argv[3]);
    int status = 1;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) {
        if (!ok)
            QCoreApplication::exit(2);
        page.printToPdf(output, QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    });
    QObject::connect(&page, &QWebEnginePage::pdfPrintingFinished, [&](const QString&, bool ok) {
        status = ok ? 0 : 3;
        QCoreApplication::quit();
    });
    page.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])));
    app.exec();
    return status;
}

// A run that wrote no PDF timed nothing worth comparing: it ends the benchmark.
double timeRun(const QString& mode, const QString& html, const QString& pdf)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {mode, html, pdf});
    process.waitForFinished(-1);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s run failed with %d\n", qPrintable(mode), process.exitCode());
        std::exit(1);
    }
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "ours") == 0)
        return renderOurs(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "bare") == 0)
        return renderBare(argc, argv);

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 9;
    QTemporaryDir work;
    // The bare program is given the same document the operations would load.
    const QString html = work.filePath(QStringLiteral("four-pages.html"));
    QFile file(html);
    file.open(QIODevice::WriteOnly);
    file.write(VeskPDFOperations::normalizedHTMLDocument(fourPages(), std::nullopt, CapabilityPDFPaperSize::a4, false)
                   .toUtf8());
    file.close();
    timeRun(QStringLiteral("bare"), html, work.filePath(QStringLiteral("warm.pdf")));
    std::vector<double> ours;
    std::vector<double> bare;
    for (int run = 0; run < runs; ++run) {
        ours.push_back(timeRun(QStringLiteral("ours"), html, work.filePath(QStringLiteral("ours.pdf"))));
        bare.push_back(timeRun(QStringLiteral("bare"), html, work.filePath(QStringLiteral("bare.pdf"))));
    }
    const double oursMedian = bench::median(ours);
    const double bareMedian = bench::median(bare);
    std::printf("4-page A4 PDF, %d fresh processes each\n", runs);
    bench::printFigure("bare QtWebEngine median", bareMedian, "ms", "none, the reference");
    bench::printFigure("our render median", oursMedian / bareMedian, "x the reference", "at most 1.3");
    return 0;
}
