#include "VeskShellApp/update/GlintInstallRoot.h"
#include "tests/VeskShellApp/support/ReleaseFixture.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesk;
using namespace vesk::testing;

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
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        environment.insert(name, folder.filePath("home"));
    process.setProcessEnvironment(environment);
    process.start("bash", {VESK_TEST_DATA_DIR "/../../scripts/install-release.sh", built, root});
    ASSERT_TRUE(process.waitForFinished(60'000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const QString installed = root + "/versions/1.0.0-100/Vesk.app";
    EXPECT_NO_THROW(GlintInstallRoot(root).check(installed));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(root + "/versions/1.0.0-100").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    QFile entry(folder.filePath("home/applications/vesk.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("\nExec=\"" + QFile::encodeName(root)
                                         + "/current/Vesk.app/Contents/MacOS/VeskShellApp\" %U\n"));
}
