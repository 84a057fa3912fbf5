/*
 * Exercises the iCloud operations against a temporary home folder, a scratch local folder and a
 * generated Info.plist, building a fresh operations object for each call. A counting file system
 * wraps the real one so tests can count the entries a listing pulls, refuse to open folders, or
 * make a finished copy report failure. A background swapper keeps exchanging a folder with a link
 * that points outside, to check that path resolution never escapes the root during a race. Every
 * refusal is checked by domain, code and exact sentence through one helper.
 */
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/VeskICloudOperations.h"
#include "tests/support/TestFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>

using namespace vesk;

namespace {

// Every refusal checked in this file is expected in this error domain.
const QString domain = QStringLiteral("VeskICloudOperations");
// One sentence covers every traversal refusal: ".." segments, embedded NUL characters and links
// that point outside the root.
const QString traversalSentence = QStringLiteral("iCloud paths cannot traverse outside the selected iCloud root.");

// The real file system, counting what a listing hands out; a copy can be made to fail and a
// folder to refuse opening.
class CountingFiles final : public DriveFileSystem {
public:
    // Refusing returns EACCES before touching the disk, and the listing test expects that number
    // to come back as the error code. Otherwise each entry the base hands out is counted before it
    // is passed on. So visited shows how far the base walked, not how many entries the caller
    // kept.
    int readDirectory(const QString& path, const std::function<bool(const DirectoryEntry&)>& visit) const override
    {
        if (refuseOpening)
            return EACCES;
        return DriveFileSystem::readDirectory(path, [&](const DirectoryEntry& entry) {
            ++visited;
            return visit(entry);
        });
    }
    // The copy runs in full and only then throws. The destination therefore holds a complete copy
    // when the error arrives, and the export test checks that the operation still discards it and
    // keeps the old destination.
    void copyItem(const QString& source, const QString& destination) const override
    {
        DriveFileSystem::copyItem(source, destination);
        if (failCopies)
            throw PlatformError::posix(ENOSPC, u"No space left on device"_qs);
    }

    bool refuseOpening = false;
    bool failCopies = false;
    // This is mutable because readDirectory is const. It accumulates on the one shared instance,
    // so a test reads it right after a single listing.
    mutable int visited = 0;
};

// Exchanges two entries in one step, again and again, until it goes: each name always stands
// for one of the two, a folder or a link to outside.
class Swapper {
public:
    // The thread starts in the initializer list, and m_thread is declared after the names and
    // m_done, so those are ready before the lambda runs. RENAME_EXCHANGE swaps both names in one
    // step, so at any instant each path exists as one of the two. A failed swap is ignored and
    // simply retried.
    Swapper(const QString& first, const QString& second)
        : m_first(QFile::encodeName(first)), m_second(QFile::encodeName(second)), m_thread([this] {
              while (!m_done)
                  ::renameat2(AT_FDCWD, m_first.constData(), AT_FDCWD, m_second.constData(), RENAME_EXCHANGE);
          })
    {}
    // Setting the flag and then joining stops the loop before the names are destroyed. Tests reset
    // the optional before they inspect the outside folder, so its layout no longer moves.
    ~Swapper()
    {
        m_done = true;
        m_thread.join();
    }

private:
    const QByteArray m_first;
    const QByteArray m_second;
    std::atomic<bool> m_done = false;
    std::thread m_thread;
};

// The call must throw a PlatformError. A normal return records a failure that names the expected
// sentence, and other exception types are not caught here. A code mismatch prints the actual
// description to help diagnosis.
template <class Call>
void expectError(Call call, const QString& errorDomain, qint64 code, const QString& description)
{
    try {
        call();
        ADD_FAILURE() << "no error; expected " << description.toStdString();
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), errorDomain);
        EXPECT_EQ(error.code(), code) << error.description().toStdString();
        EXPECT_EQ(error.description(), description);
    }
}

