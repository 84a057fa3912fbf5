/*
 * Tests writeFileAtomically, which writes new contents into a hidden temporary copy in the
 * target's folder, then puts that copy at the target path, and on each write sweeps old copies
 * whose writers are gone. The cases cover a full disk, a symbolic link at the target, and which
 * names and kinds of entry the sweep may remove. They also cover writers killed or stopped
 * mid-write in forked children, and writing through an open folder descriptor whose path is then
 * swapped. The helpers read a file back, list dot-named files and backdate a path, so the sweep's
 * age check can be driven without waiting.
 */
#include "VeskShellCore/system/AtomicFile.h"

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/UniqueFd.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesk;

namespace {

// Returns a marker instead of empty bytes when the file cannot be opened, so a missing file shows
// up in a failure message and never equals expected empty contents.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Lists file entries whose names start with a dot, sorted by name so two listings compare equal.
// QDir::System also admits special files such as fifos and dangling links, though folders stay
// out.
QStringList hiddenEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name).filter(QRegularExpression(QStringLiteral("^\\.")));
}

// Sets both access and modification times to the given number of seconds ago. AT_SYMLINK_NOFOLLOW
// backdates a link itself rather than its target, and the ASSERT ends only this helper on failure,
// not the calling test.
void age(const QString& path, int seconds)
{
    const struct timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(AtomicFile, AFullDiskFailsTheWriteAndKeepsTheOldFile)
{
    // A 64 KiB file system cannot hold the 256 KiB write, so the second write fails partway after
    // the first, small write succeeded.
    vesk::testing::SmallFileSystem disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "needs root to mount a small file system";
    const QString path = disk.path() + QStringLiteral("/ledger.json");
    writeFileAtomically(path, "old", 0600);

    EXPECT_THROW(writeFileAtomically(path, QByteArray(256 * 1024, 'x'), 0600), Error);

    EXPECT_EQ(contents(path), "old");
    // The failed write must also remove its own temporary copy, leaving no dot-named file behind.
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
    // Masks off the file-type bits so only the permission bits are compared with the requested
    // 0600.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST(AtomicFile, AWriteRemovesOurStaleTemporariesAndNeverTheUsersLookAlikes)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    struct Entry {
        const char* name;
        int ageSeconds;
        bool kept;
    };
    // The sweep is expected to remove only entries named with a dot, the exact lower-case marker
    // and then exactly sixteen letters or digits, and only once older than a minute. The two aged
    // 3600 and 61 seconds go and the one aged 5 stays. Names with fifteen characters, a suffix, a
    // trailing dash, a non-ASCII ending, another case, no leading dot or a leading prefix all
    // stay.
    const Entry entries[] = {
        {".vesk-write-a1B2c3D4e5F6g7H8", 3600, false}, // a killed write's copy, whatever it was for
        {".vesk-write-Zz9yY8Xx7wW6vV5u", 61, false},
        {".vesk-write-q0w9e8r7t6y5u4i3", 5, true},     // a write that may still be running
        {".report.txt.backup", 3600, true},             // the user's own, beside the files we write
        {".c.vcf.backup", 3600, true},
        {".state.json.a1B2c3", 3600, true},
        {".vesk-write-notes.txt", 3600, true},          // the marker without the shape
        {".vesk-write-a1B2c3D4e5F6g7H", 3600, true},
        {".vesk-write-a1B2c3D4e5F6g7H8.bak", 3600, true},
        {".vesk-write-a1B2c3D4e5F6g7H-", 3600, true},
        {".vesk-write-a1B2c3D4e5F6g7\xc3\xa9", 3600, true},
        {".VESK-WRITE-a1B2c3D4e5F6g7H8", 3600, true},
        {"vesk-write-a1B2c3D4e5F6g7H8", 3600, true},
        {"x.vesk-write-a1B2c3D4e5F6g7H8", 3600, true},
    };
    for (const Entry& entry : entries) {
        writeTestFile(folder + u'/' + QString::fromUtf8(entry.name), "private");
        age(folder + u'/' + QString::fromUtf8(entry.name), entry.ageSeconds);
    }

    // The writes go to three different targets, some sharing a name with the user's dot files. The
    // expected survivors therefore show that the sweep chooses by the temporary shape alone, not
    // by which file is being written.
    for (const char* written : {"report.txt", "c.vcf", "state.json"})
        writeFileAtomically(folder + u'/' + QLatin1String(written), "{}", 0600);

    for (const Entry& entry : entries)
        EXPECT_EQ(QFileInfo::exists(folder + u'/' + QString::fromUtf8(entry.name)), entry.kept) << entry.name;
    EXPECT_EQ(contents(folder + QStringLiteral("/state.json")), "{}");
}

