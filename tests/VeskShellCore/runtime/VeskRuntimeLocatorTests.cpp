/*
 * Tests VeskRuntimeLocator. The locator picks a runtime manifest from an explicit environment
 * variable, the bundle's resources, or a .build folder found by walking up from the working
 * folder. It then validates the manifest and its two programs, and refuses a runtime whose files
 * or enclosing folders belong to another user or are writable by a group or others, except in the
 * cases listed. Most tests run over FakeFiles as user 1000, with a private-group test that accepts
 * only group 1000. The on-disk tests use the real file system, the bundle modes script and, when
 * run as root, real accounts.
 */
#include "VeskShellCore/base/VeskShellError.h"
#include "VeskShellCore/runtime/VeskRuntimeLocator.h"
#include "VeskShellCore/system/AccountHome.h"
#include "VeskShellCore/system/ChildProcess.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using Source = VeskRuntimeDescriptor::Source;

namespace {

constexpr uint currentUser = 1000;
constexpr uint otherUser = 1001;
// The current user's private group; every other group has other members.
constexpr uint privateGroup = 1000;
constexpr uint sharedGroup = 100;

// Builds a status owned by the current user with a chosen group, for the cases where group write
// permission matters.
FileStatus ownedWithGroup(uint mode, uint group)
{
    FileStatus status{currentUser, mode};
    status.groupId = group;
    return status;
}

// The temporary folder is the whole file system: nothing outside it exists, so a stray
// manifest elsewhere on the machine cannot change a result. Every file belongs to the
// current user with mode 0755 unless a test says otherwise; the folders above the
// temporary folder belong to root.
class FakeFiles : public FileAccess {
public:
    explicit FakeFiles(QString root) : m_root(std::move(root)) {}

    // A path outside the temporary folder never exists, even if it does on disk. Inside the
    // folder, the real file system decides.
    bool exists(const QString& path) const override { return inside(path) && FileAccess::exists(path); }

    // Real permissions are never read. The order is: an override from statuses wins; then "/" and
    // every ancestor of the root report root-owned 0755, so the trust check above the temporary
    // folder passes. For example, root "/tmp/x" makes "/tmp" match, because "/tmp/x" starts with
    // "/tmp/". Any other existing path is the current user's with mode 0755.
    std::optional<FileStatus> status(const QString& path) const override
    {
        if (const auto it = statuses.find(path); it != statuses.end())
            return *it;
        if (path == u"/" || m_root.startsWith(path + u'/'))
            return FileStatus{0, 0755};
        return exists(path) ? std::optional(FileStatus{currentUser, 0755}) : std::nullopt;
    }

    // Keyed by exact path string, so tests insert cleaned absolute paths that match what the
    // locator asks about.
    QMap<QString, FileStatus> statuses;

private:
    // The trailing slash in the prefix keeps a sibling such as "/tmp/xy" from counting as inside
    // "/tmp/x".
    bool inside(const QString& path) const { return path == m_root || path.startsWith(m_root + u'/'); }

    QString m_root;
};

// The six required keys, with both programs at the only accepted paths. The invalid manifests are
// derived from this text through manifestWith.
const QByteArray validManifest = R"({
    "runtime_version": "1.4.0",
    "daemon_binary": "bin/vesk-daemon",
    "agent_binary": "bin/vesk-agent",
    "default_skill_seed_manifest": "skills/seed.json",
    "connector_catalog": "catalog/connectors.json",
    "platform_tool_catalog": "catalog/tools.json"
})";

class LocatorFixture : public ::testing::Test {
protected:
    // Members are initialised in declaration order: dir, then root, then files. The canonical path
    // is used so that paths the locator resolves to their real form equal the paths the tests
    // build.
    LocatorFixture() : root(QFileInfo(dir.path()).canonicalFilePath()), files(std::make_shared<FakeFiles>(root)) {}

    QString path(const QString& relative) const { return root + u'/' + relative; }