// A marker comes back when opening fails, so a missing file never compares equal to expected empty
// content.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class ICloudOperationsTest : public ::testing::Test {
protected:
    // The drive folder must exist for the readiness checks to pass. The default plist names both
    // the container and the CloudDocuments service, matching the entitlements faked in
    // operations().
    void SetUp() override
    {
        QDir().mkpath(drive());
        setInfo("<key>VeskICloudContainerIdentifier</key><string>iCloud.test.vesk</string>"
                "<key>VeskICloudServices</key><array><string>CloudDocuments</string></array>");
    }

    QString home() const { return dir.filePath(u"home"_qs); }
    // The drive sits at its usual place under a fake home inside the temporary folder, so nothing
    // outside the test folder is touched.
    QString drive() const { return home() + u"/Library/Mobile Documents/com~apple~CloudDocs"_qs; }
    QString local(const QString& relative) const { return dir.filePath(u"local/"_qs + relative); }

    // The keys are spliced raw into the dict. bundle is rebuilt afterwards so that later
    // operations read the new plist.
    void setInfo(const QByteArray& keys)
    {
        writeTestFile(dir.filePath(u"Vesk.app/Contents/Info.plist"_qs),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + keys
                          + "</dict></plist>\n");
        bundle = Bundle(dir.filePath(u"Vesk.app"_qs));
    }

    // Every object shares the counting file system and reads bundle only when called. The
    // entitlement lambda ignores its bundle and returns the same map, so readiness differences
    // come only from the plist. The fixed US English locale keeps the sentences stable, and the
    // local root is the scratch "local" folder.
    VeskICloudOperations operations() const
    {
        const QVariantMap entitlements{
            {u"com.apple.developer.icloud-container-identifiers"_qs, QVariantList{u"iCloud.test.vesk"_qs}},
            {u"com.apple.developer.icloud-services"_qs, QVariantList{u"CloudDocuments"_qs}}};
        auto support = std::make_shared<VeskICloudCapabilitySupport>(
            std::make_shared<UbiquityProvider>(home()), [entitlements](const Bundle&) { return entitlements; });
        return VeskICloudOperations(
            support, files, [] { return QLocale(QLocale::English, QLocale::UnitedStates); },
            [this] { return local(QString()); });
    }

    QTemporaryDir dir;
    // This placeholder path is replaced by SetUp's setInfo before any test runs.
    Bundle bundle{QStringLiteral("/nowhere")};
    std::shared_ptr<CountingFiles> files = std::make_shared<CountingFiles>();
    static constexpr CapabilityICloudScope drives = CapabilityICloudScope::drive;
};

// An empty plist is refused as "not configured" even for an absolute path that would otherwise be
// refused as not relative. So readiness is checked before any path. A missing drive folder gives
// 403, and a build enabled by the flag alone is refused for appDocuments.
TEST_F(ICloudOperationsTest, ReadinessComesFirst)
{
    setInfo("");
    const QString notConfigured = u"This Vesk build is not configured for iCloud Drive access."_qs;
    expectError([&] { operations().rootResponse(drives, bundle); }, domain, 400, notConfigured);
    expectError([&] { operations().readText(u"/etc/passwd"_qs, drives, bundle); }, domain, 400, notConfigured);

    setInfo("<key>VeskICloudContainerIdentifier</key><string>iCloud.test.vesk</string>");
    QDir(drive()).removeRecursively();
    expectError([&] { operations().list(u"/abs"_qs, drives, bundle); }, domain, 403,
                u"Sign in to iCloud Drive on this Mac to use iCloud with Vesk. Open System Settings, sign in to "
                u"iCloud, and turn on iCloud Drive."_qs);

    // A build enabled by the flag alone has no container for its own documents.
    QDir().mkpath(drive());
    setInfo("<key>VeskICloudEnabled</key><true/>");
    expectError([&] { operations().rootResponse(CapabilityICloudScope::appDocuments, bundle); }, domain, 400,
                notConfigured);
}

