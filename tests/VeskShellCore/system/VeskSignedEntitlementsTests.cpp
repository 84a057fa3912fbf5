/*
 * Tests reading entitlements embedded as a plist in a named section of an executable. read returns
 * the dictionary of a Bundle's main program. hasBoolean holds only for keys whose value is a plist
 * true. A helper inside a bundle falls back to the program named by the bundle's Info.plist.
 * Anything that cannot be read gives an empty map and false.
 */
#include "VeskShellCore/system/VeskSignedEntitlements.h"
#include "tests/support/SyntheticElf.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;

namespace {

// tests/data/VeskShellCoreTests.entitlements, embedded in this test program by the build.
TEST(SignedEntitlements, ReadsThoseOfTheRunningProgram)
{
    const QVariantMap entitlements = VeskSignedEntitlements::read(Bundle::main());
    EXPECT_EQ(entitlements.value(QStringLiteral("com.apple.developer.icloud-services")),
              QVariant(QVariantList{QStringLiteral("CloudDocuments")}));

    struct Case {
        const char* name;
        bool expected;
    };
    // Of these keys only the first is expected to be true. The others, including the
    // icloud-services key that read shows above to hold an array, give false, whatever value they
    // hold or if they are missing.
    for (const Case& c :
         {Case{"com.apple.security.automation.apple-events", true},
          Case{"com.apple.security.personal-information.calendars", false},
          Case{"ai.velbrin.vesk.tests.text-true", false}, Case{"ai.velbrin.vesk.tests.number-one", false},
          Case{"com.apple.developer.icloud-services", false}, Case{"ai.velbrin.vesk.tests.missing", false}}) {
        EXPECT_EQ(VeskSignedEntitlements::hasBoolean(QString::fromUtf8(c.name), Bundle::main()), c.expected) << c.name;
    }
}

class EntitlementBundles : public ::testing::Test {
protected:
    // The bundle folder lives in the temporary folder and appears only once something is written
    // into it.
    QString bundle() const { return dir.filePath(QStringLiteral("Vesk.app")); }

    QString write(const QString& relative, const QByteArray& bytes) const
    {
        return writeTestFile(bundle() + u'/' + relative, bytes);
    }

    // A minimal Info.plist whose only entry, CFBundleExecutable, names the main program under
    // Contents/MacOS.
    void nameMainProgram(const QString& name) const
    {
        write(QStringLiteral("Contents/Info.plist"),
              "<plist><dict><key>CFBundleExecutable</key><string>" + name.toUtf8() + "</string></dict></plist>");
    }

    QTemporaryDir dir;
};

TEST_F(EntitlementBundles, HelperFallsBackToTheProgramItsBundleNames)
{
    // The helper's own file carries nothing readable; the bundle's main program does.
    nameMainProgram(QStringLiteral("VeskShellApp"));
    QDir().mkpath(bundle() + QStringLiteral("/Contents/MacOS"));
    // The main program is a link to this test program's own executable, found through
    // /proc/self/exe. Its embedded entitlements are the ones read in the first test.
    ASSERT_TRUE(QFile::link(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                            bundle() + QStringLiteral("/Contents/MacOS/VeskShellApp")));
    // A shell script has no entitlement section, so any true answer must come from the main
    // program.
    const QString helper = write(QStringLiteral("Contents/Helpers/VeskCapabilityBroker"), "#!/bin/sh\n");

    // containingExecutable finds the bundle that encloses the helper's path.
    EXPECT_TRUE(VeskSignedEntitlements::hasBoolean(QStringLiteral("com.apple.security.automation.apple-events"),
                                                   Bundle::containingExecutable(helper)));
}

TEST_F(EntitlementBundles, AnythingUnreadableGivesNoEntitlements)
{
    // No Info.plist: no executable, and the folder names none either.
    EXPECT_TRUE(VeskSignedEntitlements::read(Bundle(bundle())).isEmpty());

    nameMainProgram(QStringLiteral("App"));
    const QString program = QStringLiteral("Contents/MacOS/App");
    const QByteArray name = VeskSignedEntitlements::sectionName;
    // Four unreadable shapes: bytes that are not an executable, an executable with a differently
    // named section, a plist cut off mid-dict, and a plist whose root is an array rather than a
    // dict.
    for (const QByteArray& bytes :
         {QByteArray("not a program"), SyntheticElf("other", "<plist><dict/></plist>").bytes(),
          SyntheticElf(name, "<plist><dict><key>a</key>").bytes(),
          SyntheticElf(name, "<plist><array><true/></array></plist>").bytes()}) {
        write(program, bytes);
        EXPECT_TRUE(VeskSignedEntitlements::read(Bundle(bundle())).isEmpty());
        EXPECT_FALSE(VeskSignedEntitlements::hasBoolean(QStringLiteral("a"), Bundle(bundle())));
    }

    // The same path with a complete dict holding a true flips the answer. The failures above
    // therefore came from the bytes, not from the path.
    write(program, SyntheticElf(name, "<plist><dict><key>a</key><true/></dict></plist>").bytes());
    EXPECT_TRUE(VeskSignedEntitlements::hasBoolean(QStringLiteral("a"), Bundle(bundle())));
}

} // namespace
