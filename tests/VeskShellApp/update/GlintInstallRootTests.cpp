/*
 * Tests drive GlintInstallRoot against real folders under a temporary directory, each starting
 * from a root that holds one installed release, "1.0.0-100", as the running bundle. From there
 * they stage, install, prune, discard, roll back and trial further releases, then check the links,
 * folders, permissions, log lines and errors that result. The fixture's unpackedRelease helper
 * builds each new release inside a staging folder made by the install root itself, as install
 * expects to receive it. Two tests mount a small file system to make a removal fail and to run
 * short of free space.
 */
#include "VeskShellApp/update/GlintInstallRoot.h"
#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/ShellDebugLogger.h"
#include "tests/VeskShellApp/support/ReleaseFixture.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

// A file system on which the named folder cannot be written.
class ReadOnlyFolder final : public FileAccess {
public:
    // The folder is kept as given and compared with cleaned paths, so it only matches when passed
    // in clean form, as root and root + "/versions" are.
    explicit ReadOnlyFolder(QString folder) : m_folder(std::move(folder)) {}
    bool isWritableFolder(const QString& path) const override
    {
        // Only the exact named folder reads as unwritable; its subfolders and every other path get
        // the base class's answer.
        return QDir::cleanPath(path) != m_folder && FileAccess::isWritableFolder(path);
    }

private:
    QString m_folder;
};

class GlintInstallRootTest : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so folder must come before root and running,
    // which are built from it.
    QTemporaryDir folder;
    QString root = folder.filePath("vesk");
    QString running = installRelease(root, "1.0.0-100", "1.0.0", "100");

    // Installs a scratch release named "x" inside a fresh staging folder, then renames its release
    // folder to staging/unpacked; the scratch tree's other entries stay behind in the staging
    // folder.
    QString unpackedRelease(const QString& version, const QString& build)
    {
        const QString staging = GlintInstallRoot(root).makeStagingFolder();
        const QString unpacked = staging + "/unpacked";
        installRelease(staging + "/scratch", "x", version, build);
        QDir().rename(staging + "/scratch/versions/x", unpacked);
        return unpacked;
    }
};

} // namespace

TEST_F(GlintInstallRootTest, AcceptsOnlyItsLayoutWithTheRunningReleaseCurrent)
{
    // rootOfBundle maps the running bundle back to the fixture's root.
    EXPECT_EQ(GlintInstallRoot::rootOfBundle(running), root);
    EXPECT_NO_THROW(GlintInstallRoot(root).check(running));

    const QString buildFolder = folder.filePath("build/Vesk.app");
    QDir().mkpath(buildFolder);
    // A bundle folder outside an install layout is refused.
    EXPECT_THROW(GlintInstallRoot(GlintInstallRoot::rootOfBundle(buildFolder)).check(buildFolder), Error);

    // Installing another release repoints "current" away from the running one, which check must
    // refuse.
    const QString other = installRelease(root, "0.9.0-90", "0.9.0", "90");
    EXPECT_THROW(GlintInstallRoot(root).check(running), Error) << "current names another release";
    QFile::remove(root + "/current");
    // The link is made with an absolute target, and check refuses it even though it resolves to
    // the running release's folder.
    QFile::link(running + "/..", root + "/current");
    EXPECT_THROW(GlintInstallRoot(root).check(running), Error) << "an absolute link";
    // Reinstalling the running release here is expected to leave check passing again, so the
    // read-only cases below fail only on writability.
    installRelease(root, "1.0.0-100", "1.0.0", "100");

    // An unwritable root or an unwritable versions folder each make check throw.
    EXPECT_THROW(GlintInstallRoot(root, std::make_shared<ReadOnlyFolder>(root)).check(running), Error);
    EXPECT_THROW(GlintInstallRoot(root, std::make_shared<ReadOnlyFolder>(root + "/versions")).check(running), Error);
    Q_UNUSED(other);
}

TEST_F(GlintInstallRootTest, SwitchesCurrentAndKeepsOnlyTheNewAndTheReplacedRelease)
{
    installRelease(root, "0.9.0-90", "0.9.0", "90");
    installRelease(root, "1.0.0-100", "1.0.0", "100");
    const GlintInstallRoot installRoot(root);
    const QString staging = installRoot.makeStagingFolder();
    // The staging folder is private to the owner (mode 0700) and hidden by its leading dot.
    struct stat info {};
    ::stat(QFile::encodeName(staging).constData(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo(staging).fileName().startsWith('.'));

    const QString unpacked = unpackedRelease("1.2.0", "120");
    // install moves the unpacked folder into versions and points "current" at it; replacedVersion
    // is whatever "current" named before.
    const GlintInstallRoot::Switch change = installRoot.install(unpacked, "1.2.0-120");
    EXPECT_EQ(change.installedVersion, "1.2.0-120");
    EXPECT_EQ(change.replacedVersion, "1.0.0-100");
    EXPECT_EQ(QFile::symLinkTarget(root + "/current"), root + "/versions/1.2.0-120");
    EXPECT_TRUE(QFileInfo(change.bundlePath + "/Contents/MacOS/VeskShellApp").isExecutable());
    // The unpacked folder is moved, not copied, so nothing is left in staging.
    EXPECT_FALSE(QFileInfo::exists(unpacked));

    // With versions 0.9.0-90, 1.0.0-100 and 1.2.0-120 present, prune keeps the installed and the
    // replaced one and removes 0.9.0-90.
    installRoot.prune(change);
    EXPECT_EQ(QDir(root + "/versions").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"1.0.0-100", "1.2.0-120"}));

    // An empty record path means no activation record is restored.
    installRoot.rollBack(change.installedVersion, {});
    EXPECT_EQ(QFile::symLinkTarget(root + "/current"), root + "/versions/1.0.0-100");
    EXPECT_NO_THROW(installRoot.check(running));
    // Only the link moved: no stray link is left in the root.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).filter(".current"),
              QStringList());
}

