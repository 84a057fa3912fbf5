#include "VeskShellCore/system/AtomicFile.h"

#include "VeskShellCore/base/Error.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList hiddenEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name).filter(QRegularExpression(QStringLiteral("^\\.")));
}

void age(const QString& path, int seconds)
{
    const struct timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(AtomicFile, AFullDiskFailsTheWriteAndKeepsTheOldFile)
{
    vesk::testing::SmallFileSystem disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "needs root to mount a small file system";
    const QString path = disk.path() + QStringLiteral("/ledger.json");
    writeFileAtomically(path, "old", 0600);

    EXPECT_THROW(writeFileAtomically(path, QByteArray(256 * 1024, 'x'), 0600), Error);

    EXPECT_EQ(contents(path), "old");
    EXPECT_TRUE(hiddenEntries(disk.path()).isEmpty()) << hiddenEntries(disk.path()).join(u' ').toStdString();
}

TEST(AtomicFile, ALinkAtThePathIsReplacedNotWrittenThrough)
{
    QTemporaryDir dir;
    const QString outside = writeTestFile(dir.filePath(QStringLiteral("outside")), "untouched");
    const QString path = dir.filePath(QStringLiteral("state.json"));
    ASSERT_TRUE(QFile::link(outside, path));

    writeFileAtomically(path, "new", 0600);

    EXPECT_EQ(contents(outside), "untouched");
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(contents(path), "new");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST(AtomicFile, AWriteRemovesItsOwnStaleTemporaryCopiesOnly)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    struct Entry {
        const char* name;
        int ageSeconds;
        bool kept;
    };
    const Entry entries[] = {
        {".state.json.a1B2c3", 3600, false}, // a killed write's copy
        {".state.json.Zz9yY8", 61, false},
        {".state.json.q0w9e8", 5, true},      // a write that may still be running
        {".state.json.a1B2c", 3600, true},    // not the temporary's pattern
        {".state.json.a1B2c3d", 3600, true},
        {".other.json.a1B2c3", 3600, true},   // another file's
        {".state.json.a-B2c3", 3600, true},
    };
    for (const Entry& entry : entries) {
        writeTestFile(folder + u'/' + QLatin1String(entry.name), "private");
        age(folder + u'/' + QLatin1String(entry.name), entry.ageSeconds);
    }

    writeFileAtomically(folder + QStringLiteral("/state.json"), "{}", 0600);

    for (const Entry& entry : entries)
        EXPECT_EQ(QFileInfo::exists(folder + u'/' + QLatin1String(entry.name)), entry.kept) << entry.name;
    EXPECT_EQ(contents(folder + QStringLiteral("/state.json")), "{}");
}

TEST(AtomicFile, AStaleLookingLinkIsNotFollowedOrRemoved)
{
    QTemporaryDir dir;
    const QString outside = writeTestFile(dir.filePath(QStringLiteral("outside")), "keep");
    const QString planted = dir.filePath(QStringLiteral(".state.json.a1B2c3"));
    ASSERT_TRUE(QFile::link(outside, planted));
    age(planted, 3600);

    writeFileAtomically(dir.filePath(QStringLiteral("state.json")), "{}", 0600);

    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(contents(outside), "keep");
}

} // namespace
