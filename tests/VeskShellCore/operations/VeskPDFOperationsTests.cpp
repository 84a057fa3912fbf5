/*
 * Tests how VeskPDFOperations turns HTML into a PDF file, driven by a fake engine and a virtual
 * clock. Each test builds the operations through the fixture, which hands them the fixture's
 * FakePDFEngine, its FakeClock and a private temporary root. The render helper then runs the task
 * to completion, skipping virtual time forward whenever nothing else can happen. The fake engine
 * records what the operations asked of it (page sizes, loaded document, its permissions, whether
 * the output already existed) and answers loads, prints and page counts from fields the test sets
 * beforehand. The tests cover input checks, the HTML template, page sizing, the response, time
 * limits, failures and cleanup of pages and files.
 */
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/VeskPDFOperations.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// Answers loads and prints as the test says, on a later turn of the event loop as the
// browser engine does; a missing answer never comes.
class FakePDFEngine : public PDFEngine {
public:
    // Copies every load and print request into the owning engine's fields, so that tests read the
    // results from the engine rather than from a page the operations own and destroy.
    class FakePage : public Page {
    public:
        explicit FakePage(FakePDFEngine& engine) : m_engine(engine) {}
        // Each render must release its page, whether it succeeds or fails; the failure test counts
        // seven.
        ~FakePage() override { ++m_engine.pagesDestroyed; }

        void load(const QString& documentPath, std::function<void(LoadOutcome)> done) override
        {
            // The document is read here, while it still exists, because the operations delete the
            // private file once the rendering ends.
            m_engine.documentPath = documentPath;
            QFile document(documentPath);
            if (document.open(QIODevice::ReadOnly))
                m_engine.document = QString::fromUtf8(document.readAll());
            m_engine.documentPermissions = QFileInfo(documentPath).permissions();
            if (m_engine.loadAnswer) {
                // With m_context as the timer's context, Qt drops the queued answer if the page is
                // destroyed first, so done never reaches a page already released; an empty
                // loadAnswer queues nothing, leaving the operations' timeout to end the wait.
                QTimer::singleShot(0, &m_context, [done, answer = *m_engine.loadAnswer] { done(answer); });
            }
        }

        void printToPdf(const QString& outputPath, QSizeF pageSize, std::function<void(bool)> done) override
        {
            m_engine.printSize = pageSize;
            // A stale output still present here would mean the operations printed over an old
            // file; the reporting test expects it removed first.
            m_engine.outputExistedAtPrint = QFileInfo::exists(outputPath);
            // No answer set: the callback is parked in pendingPrint, for the test to answer later
            // or never.
            if (!m_engine.printAnswer) {
                m_engine.pendingPrint = std::move(done);
                return;
            }
            // A file is written only on success, so the operations find something to count pages
            // in.
            if (*m_engine.printAnswer)
                writeTestFile(outputPath, "%PDF-1.4");
            QTimer::singleShot(0, &m_context, [done, answer = *m_engine.printAnswer] { done(answer); });
        }

    private:
        FakePDFEngine& m_engine;
        QObject m_context;
    };

    // The recorded size doubles as proof that rendering reached page creation; the input-check
    // test expects it still empty.
    std::unique_ptr<Page> createPage(QSizeF size) override
    {
        pageSize = size;
        return std::make_unique<FakePage>(*this);
    }

    // The path is ignored; an empty value or zero pages makes the operations report the PDF as
    // unreadable.
    std::optional<qint64> pageCount(const QString&) override { return pages; }

    // The defaults make every step succeed with one page, so each test changes only the step it
    // examines.
    std::optional<LoadOutcome> loadAnswer = LoadOutcome(LoadFinished{});
    std::optional<bool> printAnswer = true;
    std::optional<qint64> pages = 1;
    // The print's report, kept when the test answers it itself.
    std::function<void(bool)> pendingPrint;

    QSizeF pageSize;
    QSizeF printSize;
    QString documentPath;
    QString document;
    QFileDevice::Permissions documentPermissions;
    bool outputExistedAtPrint = false;
    int pagesDestroyed = 0;
};