    // Sets execute permission for owner, group and others only when asked, so tests can create a
    // program that is not executable.
    void write(const QString& file, const QByteArray& bytes, bool executable = false) const
    {
        writeTestFile(file, bytes);
        if (executable)
            QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                            | QFileDevice::ExeOther);
    }

    // A runtime tree whose manifest lies at `manifest`, with both programs in place.
    QString runtime(const QString& manifest, const QByteArray& bytes = validManifest) const
    {
        // Both programs go into bin next to the manifest, matching the daemon_binary and
        // agent_binary values of validManifest.
        const QString folder = QFileInfo(manifest).path();
        write(manifest, bytes);
        write(folder + QStringLiteral("/bin/vesk-daemon"), "#!/bin/sh\n", true);
        write(folder + QStringLiteral("/bin/vesk-agent"), "#!/bin/sh\n", true);
        return manifest;
    }

    VeskRuntimeLocator locator(QMap<QString, QString> variables = {}, QString workingFolder = {},
                               QString bundle = {}) const
    {
        // Starts from an empty environment, so the test process's own variables never reach the
        // locator.
        QProcessEnvironment environment;
        for (auto it = variables.begin(); it != variables.end(); ++it)
            environment.insert(it.key(), it.value());
        // Defaults: the working folder is root/work and the bundle is root/build, which holds no
        // runtime, so the bundle candidate misses unless a test passes its own bundle.
        return VeskRuntimeLocator(files, environment,
                                  workingFolder.isEmpty() ? path(QStringLiteral("work")) : workingFolder,
                                  Bundle(bundle.isEmpty() ? path(QStringLiteral("build")) : bundle), currentUser,
                                  [](uint user, uint group) { return user == currentUser && group == privateGroup; });
    }

    QString appBundle() const { return path(QStringLiteral("Vesk.app")); }
    QString bundledManifest() const
    {
        // The bundled candidate path; NotFoundListsEveryPathTriedUpToTheRoot shows the same shape
        // as the first path checked.
        return appBundle() + QStringLiteral("/Contents/Resources/vesk-runtime/manifest.json");
    }

    QTemporaryDir dir;
    QString root;
    std::shared_ptr<FakeFiles> files;
};

// Runs the search and gives back the refusal's description (empty when it succeeded).
template <class Resolve>
QString refusal(Resolve resolve)
{
    // An empty result means resolve returned normally. Only VeskShellError is caught, and
    // UnreadableManifestIsTheFileError checks a thrown FileError separately.
    try {
        resolve();
    } catch (const VeskShellError& error) {
        return error.description();
    }
    return {};
}

struct OrderCase {
    const char* name;
    bool insideApp;
    bool bundledExists;
    const char* manifestVariable; // "<explicit>" names the explicit runtime; nullptr leaves it unset
    const char* overrideValue;    // VESK_SHELL_ALLOW_ENV_OVERRIDE; nullptr leaves it unset
    // Passed to resolve. In the cases, true picks the bundled runtime even over the override, and
    // false picks the environment even inside an app.
    std::optional<bool> preference;
    Source expected;
    friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
};

class CandidateOrder : public LocatorFixture, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(CandidateOrder, UsesTheFirstExistingCandidate)
{
    const OrderCase& c = GetParam();
    // A folder ending in ".app" makes the locator prefer its bundled runtime over the variable
    // unless the override is exactly "1". The bare "Vesk" folder lets the variable win.
    const QString bundle = path(c.insideApp ? QStringLiteral("Vesk.app") : QStringLiteral("Vesk"));
    const QString bundled = bundle + QStringLiteral("/Contents/Resources/vesk-runtime/manifest.json");
    if (c.bundledExists)
        runtime(bundled);
    // The explicit and repo runtimes exist in every case, so the expected source alone shows which
    // candidate won. The repo one at root/.build is reached by walking up from work/deeper.
    const QString explicitManifest = runtime(path(QStringLiteral("env-runtime/manifest.json")));
    const QString repo = runtime(path(QStringLiteral(".build/vesk-runtime/manifest.json")));

    QMap<QString, QString> variables;
    if (c.manifestVariable) {
        const QString value = QString::fromUtf8(c.manifestVariable);
        // The "<explicit>" marker becomes the real manifest path. Any other value is passed as
        // written, including blanks and missing files.
        variables.insert(QStringLiteral("VESK_RUNTIME_MANIFEST"), value == u"<explicit>" ? explicitManifest : value);
    }
    if (c.overrideValue)
        variables.insert(QStringLiteral("VESK_SHELL_ALLOW_ENV_OVERRIDE"), QString::fromUtf8(c.overrideValue));

    const VeskRuntimeDescriptor found
        = locator(variables, path(QStringLiteral("work/deeper")), bundle).resolve(c.preference);
    // Maps each possible winner to the manifest path its descriptor must name.
    const QMap<Source, QString> manifestOf{
        {Source::explicitEnvironment, explicitManifest}, {Source::bundledResource, bundled}, {Source::repoBuild, repo}};
    EXPECT_EQ(found, VeskRuntimeDescriptor::forManifest(c.expected, manifestOf.value(c.expected)));
}

