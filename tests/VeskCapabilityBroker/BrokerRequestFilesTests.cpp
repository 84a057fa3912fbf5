/*
 * Checks how BrokerRequestFiles reads the broker's JSON request files. A fixture writes each
 * request into a temporary folder and hands its path to one of the three readers. The tests cover
 * field checks, strict decoding, relative paths resolved against that folder, and refusals of
 * unreadable, special or oversized files. Each case is judged by the PlatformError or
 * DecodingError the reader throws.
 */
#include "VeskCapabilityBroker/BrokerRequestFiles.h"
#include "VeskShellCore/base/PlatformError.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ThrownError.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace vesk;

namespace {

class BrokerRequestFilesTest : public ::testing::Test {
protected:
    // Every call writes the same r.json, so each request replaces the one before it.
    QString request(const QByteArray& json) { return writeTestFile(m_folder.filePath(QStringLiteral("r.json")), json); }

    // Runs the read and returns the PlatformError it threw; the tests take an empty result to mean
    // the read passed.
    std::optional<PlatformError> refusal(const std::function<void()>& read)
    {
        return vesk::testing::thrownError<PlatformError>(read);
    }

    QTemporaryDir m_folder;
    // Relative request paths resolve against m_folder, which is declared first so it exists when
    // this member is built.
    BrokerRequestFiles m_files{std::make_shared<FileAccess>(), m_folder.path()};
};

TEST_F(BrokerRequestFilesTest, ChecksEachRequestInOrderAndKeepsWhatItPassesOn)
{
    struct Case {
        const char* name;
        QByteArray json;
        std::function<void(const BrokerRequestFiles&, const QString&)> read;
        const char* message;
    };
    const auto contact = [](const BrokerRequestFiles& f, const QString& p) { f.readContactSaveRequest(p); };
    const auto media = [](const BrokerRequestFiles& f, const QString& p) { f.readMediaComposeRequest(p); };
    const auto pdf = [](const BrokerRequestFiles& f, const QString& p) { f.readPDFRenderRequest(p); };
    // Each pair of missing fields shows which check runs first: an empty inputs list is reported
    // before a blank output path, and blank HTML before an empty output path. Whitespace alone,
    // such as "\n" or " \t", counts as blank.
    const Case cases[] = {
        {"blank name", R"({"name": "   "})", contact, "Contact save request is missing a name."},
        {"no inputs first", R"({"profile": "instagram_reel", "inputs": [], "outputPath": " "})", media,
         "Media compose request is missing inputs."},
        {"blank output", R"({"profile": "instagram_reel", "inputs": [{"path": "/a.jpg"}], "outputPath": "\n"})", media,
         "Media compose request is missing an output path."},
        {"html first", R"({"html": " ", "outputPath": ""})", pdf, "PDF render request is missing HTML content."},
        {"blank pdf output", R"({"html": "<p>x</p>", "outputPath": " \t"})", pdf,
         "PDF render request is missing an output path."},
    };
    for (const Case& c : cases) {
        const QString path = request(c.json);
        const std::optional<PlatformError> error = refusal([&] { c.read(m_files, path); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->domain(), "VeskCapabilityBroker") << c.name;
        // Every field refusal carries this domain and code 64, whichever reader refused.
        EXPECT_EQ(error->code(), 64) << c.name;
        EXPECT_EQ(error->description(), c.message) << c.name;
    }

    const QByteArray contactJson = R"({"name": " Ann Lee ", "unknown": 1})";
    const QString contactPath = request(contactJson);
    // The contact name keeps its spaces and the unknown key is ignored, unlike the PDF fields
    // below.
    EXPECT_EQ(m_files.readContactSaveRequest(contactPath).name, " Ann Lee ");
    QFile kept(contactPath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Reading must leave the request file's bytes exactly as written.
    EXPECT_EQ(kept.readAll(), contactJson);

    const PDFRenderRequest pdfRequest
        = m_files.readPDFRenderRequest(request(R"({"html": "\n <p>x</p> ", "outputPath": " /tmp/out.pdf\n"})"));
    // Both PDF fields come back trimmed, and the three optional fields stay empty.
    EXPECT_EQ(pdfRequest, (PDFRenderRequest{"<p>x</p>", "/tmp/out.pdf", std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(BrokerRequestFilesTest, DecodesStrictly)
{
    for (const QByteArray& json :
         {QByteArray(R"({"html": "<p>x</p>"})"),
          QByteArray(R"({"html": "x", "outputPath": "/o.pdf", "paperSize": "A4"})"),
          QByteArray(R"({"html": "x", "outputPath": "/o.pdf", "landscape": "yes"})"), QByteArray("not json")}) {
        const QString path = request(json);
        // Each of these fails as DecodingError, not PlatformError: a missing outputPath, an
        // upper-case paper size, a string given for a boolean, and text that is not JSON.
        EXPECT_THROW(m_files.readPDFRenderRequest(path), DecodingError) << json.toStdString();
    }
    const PDFRenderRequest a4 = m_files.readPDFRenderRequest(
        request(R"({"html": "x", "outputPath": "/o.pdf", "paperSize": "a4", "landscape": true, "title": null})"));
    EXPECT_EQ(a4.paperSize, CapabilityPDFPaperSize::a4);
    EXPECT_EQ(a4.landscape, true);
    EXPECT_EQ(a4.title, std::nullopt);
}

TEST_F(BrokerRequestFilesTest, ReadsRelativePathsFromTheWorkingFolderAndReportsUnreadableFiles)
{
    writeTestFile(m_folder.filePath(QStringLiteral("in/c.json")), R"({"name": "Ann"})");
    // The path is normalised against the folder, so other/../in/./c.json reaches in/c.json.
    EXPECT_EQ(m_files.readContactSaveRequest(QStringLiteral("other/../in/./c.json")).name, "Ann");

    const std::optional<PlatformError> missing
        = refusal([this] { m_files.readContactSaveRequest(QStringLiteral("nowhere.json")); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->domain(), PlatformError::posixDomain);
    EXPECT_EQ(missing->code(), ENOENT);

    struct Unreadable final : FileAccess {
        QByteArray readRegularFile(const QString& path, qint64) const override
        {
            // A FileError from the file access is reported as EACCES.
            throw FileError(path, QStringLiteral("denied"));
        }
    };
    const BrokerRequestFiles guarded(std::make_shared<Unreadable>(), m_folder.path());
    const std::optional<PlatformError> denied
        = refusal([&] { guarded.readContactSaveRequest(QStringLiteral("in/c.json")); });
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->code(), EACCES);
}

TEST_F(BrokerRequestFilesTest, RefusesWhatIsNoRegularFileOrPastTheBound)
{
    // Valid JSON, so only the bound can refuse it.
    QByteArray big = R"({"name": "Ann", "note": ")";
    // The note alone is exactly the 16777216-byte bound; with the 27 bytes of JSON around it, the
    // file is 16777243 bytes.
    big += QByteArray(16 * 1024 * 1024, 'x');
    big += R"("})";
    const QString fifo = m_folder.filePath(QStringLiteral("r.fifo"));
    // A FIFO with no writer: a reader that opened it and waited would hang the test instead of
    // refusing with EINVAL.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString path;
        int code;
        const char* reason;
    } cases[] = {
        {request(big), EFBIG, "it is larger than 16777216 bytes"},
        {fifo, EINVAL, "it is not a regular file"},
        {QStringLiteral("/dev/zero"), EINVAL, "it is not a regular file"},
        // A file of the kernel's that reports no size and holds more than the bound.
        {QStringLiteral("/proc/self/pagemap"), EFBIG, "it holds more than 16777216 bytes, although its size reads 0 bytes"},
        {m_folder.path(), EISDIR, "it is not a regular file"},
    };
    for (const auto& c : cases) {
        const std::optional<PlatformError> refused = refusal([&] { m_files.readContactSaveRequest(c.path); });
        ASSERT_TRUE(refused) << c.path.toStdString();
        EXPECT_EQ(refused->code(), c.code) << c.path.toStdString();
        EXPECT_EQ(refused->description(), "Unable to read " + c.path + ": " + c.reason);
    }
}

} // namespace