TEST_F(GlintInstallRootTest, NamesFromTheFeedAreUsedOnlyWhenPlain)
{
    const GlintInstallRoot installRoot(root);
    // "../../escape" contains slashes, so install uses some other plain name for the folder
    // instead.
    const auto change = installRoot.install(unpackedRelease("1.2.0", "120"), "../../escape");
    EXPECT_FALSE(change.installedVersion.contains('/'));
    EXPECT_TRUE(QFileInfo(root + "/versions/" + change.installedVersion + "/Vesk.app").isDir());
    // A name already taken in versions gets a numeric suffix: "1.0.0-100" becomes "1.0.0-100-2".
    const auto again = installRoot.install(unpackedRelease("1.0.0", "100"), "1.0.0-100");
    EXPECT_EQ(again.installedVersion, "1.0.0-100-2");
}

TEST_F(GlintInstallRootTest, ARollBackRemovesTheReleaseThatDidNotStart)
{
    const GlintInstallRoot installRoot(root);
    const auto change = installRoot.install(unpackedRelease("1.2.0", "120"), "1.2.0-120");
    // Readable by all, as every bundle is.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(root + "/versions/1.2.0-120").constData(), &info), 0);
    // The installed release folder is mode 0755, unlike the 0700 staging folder it came from.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    // Never the release "current" names.
    installRoot.discard(change);
    // As the installed release is current, discard leaves its folder in place; only rollBack
    // removes it.
    EXPECT_TRUE(QFileInfo(change.bundlePath).isDir());
    installRoot.rollBack(change.installedVersion, {});
    EXPECT_EQ(QDir(root + "/versions").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"1.0.0-100"});
    EXPECT_NO_THROW(installRoot.check(running));
}

// A release an update made current is on trial: its first start takes the trial, a later start
// while that one runs changes nothing, and one after it ended while it never ran sound is
// refused and rolled back, with the activation record as it was at the installation put back;
// once it ran sound it is trusted.
TEST_F(GlintInstallRootTest, AReleaseIsTrustedOnlyOnceItRanSound)
{
    const GlintInstallRoot installRoot(root);
    const QString record = folder.filePath("support/update-activation.json");
    // The third argument is the activation record as it stood at installation; rollBack later
    // writes it back.
    const auto change = installRoot.install(unpackedRelease("1.2.0", "120"), "1.2.0-120", QByteArray("{\"as\":\"kept\"}"));
    // A bundle that "current" does not name is never on trial.
    EXPECT_EQ(installRoot.beginTrial(running).untrustedVersion, std::nullopt) << "not the current release";
    GlintInstallRoot::Trial first = installRoot.beginTrial(change.bundlePath);
    EXPECT_EQ(first.untrustedVersion, std::nullopt) << "its first start";
    // The first start gets the trial lock, which a second start cannot take while it is held.
    EXPECT_TRUE(first.lock);
    const GlintInstallRoot::Trial during = installRoot.beginTrial(change.bundlePath);
    EXPECT_EQ(during.untrustedVersion, std::nullopt) << "a start while the first runs";
    EXPECT_FALSE(during.lock);
    // The first start has ended without running sound.
    first.lock.reset();
    // A start after an unended trial reports the release as untrusted.
    EXPECT_EQ(installRoot.beginTrial(change.bundlePath).untrustedVersion, std::optional<QString>("1.2.0-120"));
    // Its own launch settled the record meanwhile.
    writeTestFile(record, "{\"as\":\"settled\"}");
    // The kept record replaces the settled one written meanwhile.
    installRoot.rollBack(change.installedVersion, record);
    EXPECT_EQ(QFile::symLinkTarget(root + "/current"), root + "/versions/1.0.0-100");
    EXPECT_EQ(QDir(root + "/versions").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"1.0.0-100"});
    QFile restored(record);
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), "{\"as\":\"kept\"}");
    // The restored record is readable neither by the group nor by others.
    EXPECT_EQ(restored.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());

    // Without a record kept, a roll-back leaves the record alone.
    const auto unkept = installRoot.install(unpackedRelease("1.2.0", "120"), "1.2.0-120");
    // This install kept no record, so the file still holds what the previous roll-back restored.
    installRoot.rollBack(unkept.installedVersion, record);
    EXPECT_EQ(QFile::symLinkTarget(root + "/current"), root + "/versions/1.0.0-100");
    restored.close();
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), "{\"as\":\"kept\"}");

    const auto again = installRoot.install(unpackedRelease("1.2.0", "120"), "1.2.0-120");
    const GlintInstallRoot::Trial sound = installRoot.beginTrial(again.bundlePath);
    EXPECT_EQ(sound.untrustedVersion, std::nullopt);
    // endTrial marks the release sound; from then on no start takes a lock or reports it
    // untrusted.
    installRoot.endTrial(again.bundlePath);
    for (int start = 0; start < 2; ++start) {
        GlintInstallRoot::Trial later = installRoot.beginTrial(again.bundlePath);
        EXPECT_EQ(later.untrustedVersion, std::nullopt) << "trusted for good";
        EXPECT_FALSE(later.lock) << "no trial to hold";
    }
}