// The last two cases: a whitespace-only variable adds no candidate, and with no bundle the walk
// finds the repo runtime. A nonexistent explicit file is skipped even with the override set.
INSTANTIATE_TEST_SUITE_P(Cases, CandidateOrder,
                         ::testing::Values(OrderCase{"app prefers its own runtime", true, true, "<explicit>", nullptr,
                                                     std::nullopt, Source::bundledResource},
                                           OrderCase{"override lets the environment win", true, true, "<explicit>", "1",
                                                     std::nullopt, Source::explicitEnvironment},
                                           OrderCase{"override must be exactly 1", true, true, "<explicit>", "true",
                                                     std::nullopt, Source::bundledResource},
                                           OrderCase{"override is not trimmed", true, true, "<explicit>", " 1",
                                                     std::nullopt, Source::bundledResource},
                                           OrderCase{"bare build lets the environment win", false, true, "<explicit>",
                                                     nullptr, std::nullopt, Source::explicitEnvironment},
                                           OrderCase{"bare build without variable uses the bundle", false, true,
                                                     nullptr, nullptr, std::nullopt, Source::bundledResource},
                                           OrderCase{"preference false beats the app", true, true, "<explicit>",
                                                     nullptr, false, Source::explicitEnvironment},
                                           OrderCase{"preference true beats the override", false, true, "<explicit>",
                                                     "1", true, Source::bundledResource},
                                           OrderCase{"blank variable is no candidate", false, false, "  \n ", nullptr,
                                                     std::nullopt, Source::repoBuild},
                                           OrderCase{"missing explicit file falls through", true, false,
                                                     "/nowhere/manifest.json", "1", std::nullopt, Source::repoBuild}));

// "sub" is never created, so finding work/rt shows that "sub/.." is folded away in the path text
// before the file is looked up relative to the working folder.
TEST_F(LocatorFixture, RelativeVariableIsTakenAgainstTheWorkingFolder)
{
    const QString manifest = runtime(path(QStringLiteral("work/rt/manifest.json")));
    const auto found
        = locator({{QStringLiteral("VESK_RUNTIME_MANIFEST"), QStringLiteral("sub/../rt/manifest.json")}}).resolve();
    EXPECT_EQ(found, VeskRuntimeDescriptor::forManifest(Source::explicitEnvironment, manifest));
}

TEST_F(LocatorFixture, DescriptorNamesTheProgramsBelowTheManifestFolder)
{
    const QString manifest = runtime(path(QStringLiteral("work/.build/vesk-runtime/manifest.json")));
    // The default working folder is root/work, so the walk meets work/.build before root/.build.
    const VeskRuntimeDescriptor found = locator().resolve();
    const QString folder = path(QStringLiteral("work/.build/vesk-runtime"));
    EXPECT_EQ(found.source, Source::repoBuild);
    EXPECT_EQ(found.sourceLabel(), QStringLiteral("Repo packaged runtime"));
    EXPECT_EQ(found.manifestPath, manifest);
    EXPECT_EQ(found.runtimeRoot, folder);
    EXPECT_EQ(found.daemonPath, folder + QStringLiteral("/bin/vesk-daemon"));
    // Bootstrap and settings commands both run through the daemon program.
    EXPECT_EQ(found.bootstrapCLIPath, found.daemonPath);
    EXPECT_EQ(found.settingsCLIPath, found.daemonPath);
    EXPECT_EQ(found.agentPath, folder + QStringLiteral("/bin/vesk-agent"));
    // The launcher is named but never required.
    EXPECT_EQ(found.launcherPath, folder + QStringLiteral("/bin/vesk-launcher"));
    EXPECT_FALSE(QFileInfo::exists(found.launcherPath));
}

TEST(RuntimeDescriptorSource, RawValuesAndLabels)
{
    // Raw values are matched case-sensitively: "Repo" gives no source.
    EXPECT_EQ(enumFromRawValue<Source>(u"env"), Source::explicitEnvironment);
    EXPECT_EQ(enumFromRawValue<Source>(u"bundle"), Source::bundledResource);
    EXPECT_EQ(enumFromRawValue<Source>(u"repo"), Source::repoBuild);
    EXPECT_EQ(enumFromRawValue<Source>(u"Repo"), std::nullopt);
    EXPECT_EQ(VeskRuntimeDescriptor::forManifest(Source::explicitEnvironment, QStringLiteral("/m")).sourceLabel(),
              QStringLiteral("Explicit runtime manifest"));
    EXPECT_EQ(VeskRuntimeDescriptor::forManifest(Source::bundledResource, QStringLiteral("/m")).sourceLabel(),
              QStringLiteral("Bundled runtime"));
}

TEST_F(LocatorFixture, NotFoundListsEveryPathTriedUpToTheRoot)
{
    const QString described = refusal([&] {
        // A blank variable adds no path, and /projects/app lies outside the fake root, so nothing
        // there exists. The list is the bundle candidate followed by one .build path per level up
        // to "/": here 1 + 3 = 4 paths.
        locator({{QStringLiteral("VESK_RUNTIME_MANIFEST"), QStringLiteral("   ")}}, QStringLiteral("/projects/app"))
            .resolve();
    });
    EXPECT_EQ(described, QStringLiteral("Unable to find a packaged Vesk runtime manifest. Checked: ")
                             + path(QStringLiteral("build"))
                             + QStringLiteral("/Contents/Resources/vesk-runtime/manifest.json, "
                                              "/projects/app/.build/vesk-runtime/manifest.json, "
                                              "/projects/.build/vesk-runtime/manifest.json, "
                                              "/.build/vesk-runtime/manifest.json"));
}