// In drive scope the root, container and documents paths are all the drive folder. For
// appDocuments the identifier's dots become tildes in the folder name: iCloud.test.vesk gives
// iCloud~test~vesk. Its Documents subfolder is created on demand.
TEST_F(ICloudOperationsTest, RootsOfBothScopes)
{
    const CapabilityICloudRootResponse driveRoot = operations().rootResponse(drives, bundle);
    EXPECT_EQ(driveRoot.rootPath, drive());
    EXPECT_EQ(driveRoot.containerPath, drive());
    EXPECT_EQ(driveRoot.documentsPath, drive());
    EXPECT_EQ(driveRoot.containerIdentifier, u"com.apple.CloudDocs"_qs);
    EXPECT_EQ(driveRoot.detail, u"Vesk.app is using the user's iCloud Drive root."_qs);
    EXPECT_EQ(driveRoot.brokerPath, u"Vesk.app"_qs);

    const CapabilityICloudRootResponse documents
        = operations().rootResponse(CapabilityICloudScope::appDocuments, bundle);
    const QString container = home() + u"/Library/Mobile Documents/iCloud~test~vesk"_qs;
    EXPECT_EQ(documents.containerPath, container);
    EXPECT_EQ(documents.rootPath, container + u"/Documents"_qs);
    EXPECT_EQ(documents.documentsPath, container + u"/Documents"_qs);
    EXPECT_EQ(documents.containerIdentifier, u"iCloud.test.vesk"_qs);
    EXPECT_EQ(documents.detail, u"Vesk.app is using its iCloud Drive documents container."_qs);
    EXPECT_TRUE(QFileInfo(container + u"/Documents"_qs).isDir());
}

// Empty, blank and dot-only inputs give nullopt, which stands for the root. Segments are trimmed
// and empty or "." segments are dropped, so " a // b /./ c " becomes "a/b/c". Names that only
// resemble ".." are kept. A leading slash is refused as not relative, and ".." or any NUL, even
// padded or trailing, is refused as traversal.
TEST_F(ICloudOperationsTest, NormalisesRelativePaths)
{
    const struct {
        std::optional<QString> path;
        std::optional<QString> normalized;
    } accepted[]{
        {std::nullopt, std::nullopt},   {u""_qs, std::nullopt},         {u" \n "_qs, std::nullopt},
        {u"."_qs, std::nullopt},        {u" ./ . //"_qs, std::nullopt}, {u" a // b /./ c "_qs, u"a/b/c"_qs},
        {u"a/.../b"_qs, u"a/.../b"_qs}, {u"..x/x.."_qs, u"..x/x.."_qs},
    };
    for (const auto& c : accepted)
        EXPECT_EQ(VeskICloudOperations::normalizeRelativePath(c.path), c.normalized);
    expectError([] { VeskICloudOperations::normalizeRelativePath(u"/a"_qs); }, domain, 400,
                u"iCloud paths must be relative to the selected iCloud root."_qs);
    for (const QString& path : {u"a/../b"_qs, u" .. "_qs, u"a/ .. /b"_qs, QString::fromUtf8("..\0", 3),
                                QString::fromUtf8("a/..\0/b", 7), QString::fromUtf8("a\0b", 3)})
        expectError([&] { VeskICloudOperations::normalizeRelativePath(path); }, domain, 400, traversalSentence);
}

