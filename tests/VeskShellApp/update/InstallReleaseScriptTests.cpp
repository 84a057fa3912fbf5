#include "VeskShellApp/update/GlintInstallRoot.h"
#include "tests/VeskShellApp/support/ReleaseFixture.h"
#include "tests/support/TestFiles.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace vesk;
using namespace vesk::testing;

namespace {

struct ScriptRun {
    int exitCode = -1;
    QString errors;
};

// install-release.sh with the desktop's folders in `home`.
ScriptRun runInstallScript(const QString& source, const QString& root, const QString& home)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        environment.insert(name, home);
    process.setProcessEnvironment(environment);
    process.start("bash", {VESK_TEST_DATA_DIR "/../../scripts/install-release.sh", source, root});
    if (!process.waitForFinished(60'000))
        return {};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
}

uint modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

QByteArray installedEntry(const QString& home)
{
    QFile entry(home + "/applications/vesk.desktop");
    return entry.open(QIODevice::ReadOnly) ? entry.readAll() : QByteArray();
}

} // namespace

// The one command that puts a first release where it can update itself, with the desktop's
// entry on the root's current release rather than on the copy it was installed from.
TEST(InstallReleaseScript, InstallsABundleWhereItCanUpdateItself)
{
    QTemporaryDir folder;
    const QString built = installRelease(folder.filePath("build"), "x", "1.0.0", "100");
    writeTestFile(built + "/Contents/Resources/vesk.desktop",
                  "[Desktop Entry]\nType=Application\nName=Vesk\nExec=/build/Vesk.app/Contents/MacOS/VeskShellApp %U\n");
    // A space asks for quoting in the entry.
    const QString root = folder.filePath("my root");
    const ScriptRun run = runInstallScript(built, root, folder.filePath("home"));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    const QString installed = root + "/versions/1.0.0-100/Vesk.app";
    EXPECT_NO_THROW(GlintInstallRoot(root).check(installed));
    EXPECT_EQ(modeOf(root + "/versions/1.0.0-100"), 0755u);
    EXPECT_TRUE(installedEntry(folder.filePath("home"))
                    .contains("\nExec=\"" + QFile::encodeName(root)
                              + "/current/Vesk.app/Contents/MacOS/VeskShellApp\" %U\n"));
}

// A bundle built from a checkout made under umask 002 (files 0664, folders and programs 0775),
// given by a link to it, into a root whose name holds a percent sign: installed with the modes
// of an installed program, and the sign doubled in the entry, where one alone starts a field
// code, with env in front, which the desktop's launcher finds where it looks for the program.
TEST(InstallReleaseScript, GivesTheBundleFixedModesWhateverItsCopyHad)
{
    QTemporaryDir folder;
    const QString built = installRelease(folder.filePath("build"), "x", "1.0.0", "100");
    writeTestFile(built + "/Contents/Resources/vesk.desktop",
                  "[Desktop Entry]\nType=Application\nName=Vesk\nExec=/build/Vesk.app/Contents/MacOS/VeskShellApp %U\n");
    QDirIterator walk(built, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry(walk.nextFileInfo());
        const bool program = entry.isDir() || entry.fileName() == "VeskShellApp";
        ::chmod(QFile::encodeName(entry.filePath()).constData(), program ? 0775 : 0664);
    }
    ::chmod(QFile::encodeName(built).constData(), 0775);
    ASSERT_EQ(::symlink(QFile::encodeName(built).constData(), QFile::encodeName(folder.filePath("link.app")).constData()), 0);

    const QString root = folder.filePath("100%root");
    const ScriptRun run = runInstallScript(folder.filePath("link.app"), root, folder.filePath("home"));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    const QString installed = root + "/versions/1.0.0-100/Vesk.app";
    EXPECT_FALSE(QFileInfo(installed).isSymLink());
    const struct {
        const char* path;
        uint mode;
    } expected[] = {
        {"", 0755},
        {"/Contents", 0755},
        {"/Contents/Info.plist", 0644},
        {"/Contents/MacOS", 0755},
        {"/Contents/MacOS/VeskShellApp", 0755},
        {"/Contents/Resources", 0755},
        {"/Contents/Resources/vesk.desktop", 0644},
    };
    for (const auto& entry : expected)
        EXPECT_EQ(modeOf(installed + entry.path), entry.mode) << entry.path;
    EXPECT_TRUE(QFileInfo(installed + "/Contents/Resources/Current").isSymLink());
    EXPECT_TRUE(installedEntry(folder.filePath("home"))
                    .contains("\nExec=env " + QFile::encodeName(folder.filePath("100%%root"))
                              + "/current/Vesk.app/Contents/MacOS/VeskShellApp %U\n"));
}

// An archive whose Vesk.app is a link to a bundle elsewhere: nothing is installed.
TEST(InstallReleaseScript, RefusesAnArchiveWhoseBundleIsALink)
{
    QTemporaryDir folder;
    const QString elsewhere = installRelease(folder.filePath("elsewhere"), "x", "1.0.0", "100");
    const QString archive = writeTestFile(
        folder.filePath("Vesk-1.0.0.tar.gz"), makeTar({{"Vesk.app", {}, 0120000, 0777, elsewhere}}));
    const QString root = folder.filePath("root");
    const ScriptRun run = runInstallScript(archive, root, folder.filePath("home"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains("holds no Vesk.app")) << run.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/current"));
    EXPECT_EQ(QDir(root + "/versions").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

// Whatever the install root is named, the desktop's own launcher (GLib's, as the desktop and
// xdg-open use it) loads the entry and starts the root's current release with the link; a root
// the entry cannot name is refused before anything is installed.
TEST(InstallReleaseScript, TheDesktopStartsTheCurrentReleaseWhateverTheRootIsCalled)
{
    QTemporaryDir folder;
    const QString built = installRelease(folder.filePath("build"), "x", "1.0.0", "100");
    writeTestFile(built + "/Contents/Resources/vesk.desktop",
                  "[Desktop Entry]\nType=Application\nName=Vesk\nExec=/build/Vesk.app/Contents/MacOS/VeskShellApp %U\n");
    // The release says how it was started, in one step.
    const QByteArray started = QFile::encodeName(folder.filePath("started"));
    writeTestFile(built + "/Contents/MacOS/VeskShellApp",
                  "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >\"" + started + ".part\" && mv \"" + started + ".part\" \""
                      + started + "\"\n");
    const struct {
        const char* name;
        bool installed;
    } roots[] = {
        {"plain", true},       {"my root", true},           {"100%root", true},
        {"50% \"off\" $now `x` \\ ~", true}, {"naïve", true}, {"two\nlines", false},
    };
    for (const auto& entry : roots) {
        SCOPED_TRACE(entry.name);
        const QString home = folder.filePath("home");
        const QString root = folder.filePath("roots/") + QString::fromUtf8(entry.name);
        QFile::remove(QString::fromLocal8Bit(started));
        const ScriptRun run = runInstallScript(built, root, home);
        if (!entry.installed) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.errors.startsWith("install-release.sh: the desktop's entry cannot name an install root"))
                << run.errors.toStdString();
            EXPECT_FALSE(QFileInfo::exists(root));
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        QProcess launch;
        launch.start("gio", {"launch", home + "/applications/vesk.desktop", "vesk://auth/callback?grant=g"});
        ASSERT_TRUE(launch.waitForFinished(30'000));
        ASSERT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
        QFile said(QString::fromLocal8Bit(started));
        const QDeadlineTimer deadline(30'000);
        while (!said.exists() && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(said.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(said.readAll()),
                  root + "/current/Vesk.app/Contents/MacOS/VeskShellApp\nvesk://auth/callback?grant=g\n");
    }
}
