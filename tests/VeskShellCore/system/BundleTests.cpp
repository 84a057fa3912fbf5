/*
 * Tests Bundle, which reads a macOS-style application folder: settings come from
 * Contents/Info.plist, the program sits under Contents/MacOS and resources under
 * Contents/Resources. The fixture builds such a folder inside a temporary folder one file at a
 * time, so each test creates only what it needs.
 */
#include "VeskShellCore/system/Bundle.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;

namespace {

class BundleFixture : public ::testing::Test {
protected:
    // Only a path; nothing exists there until write is called.
    QString bundle() const { return dir.filePath(QStringLiteral("Vesk.app")); }

    void write(const QString& relative, const QByteArray& bytes) const
    {
        writeTestFile(bundle() + u'/' + relative, bytes);
    }

    QTemporaryDir dir;
};

TEST_F(BundleFixture, ReadsInfoAndExecutableOfABundleFolder)
{
    write(QStringLiteral("Contents/Info.plist"),
          "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>VeskShellApp</string>"
          "<key>VeskICloudEnabled</key><true/></dict></plist>");
    write(QStringLiteral("Contents/MacOS/VeskShellApp"), "program");

    // The executable path joins Contents/MacOS with the CFBundleExecutable value, and the plist
    // boolean comes back as a QVariant holding true.
    const Bundle b(bundle());
    EXPECT_EQ(b.bundlePath(), bundle());
    EXPECT_EQ(b.executablePath(), bundle() + QStringLiteral("/Contents/MacOS/VeskShellApp"));
    EXPECT_EQ(b.resourcePath(), bundle() + QStringLiteral("/Contents/Resources"));
    EXPECT_EQ(b.infoDictionary().value(QStringLiteral("VeskICloudEnabled")), QVariant(true));
}

TEST_F(BundleFixture, ReportsNoExecutableWhenInfoNamesNoneOrItIsMissing)
{
    // With no Info.plist at all, both the executable path and the dictionary are empty.
    EXPECT_TRUE(Bundle(bundle()).executablePath().isEmpty());
    EXPECT_TRUE(Bundle(bundle()).infoDictionary().isEmpty());

    write(QStringLiteral("Contents/Info.plist"),
          "<plist><dict><key>CFBundleExecutable</key><string>Gone</string></dict></plist>");
    // A named executable that is not on disk also gives an empty path.
    EXPECT_TRUE(Bundle(bundle()).executablePath().isEmpty());
}

TEST_F(BundleFixture, MalformedInfoGivesAnEmptyDictionary)
{
    // A truncated document and a plist whose root is an array instead of a dict both give an empty
    // dictionary.
    write(QStringLiteral("Contents/Info.plist"), "<plist><dict><key>a</key>");
    EXPECT_TRUE(Bundle(bundle()).infoDictionary().isEmpty());
    write(QStringLiteral("Contents/Info.plist"), "<plist><array/></plist>");
    EXPECT_TRUE(Bundle(bundle()).infoDictionary().isEmpty());
}

TEST_F(BundleFixture, ProgramsInsideContentsBelongToTheBundle)
{
    write(QStringLiteral("Contents/Info.plist"),
          "<plist><dict><key>CFBundleName</key><string>Vesk</string></dict></plist>");
    for (const QString& folder : {QStringLiteral("MacOS"), QStringLiteral("Helpers")}) {
        const QString program = bundle() + QStringLiteral("/Contents/") + folder + QStringLiteral("/Tool");
        // From a program in Contents/MacOS or Contents/Helpers, the bundle is found two folders up
        // and its info is read. The executable path is the program given, even though the info
        // names no executable.
        const Bundle b = Bundle::containingExecutable(program);
        EXPECT_EQ(b.bundlePath(), bundle()) << folder.toStdString();
        EXPECT_EQ(b.executablePath(), program);
        EXPECT_EQ(b.infoDictionary().value(QStringLiteral("CFBundleName")), QVariant(QStringLiteral("Vesk")));
    }

    // A bare build is its own folder; a folder merely called MacOS is not a bundle.
    const QString bare = dir.filePath(QStringLiteral("build/MacOS/Tool"));
    EXPECT_EQ(Bundle::containingExecutable(bare).bundlePath(), dir.filePath(QStringLiteral("build/MacOS")));
}

TEST(MainBundle, HoldsTheRunningProgram)
{
    // The test program runs outside any bundle, so its main bundle is just the folder holding its
    // resolved executable.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    EXPECT_EQ(Bundle::main().executablePath(), program);
    EXPECT_EQ(Bundle::main().bundlePath(), QFileInfo(program).path());
}

} // namespace