class PDFRendering : public ::testing::Test {
protected:
    // Several tests move the process's current folder into the temporary work folder, which would
    // otherwise outlive the test.
    ~PDFRendering() override { QDir::setCurrent(workingFolder); }

    // Every call builds fresh operations, but all of them share the same engine, clock and
    // temporary root, so the recorded state accumulates across renders within one test.
    VeskPDFOperations operations()
    {
        return VeskPDFOperations([this]() -> PDFEngine& { return engine; }, clock, PDFRenderLimits(),
                                 temporaryRoot.path());
    }

    // Runs the rendering to its end, moving virtual time on whenever nothing else can happen.
    CapabilityPDFRenderResponse render(const QString& html, const QString& outputPath,
                                       std::optional<QString> title = {},
                                       CapabilityPDFPaperSize paper = CapabilityPDFPaperSize::a4,
                                       bool landscape = false)
    {
        auto task = operations().renderHTML(html, outputPath, std::move(title), paper, landscape, Bundle(bundlePath));
        // Advancing to the next deadline lets sleeps and time limits pass instantly. A load that
        // never answers fails only after ten virtual minutes.
        return vesk::testing::awaitResultAdvancing(task, [this] { return clock->advanceToNextDeadline(); });
    }

    // The rendering's failure as "domain code description".
    QString failure(const QString& html, const QString& outputPath)
    {
        try {
            render(html, outputPath);
        } catch (const PlatformError& error) {
            // Joined as "domain code description" so that a single string comparison checks all
            // three parts.
            return QStringLiteral("%1 %2 %3").arg(error.domain()).arg(error.code()).arg(error.description());
        }
        ADD_FAILURE() << "the rendering succeeded";
        return {};
    }

    const QString workingFolder = QDir::currentPath();
    QTemporaryDir work;
    QTemporaryDir temporaryRoot;
    // Nothing is created at this path; the response is expected to echo it back and to name its
    // last part as the broker.
    QString bundlePath = work.filePath(QStringLiteral("Vesk.app"));
    // The pdf folder does not exist yet, so a successful render must create it.
    QString output = work.filePath(QStringLiteral("pdf/out.pdf"));
    std::shared_ptr<vesk::testing::FakeClock> clock = std::make_shared<vesk::testing::FakeClock>();
    FakePDFEngine engine;
};

TEST_F(PDFRendering, ChecksTheHTMLFirstThenThePathAndCreatesNothing)
{
    // Makes "." resolve to the work folder, which must then be refused as a folder.
    QDir::setCurrent(work.path());
    // Blank HTML is reported even though the path is empty too, which shows the HTML is checked
    // first; whitespace-only text counts as empty.
    EXPECT_EQ(failure(QStringLiteral(" \n\t "), QString()), u"VeskPDFOperations 400 HTML content is required.");
    EXPECT_EQ(failure(QStringLiteral("<p>x</p>"), QStringLiteral(" \n")),
              u"VeskPDFOperations 400 PDF output path is required.");
    // A folder at the output would otherwise be deleted with everything in it.
    EXPECT_EQ(failure(QStringLiteral("<p>x</p>"), QStringLiteral(".")),
              u"VeskPDFOperations 400 PDF output path names a folder.");
    EXPECT_EQ(failure(QStringLiteral("<p>x</p>"), work.path()),
              u"VeskPDFOperations 400 PDF output path names a folder.");
    // After every rejection the work folder, the temporary root and the engine must all be
    // untouched.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(temporaryRoot.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(engine.pageSize, QSizeF());
}