// A folder the updater cannot remove (here on a file system mounted read-only) stays, and the
// debug log says which, as nothing else would.
TEST_F(GlintInstallRootTest, LogsARemovalThatFails)
{
    // A 64 KiB file system that the test can remount read-only.
    const vesk::testing::SmallFileSystem disk(64 * 1024);
    ASSERT_TRUE(disk.mounted());
    // The support folder is redirected so the debug log is written under the temporary folder.
    const vesk::testing::ScopedVariable support("VESK_APP_SUPPORT_DIR", folder.filePath("support").toUtf8());
    const QString stale = disk.filePath(".glint-staging-stale");
    writeTestFile(stale + "/release.tar.gz", "x");
    // Remounting read-only makes the removal below fail without any change to the folder's
    // permissions.
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(disk.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
              0);
    GlintInstallRoot::removeFolder(stale);
    ::mount(nullptr, QFile::encodeName(disk.path()).constData(), nullptr, MS_REMOUNT, nullptr);
    // The log is read only after its pending writes have finished.
    ShellDebugLogger::waitUntilWritten();
    EXPECT_TRUE(QFileInfo::exists(stale + "/release.tar.gz"));
    QFile log(folder.filePath("support/logs/shell-debug.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The failure is reported as an app-update.removal-failed event naming the path.
    EXPECT_TRUE(log.readAll().contains("shell-updater event=app-update.removal-failed path="));
}

// A process killed between making its new link and renaming it over "current" leaves the link;
// the next switch removes such links once they are a minute old, and no one else's.
TEST_F(GlintInstallRootTest, RemovesItsOwnStaleLinks)
{
    // Each planted link points at the installed release, and its own timestamps are set age
    // seconds back; AT_SYMLINK_NOFOLLOW dates the link itself, not its target.
    const auto plant = [&](const QString& name, qint64 age) {
        const QByteArray path = QFile::encodeName(root + "/" + name);
        ::symlink("versions/1.0.0-100", path.constData());
        const timespec times[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
        ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW);
    };
    // 120 seconds is past the one-minute limit, so install removes this link; the fresh one and
    // the link not named .current- stay.
    plant(".current-0123456789abcdef0123456789abcdef", 120);
    plant(".current-fedcba9876543210fedcba9876543210", 0);
    plant(".someone-elses", 120);
    GlintInstallRoot(root).install(unpackedRelease("1.2.0", "120"), "1.2.0-120");
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden)
                  .filter(QRegularExpression("^\\.(current|someone)")),
              (QStringList{".current-fedcba9876543210fedcba9876543210", ".someone-elses"}));
}

TEST_F(GlintInstallRootTest, SaysHowMuchRoomAnUpdateNeeds)
{
    // A 1 MiB file system, enough for the installed release but not for a 2 MiB update.
    const vesk::testing::SmallFileSystem disk(1024 * 1024);
    ASSERT_TRUE(disk.mounted());
    const QString small = disk.filePath("vesk");
    installRelease(small, "1.0.0-100", "1.0.0", "100");
    // A 100 KiB update fits in the room left.
    EXPECT_NO_THROW(GlintInstallRoot(small).checkRoom(100 * 1024));
    try {
        GlintInstallRoot(small).checkRoom(2 * 1024 * 1024);
        ADD_FAILURE() << "no room was found";
    } catch (const Error& error) {
        // A 2 MiB request is reported as needing about 3 MB, so the figure checked is more than
        // the argument alone, and the little space left on the 1 MiB disk is shown as 1 MB.
        EXPECT_TRUE(error.description().startsWith("There is not enough free space to update Vesk: the update needs "
                                                   "about 3 MB in " + small + ", and 1 MB are free."))
            << error.description().toStdString();
    }
}