// out and secret point outside, dangling points to an outside path that does not exist yet, and
// alias points to an inside folder. Each of the six operations must refuse every one of these
// paths.
TEST_F(ICloudOperationsTest, EveryPathStaysInsideTheRoot)
{
    writeTestFile(local(u"secret.txt"_qs), "secret");
    QDir().mkpath(local(u"outside"_qs));
    ASSERT_TRUE(QFile::link(local(u"outside"_qs), drive() + u"/out"_qs));
    ASSERT_TRUE(QFile::link(local(u"secret.txt"_qs), drive() + u"/secret"_qs));
    ASSERT_TRUE(QFile::link(local(u"missing/new.txt"_qs), drive() + u"/dangling"_qs));
    QDir().mkpath(drive() + u"/inner"_qs);
    ASSERT_TRUE(QFile::link(drive() + u"/inner"_qs, drive() + u"/alias"_qs));
    const VeskICloudOperations ops = operations();
    const QString nul = QString::fromUtf8("a\0", 2);
    for (const QString& path : {u"out"_qs, u"out/x.txt"_qs, u"secret"_qs, u"dangling"_qs, nul}) {
        SCOPED_TRACE(path.toStdString());
        // Each refusal must be a 400 in this domain carrying the traversal sentence.
        const auto refused = [&](auto call) { expectError(call, domain, 400, traversalSentence); };
        refused([&] { ops.list(path, drives, bundle); });
        refused([&] { ops.stat(path, drives, bundle); });
        refused([&] { ops.readText(path, drives, bundle); });
        refused([&] { ops.writeText(path, u"x"_qs, true, drives, bundle); });
        refused([&] { ops.makeDirectory(path, drives, bundle); });
        refused([&] { ops.exportItem(path, local(u"copy"_qs), drives, bundle); });
    }
    // These checks show that no write, folder creation or export went through a link: the secret
    // file is unchanged, and neither missing nor outside/x.txt was created.
    EXPECT_EQ(readFile(local(u"secret.txt"_qs)), QByteArray("secret"));
    EXPECT_FALSE(QFileInfo::exists(local(u"missing"_qs)));
    EXPECT_FALSE(QFileInfo::exists(local(u"outside/x.txt"_qs)));
    // A link that stays inside is fine.
    EXPECT_TRUE(ops.stat(u"alias"_qs, drives, bundle).isDirectory);
}