TEST(AtomicFile, EntriesOfOurShapeThatAreNoFileOfOursStay)
{
    QTemporaryDir dir;
    // A folder and a fifo carry the temporary shape and are old enough to sweep, but neither is a
    // regular file.
    const QString folder = dir.filePath(QStringLiteral(".vesk-write-a1B2c3D4e5F6g7H8"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
    const QString fifo = dir.filePath(QStringLiteral(".vesk-write-Zz9yY8Xx7wW6vV5u"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    age(folder, 3600);
    age(fifo, 3600);

    writeFileAtomically(dir.filePath(QStringLiteral("state.json")), "{}", 0600);

    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/inside")).isDir());
    EXPECT_TRUE(QFileInfo::exists(fifo));
}

TEST(AtomicFile, AStaleLookingLinkIsNotFollowedOrRemoved)
{
    QTemporaryDir dir;
    const QString outside = writeTestFile(dir.filePath(QStringLiteral("outside")), "keep");
    // A link named like an old temporary, pointing at a file outside, must be left as a link, and
    // its target must never be written or removed.
    const QString planted = dir.filePath(QStringLiteral(".vesk-write-a1B2c3D4e5F6g7H8"));
    ASSERT_TRUE(QFile::link(outside, planted));
    age(planted, 3600);

    writeFileAtomically(dir.filePath(QStringLiteral("state.json")), "{}", 0600);

    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(contents(outside), "keep");
}

TEST(AtomicFile, TheCopyOfAWriterKilledMidWriteIsRemovedByTheNextWriteInItsFolder)
{
    QTemporaryDir dir;
    const QString contact = dir.filePath(QStringLiteral("new-contact.vcf"));
    const QByteArray large(4 * 1024 * 1024, 'x');
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The kernel ends the writer in the middle of its write, as a kill would: past this
        // size a write raises SIGXFSZ, whose default ends the process.
        const struct rlimit noCore {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        const struct rlimit fileSize {64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        ::signal(SIGXFSZ, SIG_DFL);
        writeFileAtomically(contact, large, 0600);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    const QStringList left = hiddenEntries(dir.path());
    // Exactly one hidden copy is left and the target was never created, so the copy has not yet
    // taken the target's place.
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(contact));

    // Young, it may be a write still running; a minute on, a write of another file sweeps it.
    writeFileAtomically(dir.filePath(QStringLiteral("todo.ics")), "a", 0600);
    EXPECT_EQ(hiddenEntries(dir.path()), left);
    age(dir.path() + u'/' + left.first(), 61);
    writeFileAtomically(dir.filePath(QStringLiteral("todo.ics")), "b", 0600);
    EXPECT_TRUE(hiddenEntries(dir.path()).isEmpty()) << hiddenEntries(dir.path()).join(u' ').toStdString();
}

// A writer stopped in the middle of its write (a suspended laptop, a stopped process) may look a
// minute old, and on a file system whose clock lags even a fresh copy does: the copy is still
// its writer's, and another writer's sweep leaves it. Once its writer is gone, the next sweep
// removes it.
TEST(AtomicFile, TheCopyOfAStoppedWriterIsKeptUntilTheWriterIsGone)
{
    QTemporaryDir dir;
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Past this size a write raises SIGXFSZ, and there the writer stops itself, its copy
        // half written.
        const struct rlimit fileSize {64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        // The handler stops the child from inside the failing write, so it stays alive with its
        // half-written copy in place instead of dying.
        struct sigaction stop {};
        stop.sa_handler = [](int) { ::raise(SIGSTOP); };
        ::sigaction(SIGXFSZ, &stop, nullptr);
        writeFileAtomically(dir.filePath(QStringLiteral("new-contact.vcf")), QByteArray(4 * 1024 * 1024, 'x'), 0600);
        ::_exit(0);
    }
    int status = 0;
    // WUNTRACED lets waitpid return when the child stops, which it otherwise would not, since the
    // child never exits here.
    ASSERT_EQ(::waitpid(writer, &status, WUNTRACED), writer);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    const QStringList copy = hiddenEntries(dir.path());
    ASSERT_EQ(copy.size(), 1) << copy.join(u' ').toStdString();
    // Backdated an hour, far past the sweep's age, so only its live writer can explain why the
    // next write keeps it.
    age(dir.path() + u'/' + copy.first(), 3600);

    writeFileAtomically(dir.filePath(QStringLiteral("todo.ics")), "a", 0600);
    EXPECT_EQ(hiddenEntries(dir.path()), copy);

    ::kill(writer, SIGKILL);
    // Reaping the killed child makes sure it is fully gone before the next write sweeps.
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    writeFileAtomically(dir.filePath(QStringLiteral("todo.ics")), "b", 0600);
    EXPECT_TRUE(hiddenEntries(dir.path()).isEmpty()) << hiddenEntries(dir.path()).join(u' ').toStdString();
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("todo.ics"))), "b");
}

TEST(AtomicFile, AWriteThroughAFolderDescriptorStaysInThatFolderWhenItsPathIsSwapped)
{
    QTemporaryDir dir;
    const QString responses = dir.filePath(QStringLiteral("responses"));
    ASSERT_TRUE(QDir().mkpath(responses));
    const QString stale = writeTestFile(responses + QStringLiteral("/.vesk-write-a1B2c3D4e5F6g7H8"), "private");
    age(stale, 3600);
    // Opens the folder itself; the write below is given this descriptor and a bare name instead of
    // a path.
    const UniqueFd folder(::open(QFile::encodeName(responses).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    const QString moved = dir.filePath(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().rename(responses, moved));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    // The original path now leads to a different folder through a link, so a write that resolved
    // the path again would land in outside.
    ASSERT_TRUE(QFile::link(outside, responses));

    writeFileAtomically(folder.get(), "a.json", "{}", 0600);

    // The write and its sweep both act in the folder the descriptor names: the file lands in moved
    // with mode 0600, the stale copy there is removed and outside stays empty.
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_EQ(contents(moved + QStringLiteral("/a.json")), "{}");
    EXPECT_FALSE(QFileInfo::exists(moved + QStringLiteral("/.vesk-write-a1B2c3D4e5F6g7H8")));
    EXPECT_TRUE(hiddenEntries(moved).isEmpty());
    struct stat written {};
    ASSERT_EQ(::stat(QFile::encodeName(moved + QStringLiteral("/a.json")).constData(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, 0600u);
}

} // namespace