TEST_F(LocatorFixture, WalkStartsFromTheWorkingFolderWithItsHomeExpanded)
{
    try {
        // After "~" expands and "." and "x/.." are folded, the walk starts at home/vesk-nowhere.
        locator({}, QStringLiteral("~/vesk-nowhere/./x/..")).resolve();
        FAIL() << "nothing should be found";
    } catch (const VeskShellError& error) {
        const auto* notFound = error.as<VeskShellError::RuntimeManifestNotFound>();
        ASSERT_NE(notFound, nullptr);
        // Index 0 is the bundle candidate, so index 1 is the first step of the walk.
        EXPECT_EQ(notFound->paths.value(1),
                  accountHomeFolder() + QStringLiteral("/vesk-nowhere/.build/vesk-runtime/manifest.json"));
        EXPECT_EQ(notFound->paths.last(), QStringLiteral("/.build/vesk-runtime/manifest.json"));
    }
}

TEST_F(LocatorFixture, WorkingFolderReachedThroughALinkIsSearchedAlongItsTarget)
{
    const QString manifest = runtime(path(QStringLiteral("real/.build/vesk-runtime/manifest.json")));
    QDir().mkpath(path(QStringLiteral("real/app")));
    // The link lives directly in root, which has no .build, so finding real/.build shows the walk
    // climbs from the link's target real/app, not from the link's own folder.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real/app")), path(QStringLiteral("link"))));

    const auto found = locator({}, path(QStringLiteral("link"))).resolve();
    EXPECT_EQ(found, VeskRuntimeDescriptor::forManifest(Source::repoBuild, manifest));
}

struct ManifestCase {
    const char* name;
    QByteArray manifest;
    const char* reason; // after "Invalid packaged runtime manifest: "; nullptr when the manifest is valid
    friend void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.name; }
};

// QByteArray::replace changes every occurrence. Each text replaced here occurs once in
// validManifest.
QByteArray manifestWith(const char* replaced, const char* replacement)
{
    QByteArray bytes = validManifest;
    return bytes.replace(replaced, replacement);
}

class ManifestValidation : public LocatorFixture, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(ManifestValidation, RefusesWithItsReason)
{
    const ManifestCase& c = GetParam();
    // Placed where the default working folder's walk reaches it first.
    runtime(path(QStringLiteral("work/.build/vesk-runtime/manifest.json")), c.manifest);
    const QString described = refusal([&] { locator().resolve(); });
    EXPECT_EQ(described, c.reason ? QStringLiteral("Invalid packaged runtime manifest: ") + QString::fromUtf8(c.reason)
                                  : QString());
}

// From the cases: an empty version is accepted; extra keys are listed in sorted order and reported
// before a missing key is; program paths must match exactly, so "./bin/vesk-daemon" is refused
// even though it names the same file.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestValidation,
    ::testing::Values(
        ManifestCase{"valid", validManifest, nullptr},
        ManifestCase{"empty version is fine", manifestWith("1.4.0", ""), nullptr},
        ManifestCase{"not JSON", "runtime", "The data is not valid JSON (illegal value at offset 1)."},
        ManifestCase{"array root", "[]", "manifest root must be an object"},
        ManifestCase{"one extra key", manifestWith("{", R"({"notes": "x",)"), "unsupported fields: notes"},
        ManifestCase{"extra keys sorted", manifestWith("{", R"({"zeta": 1, "alpha": 2,)"),
                     "unsupported fields: alpha, zeta"},
        ManifestCase{"extra key reported before a missing one",
                     manifestWith(R"("runtime_version": "1.4.0",)", R"("extra": true,)"), "unsupported fields: extra"},
        ManifestCase{"missing key", manifestWith(R"("runtime_version": "1.4.0",)", ""),
                     "No value for required key 'runtime_version'."},
        ManifestCase{"null value",
                     manifestWith(R"("connector_catalog": "catalog/connectors.json")", R"("connector_catalog": null)"),
                     "Null where a value is required at 'connector_catalog'."},
        ManifestCase{"number value", manifestWith(R"("1.4.0")", "14"), "Expected string at 'runtime_version'."},
        ManifestCase{"daemon spelled another way", manifestWith(R"("bin/vesk-daemon")", R"("./bin/vesk-daemon")"),
                     "daemon_binary must be bin/vesk-daemon"},
        ManifestCase{"wrong agent", manifestWith(R"("bin/vesk-agent")", R"("bin/agent")"),
                     "agent_binary must be bin/vesk-agent"}));

