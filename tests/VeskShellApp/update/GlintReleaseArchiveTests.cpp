/*
 * Tests that a gzip tar release is unpacked into an empty destination folder and then checked as
 * the bundle of one version, build and channel. Each test gets a fresh fixture with its own
 * temporary folder. unpack() writes the archive to a file, runs extract and then checkBundle in
 * that order, and turns any thrown Error into its sentence, so a case is judged by whether that
 * string is empty. The cases cover mode bits after unpacking, entries that could reach outside the
 * destination or are not plain files, folders or links, the size and entry caps, sparse entries
 * and a full disk.
 */
#include "VeskShellApp/update/GlintReleaseArchive.h"
#include "VeskShellCore/base/Error.h"
#include "tests/VeskShellApp/support/ReleaseFixture.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TestFiles.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

class GlintReleaseArchiveTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    // Fields are built in declaration order, so `folder` exists before this path is taken from it;
    // moving this field above `folder` would read a directory that is not yet made.
    QString destination = folder.filePath("unpacked");
    // Default caps; a test lowers one field and puts the defaults back with `limits = {}` before
    // testing another.
    GlintReleaseArchive::Limits limits;

    // extract is always given an existing, empty folder; a test that unpacks twice removes and
    // remakes it between runs.
    void SetUp() override { QDir().mkdir(destination); }

    // Unpacks and checks the archive as the updater does; the error's sentence, or empty.
    QString unpack(const QByteArray& archive)
    {
        const QString path = writeTestFile(folder.filePath("release.tar.gz"), archive);
        // checkBundle runs only when extract did not throw, and a failure in either ends in the
        // same catch.
        try {
            GlintReleaseArchive::extract(path, destination, limits, {});
            GlintReleaseArchive::checkBundle(destination, "1.2.0", "120", "stable");
        } catch (const Error& error) {
            return error.description();
        }
        return {};
    }

    // lstat reports a link's own mode rather than its target's; the 07777 mask keeps the set-id
    // and sticky bits, so 06777 coming back unchanged would be seen. When lstat fails, the zeroed
    // struct gives 0.
    uint modeOf(const QString& relative) const
    {
        struct stat info {};
        ::lstat(QFile::encodeName(destination + u'/' + relative).constData(), &info);
        return info.st_mode & 07777;
    }
};

} // namespace

TEST_F(GlintReleaseArchiveTest, UnpacksABundleWithoutDangerousModeBits)
{
    QList<TarEntry> entries = bundleEntries("1.2.0", "120");
    // 0100000 marks a regular file; 06777 adds setuid and setgid to every permission, and the test
    // expects 0755 back.
    entries.append(TarEntry{"Vesk.app/Contents/Resources/tool", "x", 0100000, 06777});
    // A folder with the sticky bit, 01777, is also expected back as 0755.
    entries.append(TarEntry{"Vesk.app/Contents/Resources/shared", {}, 0040000, 01777});
    // Its owner could never remove what lies in it: an update that fails would leave it behind.
    entries.append(TarEntry{"Vesk.app/Contents/Resources/sealed", {}, 0040000, 0555});
    entries.append(TarEntry{"Vesk.app/Contents/Resources/sealed/file", "x", 0100000, 0444});
    QList<double> progress;
    const QString path = writeTestFile(folder.filePath("release.tar.gz"), makeTar(entries));
    // The last argument receives each share of progress as extract reports it.
    GlintReleaseArchive::extract(path, destination, limits, [&](double share) { progress.append(share); });
    GlintReleaseArchive::checkBundle(destination, "1.2.0", "120", "stable");

    EXPECT_EQ(modeOf("Vesk.app/Contents/MacOS/VeskShellApp"), 0755u);
    EXPECT_EQ(modeOf("Vesk.app/Contents/Resources/tool"), 0755u);
    EXPECT_EQ(modeOf("Vesk.app/Contents/Resources/shared"), 0755u);
    EXPECT_EQ(modeOf("Vesk.app/Contents/Resources/sealed"), 0755u);
    // The file inside keeps 0444; only the sealed folder above it is raised to 0755.
    EXPECT_EQ(modeOf("Vesk.app/Contents/Resources/sealed/file"), 0444u);
    // symLinkTarget gives an absolute path, so this checks that the unpacked link resolves to the
    // MacOS folder of this copy.
    EXPECT_EQ(QFile::symLinkTarget(destination + "/Vesk.app/Contents/Resources/Current"),
              destination + "/Vesk.app/Contents/MacOS");
    ASSERT_FALSE(progress.isEmpty());
    // Shares are never expected to exceed 1.0.
    EXPECT_LE(progress.last(), 1.0);
}

