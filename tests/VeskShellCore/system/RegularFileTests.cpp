/*
 * Tests bounded reading of files that someone else placed. readRegularFile must return the bytes
 * of a regular file, reached directly or through a link. It must refuse fifos, devices, folders,
 * missing paths, files over the bound, and files whose bytes exceed the size they report. A second
 * test checks that readToEnd enforces the bound on whatever a descriptor yields, not on a size
 * read earlier.
 */
#include "VeskShellCore/system/RegularFile.h"

#include "VeskShellCore/system/FileAccess.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;

namespace {

// What reading a file placed by someone else gives: its bytes, or the reason it is refused.
QString outcome(const QString& path, qint64 maxBytes)
{
    // FileError is folded into text, so each case, whether accepted or refused, compares as one
    // string.
    try {
        return QString::fromUtf8(readRegularFile(path, maxBytes));
    } catch (const FileError& error) {
        return QStringLiteral("refused: ") + error.description();
    }
}

TEST(RegularFile, ReadsOnlyRegularFilesWithinTheBoundAndNeverWaits)
{
    QTemporaryDir dir;
    // The content is 10 bytes long, so a bound of 10 accepts it and a bound of 9 refuses it.
    const QString file = writeTestFile(dir.filePath(QStringLiteral("request.json")), "{\"id\":\"a\"}");
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // The fifo has no writer, and opening it for reading would block. Its refusal therefore also
    // shows the reader does not wait on it, which the test name calls never waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linkToFifo = dir.filePath(QStringLiteral("fifo.json"));
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    const QString linkToFile = dir.filePath(QStringLiteral("link.json"));
    ASSERT_TRUE(QFile::link(file, linkToFile));
    const QString missing = dir.filePath(QStringLiteral("missing"));

    struct Case {
        QString path;
        qint64 maxBytes;
        QString expected;
    };
    // Links are followed, and the target decides: a link to the file reads, a link to the fifo is
    // refused under the link's own path. /proc/self/pagemap reports a size of 0 yet yields more
    // than 4096 bytes, so it is refused on the bytes actually read.
    const Case cases[] = {
        {file, 1024, QStringLiteral("{\"id\":\"a\"}")},
        {file, 10, QStringLiteral("{\"id\":\"a\"}")},
        {linkToFile, 1024, QStringLiteral("{\"id\":\"a\"}")},
        {file, 9, QStringLiteral("refused: Unable to read %1: it is larger than 9 bytes").arg(file)},
        {fifo, 1024, QStringLiteral("refused: Unable to read %1: it is not a regular file").arg(fifo)},
        {linkToFifo, 1024, QStringLiteral("refused: Unable to read %1: it is not a regular file").arg(linkToFifo)},
        {QStringLiteral("/dev/zero"), 1024, QStringLiteral("refused: Unable to read /dev/zero: it is not a regular file")},
        {dir.path(), 1024, QStringLiteral("refused: Unable to read %1: it is not a regular file").arg(dir.path())},
        {missing, 1024, QStringLiteral("refused: Unable to read %1: No such file or directory").arg(missing)},
        {QStringLiteral("/proc/self/pagemap"), 4096,
         QStringLiteral("refused: Unable to read /proc/self/pagemap: it holds more than 4096 bytes, although its size "
                        "reads 0 bytes")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.path, c.maxBytes), c.expected) << c.path.toStdString();
}

TEST(RegularFile, ReadingStopsAtTheBoundWhateverTheDescriptorYields)
{
    // A file may grow after it was checked; a pipe stands for it here.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const UniqueFd reader(ends[0]);
    // 16 bytes go in and the write end is closed, so the reader sees 16 bytes and then end of
    // file. A bound of 15 must make readToEnd throw.
    ASSERT_EQ(::write(ends[1], "0123456789abcdef", 16), 16);
    ::close(ends[1]);

    EXPECT_THROW(readToEnd(reader.get(), QStringLiteral("growing"), 15), FileError);
}

} // namespace