TEST_F(LocatorFixture, ProgramsMustBeExecutableFiles)
{
    const QString manifest = runtime(path(QStringLiteral("work/.build/vesk-runtime/manifest.json")));
    const QString bin = QFileInfo(manifest).path() + QStringLiteral("/bin/");

    QFile::remove(bin + QStringLiteral("vesk-agent"));
    // FakeFiles reports 0755 for this file, yet the refusal still comes, so the check does not
    // rest on the faked mode alone.
    write(bin + QStringLiteral("vesk-agent"), "not a program");
    EXPECT_EQ(refusal([&] { locator().resolve(); }),
              QStringLiteral("Invalid packaged runtime manifest: agent_binary is not executable at ") + bin
                  + QStringLiteral("vesk-agent"));

    QFile::remove(bin + QStringLiteral("vesk-daemon"));
    // A folder in the daemon's place is refused as not executable. The agent is still bad at this
    // point, yet the daemon is named, so the daemon is checked first.
    QDir().mkpath(bin + QStringLiteral("vesk-daemon"));
    EXPECT_EQ(refusal([&] { locator().resolve(); }),
              QStringLiteral("Invalid packaged runtime manifest: daemon_binary is not executable at ") + bin
                  + QStringLiteral("vesk-daemon"));
}

TEST_F(LocatorFixture, FirstExistingCandidateDecidesEvenWhenInvalid)
{
    // The walk meets the invalid work/.build first and refuses there instead of going on to the
    // valid root/.build.
    runtime(path(QStringLiteral("work/.build/vesk-runtime/manifest.json")), manifestWith("{", R"({"notes": "x",)"));
    runtime(path(QStringLiteral(".build/vesk-runtime/manifest.json")));
    EXPECT_EQ(refusal([&] { locator().resolve(); }),
              QStringLiteral("Invalid packaged runtime manifest: unsupported fields: notes"));
}

TEST_F(LocatorFixture, UnreadableManifestIsTheFileError)
{
    // A folder where the manifest should be makes reading fail, which surfaces as FileError rather
    // than a manifest refusal.
    QDir().mkpath(path(QStringLiteral("work/.build/vesk-runtime/manifest.json")));
    EXPECT_THROW(locator().resolve(), FileError);
}

struct TrustCase {
    const char* name;
    const char* relative; // below the runtime folder
    FileStatus status;
    const char* reason; // nullptr when the runtime is accepted
    friend void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }
};

class RuntimeTrust : public LocatorFixture, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(RuntimeTrust, OnlyARuntimeNobodyElseControlsIsUsed)
{
    const TrustCase& c = GetParam();
    // A runtime that a walk up from the working folder finds in a shared parent folder.
    const QString manifest = runtime(path(QStringLiteral(".build/vesk-runtime/manifest.json")));
    // Cleaning turns "." into the runtime root, ".." into the temporary folder and "../.." into
    // its parent, so the key matches the path the locator asks about.
    const QString target = QDir::cleanPath(QFileInfo(manifest).path() + u'/' + QString::fromUtf8(c.relative));
    files->statuses.insert(target, c.status);

    const QString described = refusal([&] { locator({}, path(QStringLiteral("work/project"))).resolve(); });
    EXPECT_EQ(described,
              c.reason ? QStringLiteral("Invalid packaged runtime manifest: ") + QString::fromUtf8(c.reason).arg(target)
                       : QString());
}

// From the cases: files and folders may belong to the current user or root; write access for the
// group passes only for the private group and without write access for others; a sticky 01777
// folder owned by root passes above the runtime but not as the runtime root itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeTrust,
    ::testing::Values(
        TrustCase{"manifest of another user",
                  "manifest.json",
                  {otherUser, 0644},
                  "manifest belongs to another user at %1"},
        TrustCase{"manifest writable by others",
                  "manifest.json",
                  {currentUser, 0646},
                  "manifest is writable by group or others at %1"},
        TrustCase{"manifest writable by group",
                  "manifest.json",
                  ownedWithGroup(0664, sharedGroup),
                  "manifest is writable by group or others at %1"},
        TrustCase{"manifest writable by the owner's private group", "manifest.json",
                  ownedWithGroup(0664, privateGroup), nullptr},
        TrustCase{"manifest writable by the owner's private group and others",
                  "manifest.json",
                  ownedWithGroup(0666, privateGroup),
                  "manifest is writable by group or others at %1"},
        TrustCase{"manifest of root", "manifest.json", {0, 0644}, nullptr},
        TrustCase{"root of another user", ".", {otherUser, 0755}, "runtime root belongs to another user at %1"},
        TrustCase{"shared root folder", ".", {0, 01777}, "runtime root is writable by group or others at %1"},
        TrustCase{"program folder of another user",
                  "bin",
                  {otherUser, 0755},
                  "program folder belongs to another user at %1"},
        TrustCase{"daemon of another user",
                  "bin/vesk-daemon",
                  {otherUser, 0755},
                  "daemon_binary belongs to another user at %1"},
        TrustCase{"daemon writable by group",
                  "bin/vesk-daemon",
                  {currentUser, 0775},
                  "daemon_binary is writable by group or others at %1"},
        TrustCase{"agent of another user",
                  "bin/vesk-agent",
                  {otherUser, 0755},
                  "agent_binary belongs to another user at %1"},
        TrustCase{"agent of root", "bin/vesk-agent", {0, 0755}, nullptr},
        TrustCase{"folder above of another user", "..", {otherUser, 0755}, "folder belongs to another user at %1"},
        TrustCase{"folder above writable by group",
                  "..",
                  ownedWithGroup(0775, sharedGroup),
                  "folder is writable by group or others at %1"},
        TrustCase{"checkout above made under umask 002", "..", ownedWithGroup(0775, privateGroup), nullptr},
        TrustCase{"shared folder above without sticky bit",
                  "../..",
                  {0, 0777},
                  "folder is writable by group or others at %1"},
        TrustCase{"shared folder above with sticky bit", "../..", {0, 01777}, nullptr},
        TrustCase{"folder above of root", "..", {0, 0755}, nullptr}));

