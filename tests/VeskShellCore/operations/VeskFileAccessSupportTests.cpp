/*
 * Tests file-access preparation and the Full Disk Access check against the real file system in a
 * temporary folder, with RefusingProbe placed between the code and the disk to inject errors and
 * record which paths were touched. prepare() builds a VeskFileAccessSupport from the probe and a
 * home resolver that knows one other user, then classifies the requested path. Invalid or overly
 * broad requests must touch nothing; otherwise one folder is probed, and the probe's error decides
 * between ready, denied and error. The Full Disk Access tests check that locations are probed in a
 * fixed order, that the scan stops at the first location that is either readable or denied, and
 * that other errors move it on to the next.
 */
#include "VeskShellCore/operations/VeskFileAccessSupport.h"
#include "VeskShellCore/operations/VeskFullDiskAccessSupport.h"
#include "tests/support/TestFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <sys/stat.h>

using namespace vesk;

namespace {

// The real file system, with the refusals a test names: touching such a path throws the
// error given for it. Every touch is recorded.
class RefusingProbe final : public FileProbe {
public:
    // The path is recorded before the refusal check, so refused paths still appear in `touched`;
    // only paths without a refusal reach the real file system.
    void listFolder(const QString& path) const override
    {
        touched.append(path);
        refuse(path);
        FileProbe::listFolder(path);
    }
    void readOneByte(const QString& path) const override
    {
        touched.append(path);
        refuse(path);
        FileProbe::readOneByte(path);
    }

    // Keys must equal the probed path exactly; a refusal for a parent folder does not cover its
    // children.
    std::map<QString, PlatformError> refusals;
    // Mutable because the overridden probe methods are const.
    mutable QStringList touched;

private:
    void refuse(const QString& path) const
    {
        const auto found = refusals.find(path);
        if (found != refusals.end())
            throw found->second;
    }
};

PlatformError posix(int code)
{
    // Builds an error in the POSIX domain with the given errno value.
    return PlatformError::posix(code, QStringLiteral("posix"));
}

class FileAccessTest : public ::testing::Test {
protected:
    QString home() const { return dir.filePath(QStringLiteral("home/me")); }
    CapabilityFileAccessResponse prepare(const QString& path) const
    {
        // "~other" resolves to a folder inside the temporary directory. Every other user name
        // resolves to an empty string, which makes "~nobody-here" invalid.
        const VeskFileAccessSupport support(probe, [this](const QString& user) {
            return user == u"other" ? dir.filePath(QStringLiteral("home/other")) : QString();
        });
        return support.prepare(path, bundle, home());
    }