TEST_F(PDFRendering, WrapsAFragmentInTheDocumentTemplate)
{
    QFile golden(QStringLiteral(VESK_TEST_DATA_DIR "/pdf/fragment-a4-landscape.html"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QString fragment = QStringLiteral("<h1>Quarter</h1>\n<p>Two lines</p>");
    // The title carries padding, markup characters and an existing entity; the golden file fixes
    // how they are trimmed and escaped.
    EXPECT_EQ(VeskPDFOperations::normalizedHTMLDocument(fragment, QStringLiteral("  Tom & Jerry's <\"Q3\"> &amp; \n"),
                                                        CapabilityPDFPaperSize::a4, true),
              QString::fromUtf8(golden.readAll()));

    // The page is loaded from a private file holding the trimmed fragment in the template.
    render(QStringLiteral("\n  <p>Hi</p>\n"), output, QStringLiteral("Notes"));
    // The leading "\n  " and trailing "\n" are trimmed before the fragment goes between the body
    // tags.
    EXPECT_TRUE(engine.document.contains(u"  <body>\n<p>Hi</p>\n  </body>"));
    EXPECT_TRUE(engine.document.contains(u"<title>Notes</title>"));
    EXPECT_TRUE(engine.documentPath.startsWith(temporaryRoot.path() + u'/'));
    EXPECT_TRUE(engine.documentPermissions.testFlag(QFileDevice::ReadOwner));
    // The private file is readable by its owner only.
    EXPECT_FALSE(engine.documentPermissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
    EXPECT_FALSE(QFileInfo::exists(engine.documentPath));
}

TEST_F(PDFRendering, TitlesFallBackToTheDefault)
{
    const auto titleOf = [](std::optional<QString> title) {
        const QString document = VeskPDFOperations::normalizedHTMLDocument(QStringLiteral("<p>x</p>"), title,
                                                                           CapabilityPDFPaperSize::letter, false);
        // Seven is the length of "<title>": in "<title>Vesk PDF</title>" the start lands on "V".
        const qsizetype start = document.indexOf(u"<title>") + 7;
        return document.mid(start, document.indexOf(u"</title>") - start);
    };
    EXPECT_EQ(titleOf(std::nullopt), u"Vesk PDF");
    EXPECT_EQ(titleOf(QStringLiteral(" \n ")), u"Vesk PDF");
    // An entity in a title is not kept as markup: its ampersand is escaped again, so "a&lt;b"
    // becomes "a&amp;lt;b".
    EXPECT_EQ(titleOf(QStringLiteral("a&lt;b")), u"a&amp;lt;b");
}

TEST_F(PDFRendering, LoadsAWholeDocumentUnchanged)
{
    // Detection ignores case and finds the tag anywhere, as with "<BODY>" after a div.
    for (const QString& html : {QStringLiteral("<HTML><p>x</p></HTML>"), QStringLiteral("<div></div><BODY>x"),
                                QStringLiteral("<!DocType html><p>x</p>")}) {
        EXPECT_TRUE(VeskPDFOperations::looksLikeFullHTMLDocument(html));
        EXPECT_EQ(
            VeskPDFOperations::normalizedHTMLDocument(html, QStringLiteral("T"), CapabilityPDFPaperSize::a4, true),
            html);
    }
    // Shortened tag names are not taken for a full document.
    EXPECT_FALSE(VeskPDFOperations::looksLikeFullHTMLDocument(QStringLiteral("<htm><bod><!doc")));
    render(QStringLiteral(" <html><p>x</p></html> "), output, QStringLiteral("T"));
    // A whole document is only trimmed, never wrapped, even when a title is given.
    EXPECT_EQ(engine.document, u"<html><p>x</p></html>");
}

TEST_F(PDFRendering, SizesThePageByPaperAndOrientation)
{
    // Sizes are in points: A4 is 595 by 842, Letter 612 by 792, and landscape swaps width and
    // height.
    const struct {
        CapabilityPDFPaperSize paper;
        bool landscape;
        const char* rule;
        QSizeF size;
    } cases[] = {
        {CapabilityPDFPaperSize::a4, false, "@page { size: A4 portrait; margin: 0; }", {595, 842}},
        {CapabilityPDFPaperSize::a4, true, "@page { size: A4 landscape; margin: 0; }", {842, 595}},
        {CapabilityPDFPaperSize::letter, false, "@page { size: Letter portrait; margin: 0; }", {612, 792}},
        {CapabilityPDFPaperSize::letter, true, "@page { size: Letter landscape; margin: 0; }", {792, 612}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VeskPDFOperations::pageCSSRule(c.paper, c.landscape), QString::fromUtf8(c.rule));
        const CapabilityPDFRenderResponse response
            = render(QStringLiteral("<p>x</p>"), output, {}, c.paper, c.landscape);
        EXPECT_EQ(engine.pageSize, c.size);
        // The page and the print must get the same size, or the PDF would not match the CSS @page
        // rule.
        EXPECT_EQ(engine.printSize, c.size);
        EXPECT_TRUE(engine.document.contains(QString::fromUtf8(c.rule)));
        EXPECT_EQ(response.paperSize, c.paper);
        EXPECT_EQ(response.landscape, c.landscape);
    }
}

TEST_F(PDFRendering, ReportsTheStandardisedFileAndItsPages)
{
    writeTestFile(output, "old");
    QDir::setCurrent(work.path());
    // The padded path with ".." is resolved against the current folder and cleaned, so it must
    // equal output.
    CapabilityPDFRenderResponse response = render(QStringLiteral("<p>x</p>"), QStringLiteral(" ./pdf/../pdf/out.pdf "));
    // The "old" file written above was gone when printing began.
    EXPECT_FALSE(engine.outputExistedAtPrint);
    EXPECT_EQ(response.filePath, output);
    EXPECT_EQ(response.fileName, u"out.pdf");
    EXPECT_EQ(response.mimeType, u"application/pdf");
    EXPECT_EQ(response.pageCount, 1);
    EXPECT_EQ(response.detail, u"Rendered HTML into a PDF.");
    EXPECT_EQ(response.brokerPath, u"Vesk.app");
    EXPECT_EQ(response.bundlePath, bundlePath);
    EXPECT_THAT(clock->sleeps(), ::testing::Contains(50ms));
    EXPECT_EQ(engine.pagesDestroyed, 1);

    // Three pages change the detail wording, and the nested folders must be created.
    engine.pages = 3;
    response = render(QStringLiteral("<p>x</p>"), work.filePath(QStringLiteral("new/folder/three.pdf")));
    EXPECT_EQ(response.pageCount, 3);
    EXPECT_EQ(response.detail, u"Rendered HTML into a 3-page PDF.");
}

// A long document on a busy machine prints for minutes: the rendering waits for it, and gives
// up only on a print that has not finished in ten.
TEST_F(PDFRendering, WaitsMinutesForALongPrint)
{
    // With no print answer, each print stays pending until the advance function below answers it.
    engine.printAnswer.reset();
    for (const auto taking : {5min, 9min, 11min}) {
        auto task = operations().renderHTML(QStringLiteral("<table></table>"), output, std::nullopt,
                                            CapabilityPDFPaperSize::a4, false, Bundle(bundlePath));
        std::optional<std::chrono::milliseconds> printStarted;
        // Until a print is pending, time jumps to the next deadline; after that it moves in
        // 30-second steps until the print has taken as long as `taking`, then the file is written
        // and success is reported. At eleven minutes the ten-minute limit runs out first.
        const auto advance = [&] {
            if (!engine.pendingPrint)
                return clock->advanceToNextDeadline();
            // value_or keeps the time the pending print was first seen.
            printStarted = printStarted.value_or(clock->monotonicNow());
            if (clock->monotonicNow() - *printStarted < taking) {
                clock->advance(30s);
                return true;
            }
            writeTestFile(output, "%PDF-1.4");
            // Clearing pendingPrint before calling it means the callback can only be answered
            // once.
            std::exchange(engine.pendingPrint, nullptr)(true);
            return true;
        };
        try {
            EXPECT_EQ(vesk::testing::awaitResultAdvancing(task, advance).pageCount, 1);
            EXPECT_LT(taking, 10min);
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.description(), u"The PDF print operation failed.");
            EXPECT_GT(taking, 10min);
        }
        // A print left pending by the timed-out run must not leak into the next iteration.
        engine.pendingPrint = nullptr;
    }
}

TEST_F(PDFRendering, FailsWhenThePageOrThePrintDoesNotComeThrough)
{
    const QString loadFailed = QStringLiteral("VeskPDFOperations 500 The HTML page did not finish loading.");
    const QString printFailed = QStringLiteral("VeskPDFOperations 500 The PDF print operation failed.");

    engine.loadAnswer = PDFEngine::LoadOutcome(PlatformError(QStringLiteral("net"), -6, QStringLiteral("Not found")));
    // The engine's own load error passes through unchanged.
    EXPECT_EQ(failure(QStringLiteral("<p>x</p>"), output), u"net -6 Not found");
    engine.loadAnswer = PDFEngine::LoadOutcome(PDFEngine::RendererEnded{});
    EXPECT_EQ(failure(QStringLiteral("<p>x</p>"), output), loadFailed);
    engine.loadAnswer.reset();
    // A load that never answers fails after a recorded ten-minute sleep.
    EXPECT_EQ(failure(QStringLiteral("<p>x</p>"), output), loadFailed);
    EXPECT_THAT(clock->sleeps(), ::testing::Contains(std::chrono::milliseconds(10min)));

    engine.loadAnswer = PDFEngine::LoadOutcome(PDFEngine::LoadFinished{});
    engine.printAnswer = false;
    EXPECT_EQ(failure(QStringLiteral("<p>x</p>"), output), printFailed);
    engine.printAnswer.reset();
    // A print that is never answered fails the same way as one that reports false.
    EXPECT_EQ(failure(QStringLiteral("<p>x</p>"), output), printFailed);

    engine.printAnswer = true;
    engine.pages = 0;
    EXPECT_EQ(failure(QStringLiteral("<p>x</p>"), output),
              u"VeskPDFOperations 500 The rendered PDF could not be opened.");
    // An output whose pages cannot be counted is deleted, not left behind.
    EXPECT_FALSE(QFileInfo::exists(output));
    engine.pages.reset();
    EXPECT_EQ(failure(QStringLiteral("<p>x</p>"), output),
              u"VeskPDFOperations 500 The rendered PDF could not be opened.");
    // Seven failed renders above (three loads, two prints, two page counts), each of which
    // released its page.
    EXPECT_EQ(engine.pagesDestroyed, 7);
    EXPECT_EQ(QDir(temporaryRoot.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(PDFRendering, AnEngineThatCannotBeLoadedIsTheRenderingsError)
{
    // The engine library path does not exist, so loading the engine fails before any rendering
    // starts.
    const VeskPDFOperations missing(VeskPDFOperations::pluginEngine(work.filePath(QStringLiteral("none"))), clock);
    try {
        vesk::testing::awaitResult(missing.renderHTML(QStringLiteral("<p>x</p>"), output, {},
                                                      CapabilityPDFPaperSize::a4, false, Bundle(bundlePath)));
        ADD_FAILURE() << "the rendering succeeded";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), u"VeskPDFOperations");
        EXPECT_EQ(error.code(), 500);
        EXPECT_EQ(error.description(), u"Unable to load the PDF engine.");
    }
    // A failed engine load must not create the output's folder.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(output).path()));
}

// Sharing OpenGL contexts from the start would load the OpenGL driver on every launch.
TEST(PDFRenderingHost, DropsTheSandboxOnlyForRootAndLeavesOpenGLForLater)
{
    // Unset for the test, so the assertions below see only what prepareRenderingHost sets.
    const vesk::testing::ScopedVariable sandbox("QTWEBENGINE_DISABLE_SANDBOX", std::nullopt);
    VeskPDFOperations::prepareRenderingHost(1000);
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    EXPECT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
    // With 0, which the test treats as root, the sandbox variable is set to "1".
    VeskPDFOperations::prepareRenderingHost(0);
    EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), "1");
}

} // namespace
} // namespace vesk