// A runtime of ours that a link in a folder of another user leads to.
class LinkedRuntime : public LocatorFixture {
protected:
    // Builds a valid runtime at own/rt, reached through shared/rt in a folder owned by another
    // user.
    LinkedRuntime()
    {
        runtime(path(QStringLiteral("own/rt/manifest.json")));
        QDir().mkpath(path(QStringLiteral("shared")));
        // DescriptorNamesTheRealPaths passes with this owner in place, so a folder that only holds
        // the link is not checked.
        files->statuses.insert(path(QStringLiteral("shared")), {otherUser, 0755});
        relink(path(QStringLiteral("own/rt")));
    }

    QString link() const { return path(QStringLiteral("shared/rt")); }
    // Removes the old link first because QFile::link does not replace an existing file. A failed
    // ASSERT_TRUE only returns from this function.
    void relink(const QString& target) const
    {
        QFile::remove(link());
        ASSERT_TRUE(QFile::link(target, link()));
    }
    VeskRuntimeDescriptor resolveThroughLink() const
    {
        return locator({{QStringLiteral("VESK_RUNTIME_MANIFEST"), link() + QStringLiteral("/manifest.json")}})
            .resolve();
    }
};

TEST_F(LinkedRuntime, DescriptorNamesTheRealPaths)
{
    // The descriptor names own/rt, the link's target, not shared/rt.
    EXPECT_EQ(resolveThroughLink(), VeskRuntimeDescriptor::forManifest(Source::explicitEnvironment,
                                                                       path(QStringLiteral("own/rt/manifest.json"))));
}

TEST_F(LinkedRuntime, RetargetedLinkRunsNothingOfTheOtherUser)
{
    const QString own = path(QStringLiteral("own/rt/bin/vesk-daemon"));
    QFile::remove(own);
    write(own, "#!/bin/sh\necho ours\n", true);
    const QString theirs = path(QStringLiteral("theirs/rt/manifest.json"));
    runtime(theirs);
    write(path(QStringLiteral("theirs/rt/bin/vesk-daemon")), "#!/bin/sh\necho theirs\n", true);

    const VeskRuntimeDescriptor found = resolveThroughLink();
    // Retargets the link only after resolving. The daemon still prints "ours" because the
    // descriptor holds the real path, not a path through the link.
    relink(QFileInfo(theirs).path());
    ChildProcessSpec spec;
    spec.program = found.daemonPath;
    spec.workingFolder = found.runtimeRoot;
    spec.environment = QProcessEnvironment::systemEnvironment();
    const ChildProcessOutcome outcome = runChildProcess(spec);
    EXPECT_EQ(outcome.standardOutput, "ours\n");
}

TEST_F(LinkedRuntime, RealPathBelowAFolderOfAnotherUserIsRefused)
{
    // Once a real ancestor of the runtime belongs to another user, it is refused, naming own.
    files->statuses.insert(path(QStringLiteral("own")), {otherUser, 0755});
    EXPECT_EQ(refusal([&] { resolveThroughLink(); }),
              QStringLiteral("Invalid packaged runtime manifest: folder belongs to another user at ")
                  + path(QStringLiteral("own")));
}

TEST_F(LinkedRuntime, ProgramLinkedIntoAWritableFolderIsRefused)
{
    const QString elsewhere = path(QStringLiteral("drop/vesk-agent"));
    write(elsewhere, "#!/bin/sh\n", true);
    // drop belongs to the current user but is writable by everyone.
    files->statuses.insert(path(QStringLiteral("drop")), {currentUser, 0777});
    const QString agent = path(QStringLiteral("own/rt/bin/vesk-agent"));
    QFile::remove(agent);
    // The agent is a link into drop, and the refusal names drop, so the program's link is followed
    // and its target's folder is checked.
    ASSERT_TRUE(QFile::link(elsewhere, agent));
    EXPECT_EQ(refusal([&] { resolveThroughLink(); }),
              QStringLiteral("Invalid packaged runtime manifest: folder is writable by group or others at ")
                  + path(QStringLiteral("drop")));
}

