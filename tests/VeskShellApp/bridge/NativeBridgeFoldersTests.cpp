/*
 * Checks how NativeBridgeFolders opens a bridge root and its requests and responses subfolders,
 * keeping each as a number that is -1 while not open. open reports trouble by throwing an Error
 * whose description names the path and the reason; refusal turns that into text, empty on success.
 * Cases plant links, plain files or foreign ownership at each level and check that opening stops
 * there, gives the same refusal again, and creates nothing in a folder a link points to.
 * Successful opens leave all three folders owner-only and keep the folders first opened even after
 * their paths are swapped.
 */
#include "VeskShellApp/bridge/NativeBridgeFolders.h"

#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;

namespace {

// Returns the refusal text, or an empty string when open succeeds, so both outcomes compare with
// one expectation.
QString refusal(NativeBridgeFolders& folders)
{
    try {
        folders.open();
    } catch (const Error& error) {
        return error.description();
    }
    return {};
}

// Lists hidden and system entries too, so anything created through a followed link would show.
QStringList everything(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(NativeBridgeFolders, AFolderThatIsALinkOrNoFolderIsRefusedAndNothingIsMadeThroughIt)
{
    struct Case {
        const char* planted; // below the data folder
        bool asLink;
        const char* why;
        int open; // how many of root, requests, responses are open afterwards
    };
    // The open counts show the order root, requests, responses: a linked root leaves nothing open,
    // a linked requests folder leaves the root open, and a bad responses entry leaves root and
    // requests open.
    const Case cases[] = {
        {"native-app-bridge", true, "it is a link, which is never followed", 0},
        {"native-app-bridge/requests", true, "it is a link, which is never followed", 1},
        {"native-app-bridge/responses", true, "it is a link, which is never followed", 2},
        {"native-app-bridge/responses", false, "it is not a folder", 2},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString data = dir.filePath("data");
        const QString outside = dir.filePath("outside");
        QDir().mkpath(outside);
        const QString planted = data + "/" + c.planted;
        QDir().mkpath(QFileInfo(planted).path());
        // The link points at the outside folder, so any folder or file made through it would
        // appear there.
        if (c.asLink)
            ASSERT_TRUE(QFile::link(outside, planted));
        else
            writeTestFile(planted, "a file");

        NativeBridgeFolders folders(data + "/native-app-bridge");
        // Opening twice checks that state left by the first attempt does not let the second one
        // pass.
        EXPECT_EQ(refusal(folders), "Unable to open the folder " + planted + ": " + c.why) << c.planted;
        EXPECT_EQ(refusal(folders), "Unable to open the folder " + planted + ": " + c.why) << c.planted;
        EXPECT_EQ(int(folders.root() >= 0) + int(folders.requests() >= 0) + int(folders.responses() >= 0), c.open)
            << c.planted;
        EXPECT_TRUE(everything(outside).isEmpty()) << c.planted;
    }
}

// The bridge folder as another account's: ownership a test running as root cannot give.
class ForeignRoot final : public FileAccess {
public:
    // Reports a different owner for the root by matching an opened descriptor's inode and device
    // against a fresh status of the path; every other folder keeps its real status.
    explicit ForeignRoot(QString path) : m_path(std::move(path)) {}
    std::optional<FileStatus> openStatus(int fd) const override
    {
        std::optional<FileStatus> result = FileAccess::openStatus(fd);
        const std::optional<FileStatus> root = status(m_path);
        // Inode alone can repeat across filesystems, so the device must match as well.
        if (result && root && result->inode == root->inode && result->device == root->device)
            result->ownerId = ::geteuid() + 1;
        return result;
    }

private:
    QString m_path;
};

TEST(NativeBridgeFolders, AnotherAccountsFolderIsRefusedAndOursBecomeOwnerOnly)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("native-app-bridge");
    // The root and requests folders exist with the loose modes 0755 and 0777 set below, so the
    // later 0700 check shows open tightens existing folders, not only ones it creates.
    QDir().mkpath(root + "/requests");
    ::chmod(QFile::encodeName(root).constData(), 0755);
    ::chmod(QFile::encodeName(root + "/requests").constData(), 0777);

    NativeBridgeFolders theirs(root, std::make_shared<ForeignRoot>(root));
    EXPECT_EQ(refusal(theirs), "Unable to open the folder " + root + ": it belongs to another account");
    // A refused root leaves root() at -1.
    EXPECT_EQ(theirs.root(), -1);

    NativeBridgeFolders ours(root);
    EXPECT_EQ(refusal(ours), "");
    // responses does not exist beforehand, so its mode shows what open gives new folders.
    for (const QString& path : {root, root + "/requests", root + "/responses"}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << path.toStdString();
    }
}

TEST(NativeBridgeFolders, OpenFoldersStayTheOnesOpenedWhenTheirPathsAreSwapped)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("native-app-bridge");
    NativeBridgeFolders folders(root);
    ASSERT_EQ(refusal(folders), "");
    const int opened = folders.responses();
    // The root is renamed and a link to an empty folder is put at its old path; a second open
    // still succeeds, keeps the same responses descriptor and writes nothing through the link.
    ASSERT_TRUE(QDir().rename(root, dir.filePath("moved")));
    QDir().mkpath(dir.filePath("outside"));
    ASSERT_TRUE(QFile::link(dir.filePath("outside"), root));

    EXPECT_EQ(refusal(folders), "");
    EXPECT_EQ(folders.responses(), opened);
    EXPECT_TRUE(everything(dir.filePath("outside")).isEmpty());
}

} // namespace