    QTemporaryDir dir;
    std::shared_ptr<RefusingProbe> probe = std::make_shared<RefusingProbe>();
    Bundle bundle{QStringLiteral("/opt/Vesk.app")};
};

TEST_F(FileAccessTest, InvalidAndBroadRequestsTouchNothing)
{
    QDir().mkpath(home());
    struct Case {
        QString path;
        QString status;
        QString requestedPath;
        QString detail;
    };
    const QString invalidEmpty = QStringLiteral("Vesk.app needs a local path before it can prepare file access.");
    const QString invalidRelative = QStringLiteral("Vesk.app needs an absolute local path or a path beginning with ~.");
    const QString broad = QStringLiteral(
        "A whole-computer file request may need Full Disk Access instead of a folder-specific prompt.");
    // Surrounding whitespace is trimmed in the reported path, except when nothing is left, in
    // which case the raw "   " is echoed. "~", "home/./" and "/tmp/.." normalize to the home
    // folder or to "/" and count as broad.
    const QList<Case> cases{
        {u"   "_qs, u"invalid"_qs, u"   "_qs, invalidEmpty},
        {u" notes/today.txt\n"_qs, u"invalid"_qs, u"notes/today.txt"_qs, invalidRelative},
        {u"~nobody-here/x"_qs, u"invalid"_qs, u"~nobody-here/x"_qs, invalidRelative},
        {u" ~ "_qs, u"broad_access_required"_qs, home(), broad},
        {home() + u"/./"_qs, u"broad_access_required"_qs, home(), broad},
        {u"/"_qs, u"broad_access_required"_qs, u"/"_qs, broad},
        {u"/tmp/.."_qs, u"broad_access_required"_qs, u"/"_qs, broad},
    };
    for (const Case& c : cases) {
        const CapabilityFileAccessResponse response = prepare(c.path);
        EXPECT_EQ(response.status, c.status) << c.path.toStdString();
        EXPECT_EQ(response.requestedPath, c.requestedPath);
        EXPECT_EQ(response.detail, c.detail);
        EXPECT_FALSE(response.probedPath.has_value());
        EXPECT_EQ(response.brokerPath, u"Vesk.app"_qs);
        EXPECT_EQ(response.bundlePath, u"/opt/Vesk.app"_qs);
    }
    // None of these requests reaches the probe.
    EXPECT_TRUE(probe->touched.isEmpty());
}

TEST_F(FileAccessTest, TouchesTheProtectedFolderOrTheNearestExistingFolder)
{
    QDir().mkpath(home() + u"/Desktop/deep/er"_qs);
    QDir().mkpath(home() + u"/Documents"_qs);
    QDir().mkpath(home() + u"/Desktopper"_qs);
    writeTestFile(home() + u"/projects/notes.txt"_qs, "x");
    QDir().mkpath(dir.filePath(u"home/other/shared"_qs));
    const QString icloud = home() + u"/Library/Mobile Documents/com~apple~CloudDocs"_qs;
    struct Case {
        QString path;
        QString probed;
        QString status;
    };
    // Inside a protected folder the folder itself is probed, not the deeper subfolder.
    // "Desktopper" is not mistaken for Desktop. Elsewhere the nearest existing folder is probed:
    // projects for both the existing file and the missing subpath. Outside the home,
    // /vesk-missing-1/b/c is expected to probe its missing parent and fail, while /vesk-missing-1
    // probes / and is ready.
    const QList<Case> cases{
        {u"~/Desktop/deep/er/file.txt"_qs, home() + u"/Desktop"_qs, u"ready"_qs},
        {home() + u"/Documents"_qs, home() + u"/Documents"_qs, u"ready"_qs},
        {u"~/Desktopper/x"_qs, home() + u"/Desktopper"_qs, u"ready"_qs},
        {u"~/projects/notes.txt"_qs, home() + u"/projects"_qs, u"ready"_qs},
        {u"~/projects/missing/more/file"_qs, home() + u"/projects"_qs, u"ready"_qs},
        {u"~other/shared/x"_qs, dir.filePath(u"home/other/shared"_qs), u"ready"_qs},
        // Protected folders are touched whether or not they exist.
        {u"~/Downloads/a.zip"_qs, home() + u"/Downloads"_qs, u"error"_qs},
        {u"~/Library/Mobile Documents/com~apple~CloudDocs/doc.pages"_qs, icloud, u"error"_qs},
        {u"/vesk-missing-1/b/c"_qs, u"/vesk-missing-1/b"_qs, u"error"_qs},
        {u"/vesk-missing-1"_qs, u"/"_qs, u"ready"_qs},
    };
    for (const Case& c : cases) {
        const CapabilityFileAccessResponse response = prepare(c.path);
        EXPECT_EQ(response.probedPath, c.probed) << c.path.toStdString();
        EXPECT_EQ(response.status, c.status) << c.path.toStdString();
    }
    const CapabilityFileAccessResponse missing = prepare(u"~/Downloads/a.zip"_qs);
    // When the probe fails, the detail appends the real file system's error description to a fixed
    // prefix.
    EXPECT_EQ(missing.detail, u"Vesk.app could not prepare the requested local path: The file “Downloads” couldn’t be "
                              u"opened because there is no such file."_qs);
    EXPECT_EQ(prepare(u"~/Documents"_qs).detail, u"Vesk.app can access the requested local path."_qs);
}

TEST_F(FileAccessTest, DenialsAtAnyDepthAndOtherErrors)
{
    QDir().mkpath(home() + u"/Documents"_qs);
    const QString documents = home() + u"/Documents"_qs;
    // A POSIX EACCES nested two causes deep must still be recognized as a denial.
    const PlatformError nested(u"Outer"_qs, 1, u"outer"_qs,
                               PlatformError(u"Middle"_qs, 2, u"middle"_qs, posix(EACCES)));
    const struct {
        PlatformError error;
        QString status;
    } cases[]{
        {posix(EACCES), u"denied"_qs},
        {posix(EPERM), u"denied"_qs},
        {PlatformError(QLatin1String(PlatformError::fileDomain), 257, u"no permission"_qs), u"denied"_qs},
        {nested, u"denied"_qs},
        {posix(EIO), u"error"_qs},
        {PlatformError(u"Outer"_qs, 13, u"not posix"_qs), u"error"_qs},
    };
    for (const auto& c : cases) {
        probe->refusals.clear();
        probe->refusals.emplace(documents, c.error);
        const CapabilityFileAccessResponse response = prepare(documents + u"/x"_qs);
        EXPECT_EQ(response.status, c.status) << c.error.description().toStdString();
        EXPECT_EQ(response.probedPath, documents);
        // A denial gets one fixed sentence, while any other error shows its own description after
        // the prefix.
        if (c.status == u"denied")
            EXPECT_EQ(response.detail, u"macOS did not grant Vesk access to the requested local path."_qs);
        else
            EXPECT_EQ(response.detail,
                      u"Vesk.app could not prepare the requested local path: "_qs + c.error.description());
    }
}

TEST_F(FileAccessTest, AFifoIsTouchedWithoutWaiting)
{
    const QString fifo = dir.filePath(u"pipe"_qs);
    // Creates a real FIFO. Under the default open mode, opening a FIFO for reading blocks until a
    // writer appears, so returning from the next line shows the probe avoids that wait.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_NO_THROW(FileProbe().readOneByte(fifo));
    // The default-constructed support uses the real file probe, not RefusingProbe.
    const VeskFullDiskAccessSupport support;
    // The probe reads the FIFO where a mailbox would be.
    QDir().mkpath(home());
    ASSERT_EQ(::mkfifo(QFile::encodeName(home() + u"/.thunderbird"_qs).constData(), 0600), 0);
    // The keyrings folder does not exist here, so the scan moves on and reads the FIFO at
    // ~/.thunderbird without blocking, which yields granted.
    EXPECT_EQ(support.status(bundle, home()).state, CapabilityAuthorizationState::granted);
}

TEST_F(FileAccessTest, FullDiskAccessScansInOrder)
{
    const VeskFullDiskAccessSupport support(probe);
    const QString remediation = u"Grant Full Disk Access to Vesk in System Settings."_qs;
    const auto scan = [&] { return support.status(bundle, home()); };

    QDir().mkpath(home());
    // In an empty home no location can be read, so the result is denied with the could-not-verify
    // detail and the remediation.
    CapabilityStatus status = scan();
    EXPECT_EQ(status, (CapabilityStatus{CapabilityKind::fullDiskAccess, CapabilityAuthorizationState::denied,
                                        u"Vesk.app could not verify Full Disk Access from the standard protected "
                                        u"macOS locations on this Mac yet."_qs,
                                        remediation, std::nullopt}));

    const QString keyrings = home() + u"/.local/share/keyrings"_qs;
    const QString thunderbird = home() + u"/.thunderbird"_qs;
    const QString mozilla = home() + u"/.mozilla"_qs;
    QDir().mkpath(keyrings);
    QDir().mkpath(mozilla);
    // This location is a file rather than a folder, yet the later checks show it is never reached
    // while keyrings answers.
    writeTestFile(thunderbird, "profile");
    probe->touched.clear();
    status = scan();
    EXPECT_EQ(status.state, CapabilityAuthorizationState::granted);
    EXPECT_EQ(status.detail, u"Vesk.app can reach protected macOS file locations through Full Disk Access."_qs);
    EXPECT_FALSE(status.remediation.has_value());
    // Once keyrings reads successfully the scan stops, so the other two locations are never
    // touched.
    EXPECT_EQ(probe->touched, QStringList{keyrings});

    // An EACCES wrapped one level deep counts as blocked. The detail names the location in ~ form,
    // and the scan stops there.
    probe->refusals.emplace(keyrings, PlatformError(u"X"_qs, 1, u"x"_qs, posix(EACCES)));
    probe->touched.clear();
    status = scan();
    EXPECT_EQ(status.detail,
              u"Vesk.app does not have Full Disk Access yet. macOS blocked access to ~/.local/share/keyrings."_qs);
    EXPECT_EQ(status.remediation, remediation);
    EXPECT_EQ(probe->touched, QStringList{keyrings});

    probe->refusals.clear();
    // Errors other than denials move the scan on, so all three locations are touched in order, and
    // the detail names ~/.mozilla, the last one tried.
    probe->refusals.emplace(keyrings, posix(EIO));
    probe->refusals.emplace(thunderbird, posix(EIO));
    probe->refusals.emplace(mozilla, posix(ENOTDIR));
    probe->touched.clear();
    status = scan();
    EXPECT_EQ(status.state, CapabilityAuthorizationState::denied);
    EXPECT_EQ(status.detail, u"Vesk.app could not verify Full Disk Access from ~/.mozilla."_qs);
    EXPECT_EQ(probe->touched, (QStringList{keyrings, thunderbird, mozilla}));
}

} // namespace