// The real files of a runtime built from a checkout made under umask 002, where the linker's
// programs and the folders are 0775 and configure_file's manifest 0664, with a group shared
// with others: refused, naming the file, until the step every build of the bundle runs last
// gives them their fixed modes. The bundle this suite was built with has them too.
TEST(RuntimeLocatorOnDisk, FindsARuntimeBuiltUnderUmask002OnceTheBuildSetsItsModes)
{
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/vesk-runtime");
    QFile built(QStringLiteral(VESK_SIMULATED_RUNTIME_MANIFEST));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    writeTestFile(root + QStringLiteral("/manifest.json"), built.readAll());
    writeTestFile(root + QStringLiteral("/bin/vesk-daemon"), "#!/bin/sh\n");
    // A relative link, resolved inside bin, so the agent is the daemon's file.
    ASSERT_TRUE(QFile::link(QStringLiteral("vesk-daemon"), root + QStringLiteral("/bin/vesk-agent")));
    // The modes a umask 002 build leaves: folders and daemon 0775, manifest 0664.
    for (const auto& [relative, mode] : {std::pair{"", 0775}, {"/bin", 0775}, {"/bin/vesk-daemon", 0775},
                                         {"/manifest.json", 0664}})
        ASSERT_EQ(::chmod(QFile::encodeName(root + QString::fromUtf8(relative)).constData(), mode_t(mode)), 0);

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("VESK_RUNTIME_MANIFEST"), root + QStringLiteral("/manifest.json"));
    // Real file access, this process's user, and a group test that accepts no group, so every
    // group-writable entry counts against the runtime.
    const VeskRuntimeLocator locator(std::make_shared<FileAccess>(), environment, dir.path(), Bundle(dir.path()),
                                     ::geteuid(), [](uint, uint) { return false; });
    // The runtime root is reported although the bin folder, daemon and manifest are group-writable
    // too, so it is checked before them.
    EXPECT_EQ(refusal([&] { locator.resolve(false); }),
              QStringLiteral("Invalid packaged runtime manifest: runtime root is writable by group or others at ")
                  + root);

    QProcess modes;
    modes.start(QStringLiteral("bash"), {QStringLiteral(VESK_TEST_DATA_DIR "/../../scripts/set-bundle-modes.sh"), root});
    // 30 seconds.
    ASSERT_TRUE(modes.waitForFinished(30'000));
    ASSERT_EQ(modes.exitCode(), 0) << modes.readAllStandardError().toStdString();
    // After the script, the same locator accepts the runtime.
    EXPECT_EQ(refusal([&] { locator.resolve(false); }), QString());

    for (const QString& bundle :
         {QStringLiteral(VESK_BINARY_DIR "/Vesk.app"), QFileInfo(built.fileName()).path()}) {
        QDirIterator walk(bundle, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                          QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QFileInfo entry(walk.nextFileInfo());
            // linkStatus describes a link itself rather than its target, so links are skipped
            // instead of checked twice.
            const std::optional<FileStatus> status = FileAccess().linkStatus(entry.filePath());
            ASSERT_TRUE(status.has_value());
            if (status->type == S_IFLNK)
                continue;
            // A folder, or a file with any execute bit, must be 0755; every other file must be
            // 0644.
            const bool program = status->type == S_IFDIR || (status->mode & 0111) != 0;
            EXPECT_EQ(status->mode, program ? 0755u : 0644u) << entry.filePath().toStdString();
        }
    }
}

} // namespace

namespace {

// Accounts and groups of the machine's own database, made for one test with names nobody else
// uses and removed with it, whatever the test's end.
class MachineAccounts {
public:
    MachineAccounts() = default;
    // Copying is deleted because the destructor removes what this object made; two copies would
    // each remove the same names.
    MachineAccounts(const MachineAccounts&) = delete;
    MachineAccounts& operator=(const MachineAccounts&) = delete;
    // Accounts first: a group that is still an account's primary group cannot be removed.
    ~MachineAccounts()
    {
        // Two passes, accounts first and then groups, each newest first.
        for (const bool accounts : {true, false}) {
            for (auto it = m_made.crbegin(); it != m_made.crend(); ++it) {
                if (it->first == accounts)
                    run({accounts ? QStringLiteral("userdel") : QStringLiteral("groupdel"), it->second});
            }
        }
    }

    // A new account with `options` (useradd's); its name.
    QString addUser(const QStringList& options)
    {
        const QString name = freshName();
        // -M creates no home folder. The name is recorded for removal only when useradd succeeded,
        // but it is returned either way.
        if (run(QStringList{QStringLiteral("useradd"), QStringLiteral("-M")} + options + QStringList{name}))
            m_made.append({true, name});
        return name;
    }
    QString addGroup(const QStringList& options)
    {
        const QString name = freshName();
        if (run(QStringList{QStringLiteral("groupadd")} + options + QStringList{name}))
            m_made.append({false, name});
        return name;
    }

