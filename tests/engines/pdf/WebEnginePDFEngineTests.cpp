// End to end: the PDF plug-in of the bundle renders HTML with the browser engine, in a GUI
// application of its own (this program's main makes one), and the PDF is read back with QtPdf.

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/VeskPDFOperations.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vesk {
namespace {

class PDFEngineEndToEnd : public ::testing::Test {
protected:
    // Loads the plug-in engine from the bundle built under VESK_BINARY_DIR and renders into
    // `output` with the title Report; awaitResult runs the event loop until the task ends and
    // rethrows its error, so a failed render fails the test.
    CapabilityPDFRenderResponse render(const QString& html, CapabilityPDFPaperSize paper, bool landscape)
    {
        const VeskPDFOperations operations(
            VeskPDFOperations::pluginEngine(QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/PlugIns")));
        return testing::awaitResult(
            operations.renderHTML(html, output, QStringLiteral("Report"), paper, landscape, Bundle(work.path())));
    }

    // Joins the text of every page, so a check does not depend on which page a phrase landed on.
    QString text(QPdfDocument& document)
    {
        QString all;
        for (int page = 0; page < document.pageCount(); ++page)
            all += document.getAllText(page).text();
        return all;
    }

    QTemporaryDir work;
    // The output lies in a subdirectory that the test never creates in the fresh temporary
    // directory.
    QString output = work.filePath(QStringLiteral("out/report.pdf"));
};

TEST_F(PDFEngineEndToEnd, PrintsAFragmentOnThreePagesOfTheRequestedPaper)
{
    const QString fragment = QStringLiteral("<section style=\"page-break-after: always\">First page</section>"
                                            "<section style=\"page-break-after: always\">Second page</section>"
                                            "<section>Third page</section>");
    // Two forced breaks give three pages; landscape turns A4's 595 by 842 points into 842 by 595,
    // checked within one point.
    const CapabilityPDFRenderResponse response = render(fragment, CapabilityPDFPaperSize::a4, true);
    EXPECT_EQ(response.pageCount, 3);
    EXPECT_EQ(response.detail, u"Rendered HTML into a 3-page PDF.");
    EXPECT_EQ(response.filePath, output);

    QPdfDocument document;
    ASSERT_EQ(document.load(output), QPdfDocument::Error::None);
    ASSERT_EQ(document.pageCount(), 3);
    const QSizeF size = document.pagePointSize(0);
    EXPECT_NEAR(size.width(), 842, 1);
    EXPECT_NEAR(size.height(), 595, 1);
    EXPECT_TRUE(text(document).contains(u"Third page"));
}

TEST_F(PDFEngineEndToEnd, PrintsAWholeDocumentAsItStandsAndLargePagesInFull)
{
    // A complete document with 2.2 million hidden characters between two paragraphs: one page and
    // both paragraphs in the text show that the large input is printed whole and that the hidden
    // part adds no pages.
    const QString whole = QStringLiteral("<!DOCTYPE html><html><head><title>Own</title></head><body>"
                                         "<p>Whole document</p><div style=\"display:none\">%1</div>"
                                         "<p>After the bulk</p></body></html>")
                              .arg(QString(2'200'000, u'x'));
    const CapabilityPDFRenderResponse response = render(whole, CapabilityPDFPaperSize::letter, false);
    EXPECT_EQ(response.pageCount, 1);
    QPdfDocument document;
    ASSERT_EQ(document.load(output), QPdfDocument::Error::None);
    // US Letter portrait is 612 by 792 points.
    EXPECT_NEAR(document.pagePointSize(0).width(), 612, 1);
    EXPECT_NEAR(document.pagePointSize(0).height(), 792, 1);
    const QString printed = text(document);
    EXPECT_TRUE(printed.contains(u"Whole document"));
    EXPECT_TRUE(printed.contains(u"After the bulk"));
}

TEST_F(PDFEngineEndToEnd, SuppliedHTMLCannotPullLocalFilesIn)
{
    // A marker in a local file, referenced three ways from the supplied HTML; the visible
    // paragraph prints while the marker must not.
    const QString secret = writeTestFile(work.filePath(QStringLiteral("secret.txt")), "SECRET-MARKER-7731");
    const QString url = QUrl::fromLocalFile(secret).toString();
    const QString fragment = QStringLiteral("<p>Visible text</p><iframe src=\"%1\"></iframe>"
                                            "<object data=\"%1\" type=\"text/plain\"></object>"
                                            "<embed src=\"%1\" type=\"text/plain\">")
                                 .arg(url);
    render(fragment, CapabilityPDFPaperSize::a4, false);
    QPdfDocument document;
    ASSERT_EQ(document.load(output), QPdfDocument::Error::None);
    const QString printed = text(document);
    EXPECT_TRUE(printed.contains(u"Visible text"));
    EXPECT_FALSE(printed.contains(u"SECRET-MARKER"));
}

// The application object is made without the OpenGL context the engine shares: the plug-in
// engine makes it before the engine loads, once for the process.
TEST_F(PDFEngineEndToEnd, TheRenderingSharesOneOpenGLContextWithTheEngine)
{
    EXPECT_EQ(render(QStringLiteral("<p>First</p>"), CapabilityPDFPaperSize::a4, false).pageCount, 1);
    // After the first render the process has a global share context and the attribute is set; a
    // second render and a further shareOpenGLContexts call keep that same context.
    QOpenGLContext* const shared = QOpenGLContext::globalShareContext();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    EXPECT_EQ(render(QStringLiteral("<p>Second</p>"), CapabilityPDFPaperSize::a4, false).pageCount, 1);
    VeskPDFOperations::shareOpenGLContexts();
    EXPECT_EQ(QOpenGLContext::globalShareContext(), shared);
}

} // namespace
} // namespace vesk