TEST_F(GlintReleaseArchiveTest, RefusesWhatAReleaseNeverHolds)
{
    const QList<TarEntry> bundle = bundleEntries("1.2.0", "120");
    const auto with = [&](TarEntry extra) {
        QList<TarEntry> entries = bundle;
        entries.append(std::move(extra));
        return makeTar(entries);
    };
    const auto withAll = [&](const QList<TarEntry>& extra) { return makeTar(bundle + extra); };
    // When followed in turn, d resolves to Vesk.app, e to the destination, and f to
    // folder/escaped, which is the same path as `outside`.
    const QList<TarEntry> chain{
        {"Vesk.app/Contents/MacOS/d", {}, 0120000, 0777, "../.."},
        {"Vesk.app/Contents/MacOS/e", {}, 0120000, 0777, "d/.."},
        {"Vesk.app/Contents/MacOS/f", {}, 0120000, 0777, "e/../escaped"},
    };
    // A sibling of the destination. Every case checks afterwards that nothing was made there.
    const QString outside = folder.filePath("escaped");
    const struct {
        const char* name;
        QByteArray archive;
    } cases[] = {
        {"parent step", with({"Vesk.app/../escaped", "x"})},
        {"absolute path", with({outside, "x"})},
        {"beside the bundle", with({"Other.app/file", "x"})},
        {"link out by absolute path", with({"Vesk.app/out", {}, 0120000, 0777, outside})},
        {"link out by parent steps", with({"Vesk.app/Contents/out", {}, 0120000, 0777, "../../escaped"})},
        // Each stays inside as text; followed, "e" is the folder holding Vesk.app.
        {"link chain out", withAll(chain)},
        {"link chain out, turned by a later link", withAll({chain[1], chain[2], chain[0]})},
        {"link loop", withAll({{"Vesk.app/Contents/a", {}, 0120000, 0777, "b"},
                               {"Vesk.app/Contents/b", {}, 0120000, 0777, "a"}})},
        {"hard link", with({"Vesk.app/hard", {}, 0100000, 0644, "Vesk.app/Contents/Info.plist", true})},
        {"fifo", with({"Vesk.app/fifo", {}, 0010000, 0644})},
        {"character device", with({"Vesk.app/tty", {}, 0020000, 0644})},
        {"not compressed", makeTar(bundle, false)},
        {"not an archive", QByteArray(4096, 'x')},
        {"empty", makeTar({})},
        {"no executable", makeTar(bundle.mid(0, 4))},
        {"another version", makeTar(bundleEntries("1.2.1", "120"))},
        {"another build", makeTar(bundleEntries("1.2.0", "110"))},
        {"another channel", makeTar(bundleEntries("1.2.0", "120", "beta"))},
    };
    // A refused archive may leave entries behind, so each case starts from an empty destination.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QDir(destination).removeRecursively();
        QDir().mkdir(destination);
        EXPECT_FALSE(unpack(entry.archive).isEmpty());
        // exists() follows links, so a dangling link placed at `outside` would pass this check;
        // the isSymLink check below catches that case.
        EXPECT_FALSE(QFileInfo::exists(outside));
        EXPECT_FALSE(QFileInfo(outside).isSymLink());
    }
}

TEST_F(GlintReleaseArchiveTest, StopsAtTheSizeCapWhateverTheHeadersSay)
{
    QList<TarEntry> entries = bundleEntries("1.2.0", "120");
    // This 64 KiB file breaks the 32 KiB cap set next.
    entries.append(TarEntry{"Vesk.app/Contents/Resources/big", QByteArray(64 * 1024, 'b')});
    limits.maximumUnpackedBytes = 32 * 1024;
    EXPECT_TRUE(unpack(makeTar(entries)).contains("more than allowed"));
    limits = {};
    // Three entries is fewer than this archive holds, so the entry cap is hit before any size cap.
    limits.maximumEntries = 3;
    // Into an empty folder, as always.
    QDir(destination).removeRecursively();
    QDir().mkdir(destination);
    EXPECT_TRUE(unpack(makeTar(entries)).contains("too many entries"));
}

// A sparse file of 1 TiB packs into a few bytes and reads as a few bytes of data: it counts at
// the size its entry gives, which is what it would take on a disk that keeps no holes.
TEST_F(GlintReleaseArchiveTest, CountsASparseEntryAtItsWholeSize)
{
    const QString tree = folder.filePath("tree");
    installRelease(tree, "x", "1.2.0", "120");
    const QString archive = folder.filePath("sparse.tar.gz");
    QProcess tar;
    // truncate creates a 1 TiB file made only of a hole. tar --sparse stores just its data, so the
    // archive stays small. The "-" fills $0, the release tree is $1 and the archive path is $2.
    tar.start("bash", {"-c", "truncate -s 1T \"$1/Vesk.app/Contents/Resources/hole\" && tar --sparse -czf \"$2\" "
                             "-C \"$1\" Vesk.app",
                       "-", tree + "/versions/x", archive});
    ASSERT_TRUE(tar.waitForFinished(60'000));
    ASSERT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // This confirms the archive really packed small, so the refusal below can only come from the
    // size the entry declares.
    ASSERT_LT(file.size(), 64 * 1024);
    EXPECT_EQ(unpack(file.readAll()), "The update archive was refused: it unpacks to more than allowed.");
}

TEST_F(GlintReleaseArchiveTest, AFullDiskFailsTheUnpackingInsteadOfTruncatingFiles)
{
    const vesk::testing::SmallFileSystem disk(512 * 1024);
    ASSERT_TRUE(disk.mounted());
    destination = disk.filePath("unpacked");
    QDir().mkdir(destination);
    QList<TarEntry> entries = bundleEntries("1.2.0", "120");
    // Zeros: a few kilobytes of archive that unpack to more than the disk holds.
    entries.append(TarEntry{"Vesk.app/Contents/MacOS/library.so", QByteArray(2 * 1024 * 1024, '\0')});
    // A write that fails for lack of space must end the unpacking with an error rather than leave
    // a short file behind.
    EXPECT_TRUE(unpack(makeTar(entries)).contains("could not be unpacked"));
}
