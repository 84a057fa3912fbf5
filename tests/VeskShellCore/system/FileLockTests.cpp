#include "VeskShellCore/system/FileLock.h"

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/UniqueFd.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <vector>

using namespace vesk;

namespace {

// Each writer reads the count, yields so the others run, and writes it back plus one: without
// the lock, increments are lost.
TEST(FileLock, ReadModifyWritesUnderTheLockLoseNothing)
{
    QTemporaryDir dir;
    const QString counter = writeTestFile(dir.filePath(QStringLiteral("counter")), "0");
    constexpr int writers = 8;
    constexpr int rounds = 40;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&] {
            for (int r = 0; r < rounds; ++r) {
                const FileLock lock(dir.path(), FileLock::Links::refuse);
                QFile file(counter);
                file.open(QIODevice::ReadOnly);
                const int value = file.readAll().toInt();
                file.close();
                std::this_thread::yield();
                file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                file.write(QByteArray::number(value + 1));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    QFile file(counter);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toInt(), writers * rounds);
}

TEST(FileLock, RefusesALinkAndAMissingPath)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(dir.path(), link));

    EXPECT_THROW((FileLock{link, FileLock::Links::refuse}), Error);
    for (const FileLock::Links links : {FileLock::Links::refuse, FileLock::Links::follow})
        EXPECT_THROW((FileLock{dir.filePath(QStringLiteral("missing")), links}), Error);
}

// A lock taken through the user's link is the lock of the real folder: a writer that reaches
// the folder by its real path waits for it.
TEST(FileLock, FollowedThroughALinkLocksTheRealFolder)
{
    QTemporaryDir real;
    QTemporaryDir elsewhere;
    const QString link = elsewhere.filePath(QStringLiteral("book"));
    ASSERT_TRUE(QFile::link(real.path(), link));

    const UniqueFd direct(::open(QFile::encodeName(real.path()).constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(direct);
    {
        const FileLock lock(link, FileLock::Links::follow);
        EXPECT_NE(::flock(direct.get(), LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
    }
    EXPECT_EQ(::flock(direct.get(), LOCK_EX | LOCK_NB), 0);
}

} // namespace