    static bool run(const QStringList& command)
    {
        QProcess process;
        process.start(command.first(), command.mid(1));
        const bool done = process.waitForFinished(30'000) && process.exitStatus() == QProcess::NormalExit
                          && process.exitCode() == 0;
        // Nonfatal, so a failed command is reported with its error output while the test goes on
        // and cleanup still runs.
        EXPECT_TRUE(done) << command.join(u' ').toStdString() << ": "
                          << process.readAllStandardError().toStdString();
        return done;
    }

private:
    static QString freshName()
    {
        // Id128 gives 32 hex digits without braces or dashes. Keeping 12 gives names such as "vsk"
        // followed by 12 hex digits.
        return QStringLiteral("vsk") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    }

    // Each entry pairs "is an account" with the name, in the order made.
    QList<QPair<bool, QString>> m_made;
};

} // namespace

// A runtime built under umask 002 by an account with its own private group, on the real account
// database: the group-writable runtime is the owner's alone only while nobody else is in that
// group, by primary group or through another group entry of the same id.
TEST(RuntimeLocatorOnDisk, TrustsAGroupWritableRuntimeOnlyWhileItsGroupHoldsTheOwnerAlone)
{
    // Without root the accounts cannot be made, so the test is skipped rather than failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "making accounts needs root, as CI runs the tests";
    QFile built(QStringLiteral(VESK_SIMULATED_RUNTIME_MANIFEST));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    const QByteArray manifest = built.readAll();
    const struct {
        const char* name;
        // Lets others into the owner's group, named as given.
        std::function<void(MachineAccounts&, const QString& group)> share;
        bool trusted;
    } cases[] = {
        {"the owner alone", [](MachineAccounts&, const QString&) {}, true},
        {"another account's primary group",
         [](MachineAccounts& accounts, const QString& group) { accounts.addUser({"-N", "-g", group}); }, false},
        {"a second group of that id with a member",
         [](MachineAccounts& accounts, const QString& group) {
             // -o allows a second group with the owner's group id. useradd -U gave that group the
             // owner's name, so it is looked up by that name.
             const QString twin = accounts.addGroup({"-o", "-g", QString::number(::getgrnam(qPrintable(group))->gr_gid)});
             const QString member = accounts.addUser({"-U"});
             MachineAccounts::run({"gpasswd", "-a", member, twin});
         },
         false},
        {"a second group of that id without members",
         [](MachineAccounts& accounts, const QString& group) {
             // The twin group has no members, yet the case is untrusted: another group entry with
             // that id is enough.
             accounts.addGroup({"-o", "-g", QString::number(::getgrnam(qPrintable(group))->gr_gid)});
         },
         false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Made per case, so each case's accounts are removed before the next case starts.
        MachineAccounts accounts;
        const QString owner = accounts.addUser({"-U"});
        const passwd* account = ::getpwnam(qPrintable(owner));
        ASSERT_NE(account, nullptr);
        // getpwnam returns shared storage, so the ids are copied out at once.
        const uid_t uid = account->pw_uid;
        const gid_t gid = account->pw_gid;
        entry.share(accounts, owner);

        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/vesk-runtime");
        writeTestFile(root + QStringLiteral("/manifest.json"), manifest);
        writeTestFile(root + QStringLiteral("/bin/vesk-daemon"), "#!/bin/sh\n");
        ASSERT_TRUE(QFile::link(QStringLiteral("vesk-daemon"), root + QStringLiteral("/bin/vesk-agent")));
        for (const auto& [relative, mode] : {std::pair{"", 0775}, {"/bin", 0775}, {"/bin/vesk-daemon", 0775},
                                             {"/manifest.json", 0664}}) {
            const QByteArray path = QFile::encodeName(root + QString::fromUtf8(relative));
            // The runtime belongs to the new owner and its group, as a build by that account would
            // leave it.
            ASSERT_EQ(::chown(path.constData(), uid, gid), 0);
            ASSERT_EQ(::chmod(path.constData(), mode_t(mode)), 0);
        }

        // The locator below gets no group test, and its verdict is expected to agree with
        // isPrivateGroupOf.
        EXPECT_EQ(isPrivateGroupOf(uid, gid), entry.trusted);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("VESK_RUNTIME_MANIFEST"), root + QStringLiteral("/manifest.json"));
        const VeskRuntimeLocator locator(std::make_shared<FileAccess>(), environment, dir.path(), Bundle(dir.path()),
                                         uid);
        EXPECT_EQ(refusal([&] { locator.resolve(false); }),
                  entry.trusted
                      ? QString()
                      : QStringLiteral("Invalid packaged runtime manifest: runtime root is writable by group or "
                                       "others at ")
                            + root);
    }
}