// Inside a/ sits note.txt with "inside", while the outside folder holds a note.txt with "secret"
// and a file found only there. After any swap, a lookup that follows the link would read or list
// those outside files.
TEST_F(ICloudOperationsTest, AFolderSwappedForALinkToOutsideMeanwhileNeverLeadsThere)
{
    writeTestFile(drive() + u"/a/note.txt"_qs, "inside");
    writeTestFile(local(u"outside/note.txt"_qs), "secret");
    writeTestFile(local(u"outside/only-outside.txt"_qs), "secret");
    ASSERT_TRUE(QFile::link(local(u"outside"_qs), drive() + u"/swap"_qs));
    std::optional<Swapper> swapper(std::in_place, drive() + u"/a"_qs, drive() + u"/swap"_qs);
    const VeskICloudOperations ops = operations();
    // Any Error is tolerated, because only results that do come back are checked.
    const auto attempt = [](auto call) {
        try {
            call();
        } catch (const Error&) {
            // Refused as a traversal, or the folder was away at that moment: both are fine.
        }
    };
    // In each of the 1500 rounds every operation runs once against a path through a, while the
    // swapper keeps exchanging it.
    for (int round = 0; round < 1500; ++round) {
        attempt([&] { EXPECT_NE(ops.readText(u"a/note.txt"_qs, drives, bundle).text, u"secret"_qs); });
        attempt([&] { EXPECT_FALSE(ops.stat(u"a/only-outside.txt"_qs, drives, bundle).exists); });
        attempt([&] {
            for (const CapabilityICloudEntry& entry : ops.list(u"a"_qs, drives, bundle).entries)
                EXPECT_NE(entry.name, u"only-outside.txt"_qs);
        });
        attempt([&] { ops.writeText(u"a/new.txt"_qs, u"x"_qs, true, drives, bundle); });
        attempt([&] { ops.makeDirectory(u"a/made/deeper"_qs, drives, bundle); });
        attempt([&] {
            ops.exportItem(u"a/note.txt"_qs, local(u"copy.txt"_qs), drives, bundle);
            EXPECT_NE(readFile(local(u"copy.txt"_qs)), QByteArray("secret"));
        });
    }
    // The swapper is stopped so the outside folder holds still. It must still hold only its two
    // files, with note.txt unchanged, proving no write or folder creation landed there.
    swapper.reset();
    EXPECT_EQ(QDir(local(u"outside"_qs)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({u"note.txt"_qs, u"only-outside.txt"_qs}));
    EXPECT_EQ(readFile(local(u"outside/note.txt"_qs)), QByteArray("secret"));
}

// The export of a folder copies what lies below it through the same descriptors: a folder
// inside, swapped for a link to outside while the copy runs, is copied as that link.
TEST_F(ICloudOperationsTest, AFolderInsideAnExportSwappedForALinkToOutsideNeverLeadsThere)
{
    // Twenty-one files make copying sub take more steps, which leaves more room for a swap during
    // the copy.
    writeTestFile(drive() + u"/d/sub/note.txt"_qs, "inside");
    for (int i = 0; i < 20; ++i)
        writeTestFile(drive() + u"/d/sub/file%1.txt"_qs.arg(i), "inside");
    writeTestFile(local(u"outside/only-outside.txt"_qs), "secret");
    ASSERT_TRUE(QFile::link(local(u"outside"_qs), drive() + u"/d/swap"_qs));
    std::optional<Swapper> swapper(std::in_place, drive() + u"/d/sub"_qs, drive() + u"/d/swap"_qs);
    const VeskICloudOperations ops = operations();
    int exported = 0;
    int outsideCopied = 0;
    for (int round = 0; round < 400; ++round) {
        try {
            ops.exportItem(u"d"_qs, local(u"export"_qs), drives, bundle);
        } catch (const Error&) {
            // A copy may fail while the folder moves; it must never reach outside.
            continue;
        }
        ++exported;
        // After a swap the copied folder may appear under either name. A copied link is fine, but
        // a real folder holding only-outside.txt means the copy followed the link.
        for (const QString& name : {u"sub"_qs, u"swap"_qs}) {
            const QString copied = local(u"export/"_qs + name);
            if (!QFileInfo(copied).isSymLink() && QFileInfo::exists(copied + u"/only-outside.txt"_qs))
                ++outsideCopied;
        }
    }
    swapper.reset();
    // At least one export must succeed, or the zero count below would prove nothing.
    EXPECT_GT(exported, 0);
    EXPECT_EQ(outsideCopied, 0);
}

// The 250 files exceed the 200-entry cap. visited being at most 202 shows the walk stops once the
// cap is reached instead of reading the rest.
TEST_F(ICloudOperationsTest, ListsUpToTheLimitSorted)
{
    for (int i = 0; i < 250; ++i)
        writeTestFile(drive() + QStringLiteral("/many/f%1").arg(i), "");
    const CapabilityICloudListResponse many = operations().list(u"many"_qs, drives, bundle);
    EXPECT_EQ(many.entries.size(), 200);
    EXPECT_LE(files->visited, 202); // "." and ".." may come first; nothing after the 200th
    EXPECT_EQ(many.detail, u"Listed up to 200 items from iCloud contents."_qs);

    QDir().mkpath(drive() + u"/docs/b"_qs);
    QDir().mkpath(drive() + u"/docs/.hidden-folder"_qs);
    for (const QString& name : {u"Banana"_qs, u"apple"_qs, u"A"_qs, u".hidden"_qs})
        writeTestFile(drive() + u"/docs/"_qs + name, "");
    ASSERT_TRUE(QFile::link(drive() + u"/docs/b"_qs, drive() + u"/docs/link"_qs));
    // Folders come first, then names in case-insensitive order. The hidden entries are left out.
    // The link to a folder is listed as a non-directory, and listings carry neither sizes nor
    // times.
    const CapabilityICloudListResponse docs = operations().list(u" docs/ "_qs, drives, bundle);
    QStringList names;
    for (const CapabilityICloudEntry& entry : docs.entries) {
        names.append(entry.name + (entry.isDirectory ? u"/"_qs : QString()));
        EXPECT_EQ(entry.relativePath, u"docs/"_qs + entry.name);
        EXPECT_FALSE(entry.sizeBytes || entry.modifiedAtMs);
    }
    EXPECT_EQ(names, QStringList({u"b/"_qs, u"A"_qs, u"apple"_qs, u"Banana"_qs, u"link"_qs}));
    EXPECT_EQ(docs.baseRelativePath, u"docs"_qs);

    // A root listing has no base path, so each entry's relative path is just its name.
    const CapabilityICloudListResponse root = operations().list(std::nullopt, drives, bundle);
    EXPECT_FALSE(root.baseRelativePath.has_value());
    EXPECT_EQ(root.entries.first().relativePath, root.entries.first().name);

    // Listing a file and listing a missing path give different 404 sentences. The refused open
    // passes EACCES through as the error code.
    expectError([&] { operations().list(u"docs/A"_qs, drives, bundle); }, domain, 404,
                u"The requested iCloud directory does not exist."_qs);
    expectError([&] { operations().list(u"nothing"_qs, drives, bundle); }, domain, 404,
                u"The requested iCloud path does not exist."_qs);
    files->refuseOpening = true;
    expectError([&] { operations().list(u"docs"_qs, drives, bundle); }, domain, EACCES,
                u"Unable to open the requested iCloud directory."_qs);
}

// With no type from the directory (0), the path itself is examined. The folder link reports false,
// so that check does not follow links.
TEST_F(ICloudOperationsTest, FolderEntriesOfUnknownTypeAreLookedAt)
{
    QDir().mkpath(drive() + u"/folder"_qs);
    writeTestFile(drive() + u"/file"_qs, "");
    ASSERT_TRUE(QFile::link(drive() + u"/folder"_qs, drive() + u"/link"_qs));
    EXPECT_TRUE(DriveFileSystem::isDirectoryEntry(0 /* DT_UNKNOWN */, drive() + u"/folder"_qs));
    EXPECT_FALSE(DriveFileSystem::isDirectoryEntry(0, drive() + u"/file"_qs));
    EXPECT_FALSE(DriveFileSystem::isDirectoryEntry(0, drive() + u"/link"_qs));
}

// stat on a missing path reports exists as false instead of throwing.
TEST_F(ICloudOperationsTest, StatReadWriteAndMakeDirectory)
{
    const VeskICloudOperations ops = operations();
    const CapabilityICloudStatResponse missing = ops.stat(u"nope"_qs, drives, bundle);
    EXPECT_FALSE(missing.exists || missing.isDirectory || missing.sizeBytes || missing.modifiedAtMs);
    EXPECT_EQ(missing.detail, u"The requested iCloud path does not exist yet."_qs);

    // A blank path normalises to the root, so the write would overwrite a directory.
    expectError([&] { ops.writeText(u" "_qs, u"x"_qs, true, drives, bundle); }, domain, 400,
                u"Cannot overwrite an iCloud directory with text content."_qs);
    const CapabilityICloudWriteTextResponse written
        = ops.writeText(u" a // b/ note.txt "_qs, u"Grüße"_qs, false, drives, bundle);
    EXPECT_EQ(written.relativePath, u"a/b/note.txt"_qs);
    EXPECT_EQ(written.path, drive() + u"/a/b/note.txt"_qs);
    // Sizes are in UTF-8 bytes: G, r and e take one byte each, while ü and ß take two each, which
    // gives 7.
    EXPECT_EQ(written.sizeBytes, 7);
    expectError([&] { ops.writeText(u"a/b/note.txt"_qs, u"x"_qs, false, drives, bundle); }, domain, 409,
                u"The requested iCloud file already exists."_qs);
    // Writing to the same file succeeds once overwrite is true.
    ops.writeText(u"a/b/note.txt"_qs, u"new"_qs, true, drives, bundle);

    const CapabilityICloudReadTextResponse read = ops.readText(u"a/ b//note.txt"_qs, drives, bundle);
    EXPECT_EQ(read.text, u"new"_qs);
    EXPECT_EQ(read.sizeBytes, 3);
    EXPECT_EQ(read.relativePath, u"a/b/note.txt"_qs);
    EXPECT_EQ(read.detail, u"Read text from iCloud."_qs);

    const CapabilityICloudStatResponse file = ops.stat(u"a/b/note.txt"_qs, drives, bundle);
    EXPECT_TRUE(file.exists);
    EXPECT_FALSE(file.isDirectory);
    EXPECT_EQ(file.sizeBytes, 3);
    EXPECT_TRUE(file.modifiedAtMs.has_value());
    EXPECT_EQ(file.detail, u"Resolved iCloud path."_qs);
    EXPECT_TRUE(ops.stat(std::nullopt, drives, bundle).isDirectory);

    const QString notAFile = u"The requested iCloud file does not exist or is a directory."_qs;
    // "." is the root folder and the fifo is not a regular file, so both count as "not a file". A
    // missing path has its own sentence.
    expectError([&] { ops.readText(u"."_qs, drives, bundle); }, domain, 404, notAFile);
    expectError([&] { ops.readText(u"none"_qs, drives, bundle); }, domain, 404,
                u"The requested iCloud path does not exist."_qs);
    ASSERT_EQ(::mkfifo(QFile::encodeName(drive() + u"/pipe"_qs).constData(), 0600), 0);
    expectError([&] { ops.readText(u"pipe"_qs, drives, bundle); }, domain, 404, notAFile);
    writeTestFile(drive() + u"/latin1.txt"_qs, "caf\xe9");
    // Bytes that are not valid UTF-8 are reported with a Cocoa error domain rather than this
    // operation's domain.
    expectError([&] { ops.readText(u"latin1.txt"_qs, drives, bundle); }, u"NSCocoaErrorDomain"_qs, 261,
                u"The file “latin1.txt” couldn’t be opened using text encoding Unicode (UTF-8)."_qs);

    // Creating a folder that already exists succeeds again. The relative path is echoed back
    // exactly as given, and a path that names a file throws.
    EXPECT_EQ(ops.makeDirectory(u"x/y"_qs, drives, bundle).path, drive() + u"/x/y"_qs);
    EXPECT_EQ(ops.makeDirectory(u"x/y"_qs, drives, bundle).detail, u"Created iCloud directory."_qs);
    EXPECT_EQ(ops.makeDirectory(u" . "_qs, drives, bundle).relativePath, u" . "_qs);
    EXPECT_THROW(ops.makeDirectory(u"a/b/note.txt"_qs, drives, bundle), Error);
}

// Milliseconds are truncated toward zero. {-2, 500000} is -1999.5 ms and gives -1999. {-1,
// 999999999} is -0.000001 ms and gives 0. {1, 1999999} is 1001.999999 ms and gives 1001.
TEST_F(ICloudOperationsTest, ModificationTimesTruncateTowardZero)
{
    const struct {
        timespec time;
        qint64 milliseconds;
    } cases[]{
        {{0, 0}, 0},           {{1, 999999}, 1000},    {{1, 1999999}, 1001}, {{-1, 0}, -1000},
        {{-2, 500000}, -1999}, {{-2, 1500000}, -1998}, {{-1, 999999999}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VeskICloudOperations::millisecondsSinceEpoch(c.time), c.milliseconds) << c.time.tv_sec;
}

// The album holds two visible files, a subfolder, a link and two hidden entries, and the
// destination already holds a stale file.
TEST_F(ICloudOperationsTest, ExportsReplaceTheDestinationOnlyWithACompleteCopy)
{
    writeTestFile(drive() + u"/album/one.jpg"_qs, "1");
    writeTestFile(drive() + u"/album/sub/two.jpg"_qs, "2");
    writeTestFile(drive() + u"/album/.hidden"_qs, "h");
    writeTestFile(drive() + u"/album/.cache/three"_qs, "3");
    ASSERT_TRUE(QFile::link(u"one.jpg"_qs, drive() + u"/album/shortcut"_qs));
    writeTestFile(drive() + u"/doc.txt"_qs, "document");
    writeTestFile(local(u"export/old/stale.txt"_qs), "stale");

    const VeskICloudOperations ops = operations();
    // The relative destination resolves against the local root. Hidden entries are skipped and the
    // link is copied as a link, giving 4 items. The stale contents are replaced, and no temporary
    // sibling is left in export.
    const CapabilityICloudExportResponse folder = ops.exportItem(u"album"_qs, u"export/old"_qs, drives, bundle);
    EXPECT_EQ(folder.exportedPath, local(u"export/old"_qs));
    EXPECT_EQ(folder.sourcePath, drive() + u"/album"_qs);
    EXPECT_TRUE(folder.isDirectory);
    EXPECT_EQ(folder.itemCount, 4); // one.jpg, sub, sub/two.jpg, shortcut
    EXPECT_FALSE(folder.sizeBytes.has_value());
    EXPECT_EQ(folder.detail, u"Exported iCloud directory to a local path."_qs);
    EXPECT_FALSE(QFileInfo::exists(local(u"export/old/stale.txt"_qs)));
    EXPECT_TRUE(QFileInfo(local(u"export/old/shortcut"_qs)).isSymLink());
    EXPECT_EQ(QDir(local(u"export"_qs)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"old"_qs});

    // Missing parent folders of a file destination are created.
    const CapabilityICloudExportResponse file
        = ops.exportItem(u"doc.txt"_qs, local(u"new/dir/doc.txt"_qs), drives, bundle);
    EXPECT_EQ(file.sizeBytes, 8);
    EXPECT_FALSE(file.itemCount.has_value());
    EXPECT_EQ(file.detail, u"Exported iCloud file to a local path."_qs);
    EXPECT_EQ(readFile(local(u"new/dir/doc.txt"_qs)), QByteArray("document"));

    // A copy that fails leaves the old destination and no half copy.
    files->failCopies = true;
    // The copy finished before the simulated failure, yet the old file survives and no partial
    // sibling remains.
    EXPECT_THROW(ops.exportItem(u"album"_qs, local(u"new/dir/doc.txt"_qs), drives, bundle), PlatformError);
    EXPECT_EQ(readFile(local(u"new/dir/doc.txt"_qs)), QByteArray("document"));
    EXPECT_EQ(QDir(local(u"new/dir"_qs)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"doc.txt"_qs});
    files->failCopies = false;

    const QString refusal = u"The export destination cannot be the iCloud item, lie inside it or contain it."_qs;
    // A destination is refused when it equals the item, lies inside it, or contains it, as the
    // drive and home/Library do. The ".." form is resolved before this comparison.
    for (const QString& destination : {drive() + u"/album"_qs, drive() + u"/album/sub"_qs, drive(),
                                       home() + u"/Library"_qs, drive() + u"/album/../album/"_qs})
        expectError([&] { ops.exportItem(u"album"_qs, destination, drives, bundle); }, domain, 400, refusal);
    // A destination reached through a local link into the album is refused as well, so the
    // destination's real location is compared. The album content stays intact.
    ASSERT_TRUE(QFile::link(drive() + u"/album"_qs, local(u"via-link"_qs)));
    expectError([&] { ops.exportItem(u"album"_qs, local(u"via-link/inner"_qs), drives, bundle); }, domain, 400,
                refusal);
    EXPECT_EQ(readFile(drive() + u"/album/sub/two.jpg"_qs), QByteArray("2"));

    const QString invalid = u"The export destination is not a valid local path."_qs;
    // Empty, blank and NUL-bearing destinations are refused before any copying, and a missing
    // source gives 404.
    for (const QString& destination : {u""_qs, u"  "_qs, QString::fromUtf8("x\0y", 3)})
        expectError([&] { ops.exportItem(u"doc.txt"_qs, destination, drives, bundle); }, domain, 400, invalid);
    expectError([&] { ops.exportItem(u"gone"_qs, local(u"x"_qs), drives, bundle); }, domain, 404,
                u"The requested iCloud path does not exist."_qs);
}

} // namespace
