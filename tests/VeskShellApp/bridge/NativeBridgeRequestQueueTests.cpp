/*
 * Tests the queue that serves JSON request files from a requests folder and writes one answer per
 * request into a responses folder. A fixture builds NativeBridgeFolders over a temporary root and
 * a ScriptedFiles layer, and each test drops files, runs one or more passes with echo as the
 * handler, and then inspects three things: the answers, what is left in requests, and the log
 * lines the queue hands back. ScriptedFiles sits under the queue so a test can make files look
 * owned by another account, make removal fail, or run a hook between the folder check and the
 * response write. The FakeClock is never advanced here, so logged durations are 0.
 */
#include "VeskShellApp/bridge/NativeBridgeRequestQueue.h"
#include "VeskShellCore/base/PlatformError.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace vesk;
using vesk::testing::awaitResult;

namespace {

// The real file system, but with chosen answers about ownership and removal, and a moment
// just before a response is written.
class ScriptedFiles final : public FileAccess {
public:
    // Reports an open descriptor's status with two scripted twists: the foreignFolder looks owned
    // by another account, and the first check of the responses folder fires the write hook.
    std::optional<FileStatus> openStatus(int fd) const override
    {
        std::optional<FileStatus> result = FileAccess::openStatus(fd);
        const std::optional<FileStatus> foreign = foreignFolder.isEmpty() ? std::nullopt : status(foreignFolder);
        // Matching on device and inode, not on path, catches the folder however it was opened;
        // euid + 1 is simply an owner that differs from the running account.
        if (result && foreign && foreign->device == result->device && foreign->inode == result->inode)
            result->ownerId = ::geteuid() + 1;
        // The exchange clears the hook before calling it, so it fires on the first matching check
        // only and later checks see no hook.
        if (result && beforeResponseWrite && responsesInode == result->inode)
            std::exchange(beforeResponseWrite, nullptr)();
        return result;
    }
    // Gives the same owner swap to entries looked up by name without following links, keyed on the
    // entry's name bytes.
    std::optional<FileStatus> linkStatusAt(int folder, const QByteArray& name) const override
    {
        std::optional<FileStatus> status = FileAccess::linkStatusAt(folder, name);
        if (status && foreignNames.contains(name))
            status->ownerId = ::geteuid() + 1;
        return status;
    }
    // Removing a stuck name fails with EPERM as a PlatformError and the file stays; every other
    // name is removed for real.
    void removeAt(int folder, const QByteArray& name) const override
    {
        if (stuckNames.contains(name))
            throw PlatformError::posix(EPERM, "Operation not permitted");
        FileAccess::removeAt(folder, name);
    }

    // Entry names that are reported as owned by another account.
    QList<QByteArray> foreignNames;
    QList<QByteArray> stuckNames;
    // Path of a folder whose open descriptor is reported as foreign; empty turns the check off.
    QString foreignFolder;
    // Runs once, as the responses folder (this inode) is checked before a write.
    quint64 responsesInode = 0;
    // Mutable because openStatus is const and still clears it after the one call.
    mutable std::function<void()> beforeResponseWrite;
};

// Each test gets a fresh temporary root, readied by folders.open() in the constructor, so the
// responses folder already exists when a test begins, as the swap test relies on.
class NativeBridgeRequestQueueTest : public ::testing::Test {
protected:
    NativeBridgeRequestQueueTest() { folders.open(); }

    QString requests() const { return root.path() + "/requests"; }
    QString responses() const { return root.path() + "/responses"; }

    // Builds a queue that appends each log line to lines; a test may hand in its own encoder to
    // break envelope encoding.
    NativeBridgeRequestQueue makeQueue(NativeBridgeRequestQueue::EnvelopeEncoder encoder = nullptr)
    {
        return NativeBridgeRequestQueue(
            folders, [this](const QString& line) { lines.append(line); }, clock, files, encoder);
    }

    // Writes a request file; writeTestFile makes missing parent folders. If asked, it sets the
    // modification time from milliseconds since the epoch in UTC, which the stuck-file test
    // compares.
    QString drop(const QString& name, const QByteArray& json, std::optional<qint64> modifiedAtMs = std::nullopt)
    {
        const QString path = writeTestFile(requests() + "/" + name, json);
        if (modifiedAtMs) {
            QFile file(path);
            file.open(QIODevice::ReadWrite);
            file.setFileTime(QDateTime::fromMSecsSinceEpoch(*modifiedAtMs, QTimeZone::utc()),
                             QFileDevice::FileModificationTime);
        }
        return path;
    }

    // Reads an answer as a JSON object, from responses unless another folder is named; a missing
    // file gives an empty object, which tests use to check that no answer was written.
    QJsonObject response(const QString& name, const QString& folder = {}) const
    {
        QFile file((folder.isEmpty() ? responses() : folder) + "/" + name);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Answers every request with its own action, or fails the ones named "fail".
    static QCoro::Task<QByteArray> echo(NativeBridgeRequest request)
    {
        // The description becomes the answer's error text, which tests compare word for word.
        if (request.action == "fail")
            throw PlatformError("VeskShellApp", 64, "Missing todo id.");
        co_return nativebridge::successResponse(QJsonObject{{"action", request.action}});
    }

    // Drives one pass to completion with echo as the handler.
    void runPass(NativeBridgeRequestQueue& queue) { awaitResult(queue.runPass(&echo)); }

    QTemporaryDir root;
    std::shared_ptr<vesk::testing::FakeClock> clock = std::make_shared<vesk::testing::FakeClock>();
    std::shared_ptr<ScriptedFiles> files = std::make_shared<ScriptedFiles>();
    NativeBridgeFolders folders{root.path(), files};
    QStringList lines;
};

// Joins names with spaces so that a whole order compares as one string.
QString names(const QList<QByteArray>& ordered)
{
    return QString::fromUtf8(ordered.join(' '));
}

TEST_F(NativeBridgeRequestQueueTest, OrdersByPriorityThenCreationThenModificationThenName)
{
    NativeBridgeRequestQueue queue = makeQueue();
    using Entry = NativeBridgeRequestQueue::Entry;
    // The file gives the queue its priority and creation time, while the modification time comes
    // from the Entry itself and not from the file.
    const auto entry = [this](const char* name, const QByteArray& json, std::optional<qint64> modifiedAtMs) {
        drop(name, json);
        return Entry{name, modifiedAtMs};
    };
    const QList<Entry> entries{
        entry("a.json", R"({"id":"1","action":"mail_list_messages","createdAtMs":1})", 500),
        entry("b.json", R"({"id":"2","action":"x","requestSource":"health"})", 900),
        entry("c.json", R"({"id":"3","action":"x"})", 300),
        entry("d.json", R"({"id":"4","action":"x"})", 200),
        entry("e.json", R"({"id":"5","action":"x","createdAtMs":250})", 100),
        entry("F.json", R"({"id":"6","action":"x"})", 300),
        entry("g.json", R"({"id":"7","action":"status","requestPriority":-5})", 999),
        entry("h.json", "not json", 10),
        entry("i.json", R"({"id":"9","action":"x"})", std::nullopt),
        entry("x.JSON", R"({"id":"10","action":"status"})", 1),
        entry("noext", R"({"id":"11","action":"status"})", 1),
    };
    // Only lowercase .json names are ordered, so x.JSON and noext drop out. g's requestPriority -5
    // beats b's health source at 0, and a's mail action puts it last at 80. The rest sit at the
    // default 20, h included though it is not JSON. Within 20 the key is createdAtMs, or the
    // modification time when that is missing: i has neither and comes first, then h at 10, d at
    // 200, e at 250 (its createdAtMs, not its 100), and F and c at 300. That tie falls to the
    // name, and F sorts before c by byte value.
    EXPECT_EQ(names(queue.requestURLsForProcessing(entries)).toStdString(),
              "g.json b.json i.json h.json d.json e.json F.json c.json a.json");
}

// The first rule that matches action and requestSource decides, case-sensitively. Status and the
// health source give 0, and health also beats a mail_ action. The background source gives 80,
// ahead of request_capability's 10. A mail_ action gives 80, and anything else, including no
// action and no source, gives 20. So status from background stays at 0, but request_capability
// from background drops to 80.
TEST(NativeBridgeRequestPriority, FollowsTheFirstMatchingRule)
{
    const auto priority = NativeBridgeRequestQueue::defaultRequestPriority;
    const std::optional<QString> none;
    EXPECT_EQ(priority(QString("status"), QString("background")), 0);
    EXPECT_EQ(priority(QString("request_capability"), QString("background")), 80);
    EXPECT_EQ(priority(QString("mail_x"), QString("health")), 0);
    EXPECT_EQ(priority(none, none), 20);
    EXPECT_EQ(priority(QString("request_capability"), none), 10);
    EXPECT_EQ(priority(QString("mail_list_messages"), QString("other")), 80);
    EXPECT_EQ(priority(QString("Mail_x"), none), 20);
    EXPECT_EQ(priority(QString("Status"), none), 20);
}

TEST_F(NativeBridgeRequestQueueTest, AnswersRemovesAndLogsEachRequest)
{
    drop("ok.json", R"({"id":"1","action":"status"})");
    drop("bad.json", "{nope");
    drop("fails.json", R"({"id":"3","action":"fail"})");
    drop("x.JSON", R"({"id":"4","action":"status"})");
    drop(".hidden.json", R"({"id":"5","action":"status"})");
    NativeBridgeRequestQueue queue = makeQueue();
    runPass(queue);

    EXPECT_EQ(response("ok.json").value("payload").toObject().value("action"), "status");
    EXPECT_EQ(response("ok.json").value("ok"), true);
    EXPECT_EQ(response("bad.json").value("ok"), false);
    EXPECT_FALSE(response("bad.json").value("error").toString().isEmpty());
    EXPECT_EQ(response("fails.json").value("error"), "Missing todo id.");
    EXPECT_TRUE(response("x.JSON").isEmpty());
    EXPECT_TRUE(response(".hidden.json").isEmpty());
    // Every request that was taken is removed, whether its answer is a success or an error; only
    // the two names the queue never takes stay.
    EXPECT_EQ(QDir(requests()).entryList(QDir::Files | QDir::Hidden), (QStringList{".hidden.json", "x.JSON"}));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(responses() + "/ok.json").constData(), &info), 0);
    // Responses are written owner-only, with mode 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // There are five lines: a start and a result for each decoded request, but only a failure line
    // for bad.json, which never decodes and so has no start and action=unknown.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines.contains("processRequest start ok.json action=status"));
    EXPECT_TRUE(lines.contains("processRequest ok ok.json action=status durationMs=0"));
    EXPECT_TRUE(lines.contains("processRequest start fails.json action=fail"));
    EXPECT_TRUE(lines.contains("processRequest failed for fails.json action=fail durationMs=0: Missing todo id."));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith("processRequest failed for bad.json action=unknown durationMs=0: ");
    }));
}

TEST_F(NativeBridgeRequestQueueTest, AnswersAVanishedRequestAndLogsAMissingResponsesFolder)
{
    NativeBridgeRequestQueue queue = makeQueue();
    // A request that is gone by the time it is processed still gets an error answer under its
    // name.
    awaitResult(queue.processRequest("gone.json", &echo));
    EXPECT_EQ(response("gone.json").value("ok"), false);

    // With responses removed the write fails, yet the request is still removed and the failure
    // comes as the third line, after the two processRequest lines.
    QDir(responses()).removeRecursively();
    const QString path = drop("lost.json", R"({"id":"1","action":"status"})");
    lines.clear();
    runPass(queue);
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(2).startsWith("response write failed for lost.json: ")) << lines.at(2).toStdString();
}

TEST_F(NativeBridgeRequestQueueTest, WritesTheFallbackWhenTheErrorEnvelopeCannotBeEncoded)
{
    // [] is valid JSON but not an object, so decoding fails and an error envelope is needed; the
    // encoder's empty bytes force the fixed fallback text.
    drop("bad.json", "[]");
    NativeBridgeRequestQueue queue = makeQueue([](const QJsonObject&) -> QByteArray { return {}; });
    runPass(queue);
    QFile file(responses() + "/bad.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), R"({"ok":false,"error":"Unknown native bridge error."})");
}

TEST_F(NativeBridgeRequestQueueTest, AnswersAnUnremovableRequestOnceWhileItStaysUnchanged)
{
    files->stuckNames = {"stuck.json"};
    const QString path = drop("stuck.json", R"({"id":"1","action":"status"})", 1000);
    NativeBridgeRequestQueue queue = makeQueue();
    // Three passes over a file that cannot be removed: it is answered on the first and skipped on
    // the next two, with one start line and one skip notice.
    runPass(queue);
    runPass(queue);
    runPass(queue);
    EXPECT_EQ(lines.count("processRequest start stuck.json action=status"), 1);
    EXPECT_EQ(lines.count("request stuck.json could not be removed; it is skipped while it stays unchanged"), 1);

    // Rewritten, it is a new request.
    drop("stuck.json", R"({"id":"2","action":"fail"})", 2000);
    // The new modification time (2000 against 1000) and new content make it a request again, and
    // it is answered once more though it still cannot be removed.
    runPass(queue);
    EXPECT_EQ(lines.count("processRequest start stuck.json action=fail"), 1);
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(NativeBridgeRequestQueueTest, TakesOnlyOurOwnRegularFilesFromAFolderOnlyWeCanWrite)
{
    // theirs.json reads as another account's file and folder.json is a directory, so the pass
    // takes neither and logs nothing.
    files->foreignNames = {"theirs.json"};
    const QString theirs = drop("theirs.json", R"({"id":"1","action":"status"})");
    QDir().mkpath(requests() + "/folder.json");
    NativeBridgeRequestQueue queue = makeQueue();
    runPass(queue);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(QFile::exists(theirs));
    EXPECT_TRUE(QFileInfo(requests() + "/folder.json").isDir());

    const QString ours = drop("ours.json", R"({"id":"3","action":"status"})");
    ::chmod(QFile::encodeName(requests()).constData(), 0770);
    // A group-writable requests folder (0770) makes the whole pass skip: the notice is logged once
    // over two passes and ours.json stays.
    runPass(queue);
    runPass(queue);
    EXPECT_TRUE(QFile::exists(ours));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.at(0).startsWith("requests folder skipped: "));

    ::chmod(QFile::encodeName(requests()).constData(), 0700);
    // The mode is back to 0700, but the opened folder now reports a foreign owner, so ours.json
    // still stays.
    files->foreignFolder = requests();
    runPass(queue);
    EXPECT_TRUE(QFile::exists(ours));

    files->foreignFolder.clear();
    // With nothing scripted, the same file is taken and removed.
    runPass(queue);
    EXPECT_FALSE(QFile::exists(ours));
}

TEST_F(NativeBridgeRequestQueueTest, AResponseReplacesALinkAndNeverLeavesTheResponsesFolder)
{
    const QString outside = writeTestFile(root.path() + "/outside/target.json", "keep");
    // A link planted at the response's name points outside the responses folder.
    QFile::link(outside, responses() + "/planted.json");
    drop("planted.json", R"({"id":"1","action":"status"})");
    NativeBridgeRequestQueue queue = makeQueue();
    runPass(queue);
    // The answer replaces the link itself, and the file the link pointed at keeps its bytes.
    EXPECT_FALSE(QFileInfo(responses() + "/planted.json").isSymLink());
    EXPECT_EQ(response("planted.json").value("payload").toObject().value("action"), "status");
    QFile target(outside);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), "keep");

    // A "responses" replaced by a link to another folder after it was opened gets nothing:
    // the writes go to the folder that was opened, which is gone.
    QDir(responses()).removeRecursively();
    QDir().mkpath(root.path() + "/outside/folder");
    QFile::link(root.path() + "/outside/folder", responses());
    lines.clear();
    const QString first = drop("first.json", R"({"id":"2","action":"status"})");
    drop("second.json", R"({"id":"3","action":"status"})");
    runPass(queue);
    EXPECT_TRUE(QDir(root.path() + "/outside/folder").isEmpty());
    // Each of the two requests logs its own write failure, and nothing lands in the folder the
    // link leads to.
    EXPECT_EQ(lines.filter("response write failed for ").size(), 2) << lines.join('\n').toStdString();
    // As when the folder is missing: logged, and the request goes all the same.
    EXPECT_FALSE(QFile::exists(first));
}

TEST_F(NativeBridgeRequestQueueTest, AResponsesFolderSwappedAtTheMomentOfTheWriteGetsNothingOutside)
{
    const QString outside = root.path() + "/outside";
    QDir().mkpath(outside);
    // Inode of the responses folder as it stands now, the one the queue will open, so the hook
    // fires on the check made before the first write.
    files->responsesInode = FileAccess().linkStatus(responses())->inode;
    files->beforeResponseWrite = [&] {
        // Another process swaps the folder for a link while the answer is on its way.
        std::thread swapper([&] {
            ::rename(QFile::encodeName(responses()).constData(), QFile::encodeName(root.path() + "/moved").constData());
            ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(responses()).constData());
        });
        // Joined before the hook returns, so the swap is complete when the queue goes on to write.
        swapper.join();
    };
    drop("swapped.json", R"({"id":"1","action":"status"})");
    NativeBridgeRequestQueue queue = makeQueue();
    runPass(queue);

    // Confirms that the swap took place; the answer is then found in the moved folder, the one the
    // queue had opened.
    ASSERT_TRUE(QFileInfo(responses()).isSymLink());
    EXPECT_TRUE(QDir(outside).isEmpty()) << QDir(outside).entryList(QDir::AllEntries | QDir::Hidden).join(' ').toStdString();
    EXPECT_EQ(response("swapped.json", root.path() + "/moved").value("ok"), true);
}

TEST_F(NativeBridgeRequestQueueTest, AFifoADeviceOrALinkIsAnsweredOnceWithWhyAndRemovedItselfOnly)
{
    const QString outside = writeTestFile(root.path() + "/elsewhere/request.json", R"({"id":"9","action":"status"})");
    // A FIFO and three links sit in requests under .json names; the links lead to a device, an
    // outside file and a missing path.
    ASSERT_EQ(::mkfifo(QFile::encodeName(requests() + "/fifo.json").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", requests() + "/zero.json"));
    ASSERT_TRUE(QFile::link(outside, requests() + "/outside.json"));
    ASSERT_TRUE(QFile::link(requests() + "/missing", requests() + "/dangling.json"));
    struct Case {
        const char* name;
        const char* why;
    };
    QList<Case> cases{
        {"fifo.json", "it is a FIFO, not a regular file"},
        {"zero.json", "it is a link, which is never followed"},
        {"outside.json", "it is a link, which is never followed"},
        {"dangling.json", "it is a link, which is never followed"},
    };
    // Only an account that may make devices can plant one.
    if (::mknod(QFile::encodeName(requests() + "/null.json").constData(), S_IFCHR | 0600, ::makedev(1, 3)) == 0)
        cases.append(Case{"null.json", "it is a device, not a regular file"});
    NativeBridgeRequestQueue queue = makeQueue();
    // A second pass is run so that a second answer or log line would show up.
    runPass(queue);
    runPass(queue);

    for (const Case& c : cases) {
        const QString path = requests() + "/" + c.name;
        const QString why = "Unable to read " + path + ": " + c.why;
        EXPECT_EQ(response(c.name).value("ok"), false) << c.name;
        EXPECT_EQ(response(c.name).value("error"), why) << c.name;
        // Wrapping the name in spaces matches only the log lines for that name, and exactly one is
        // expected for each.
        EXPECT_EQ(lines.filter(QString(" ") + c.name + " ").size(), 1) << c.name;
        EXPECT_TRUE(lines.contains("processRequest failed for " + QString(c.name) + " action=unknown durationMs=0: " + why))
            << lines.join('\n').toStdString();
        // Each entry itself is removed, as checked without following links, while the link targets
        // stay.
        EXPECT_FALSE(FileAccess().linkStatus(path)) << c.name;
    }
    EXPECT_EQ(lines.size(), cases.size());
    QFile target(outside);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    // The outside request that a link pointed at is untouched and unanswered, and /dev/zero is
    // still there.
    EXPECT_EQ(target.readAll(), R"({"id":"9","action":"status"})");
    EXPECT_TRUE(QFileInfo("/dev/zero").exists());
}

TEST_F(NativeBridgeRequestQueueTest, ARequestPastTheSizeBoundIsAnsweredWithAnErrorAndRemoved)
{
    // Valid JSON, so only the bound can refuse it.
    QByteArray big = R"({"id":"1","action":"status","notes":")";
    // 16 MiB of filler plus the JSON around it goes just past the 16777216-byte bound.
    big += QByteArray(16 * 1024 * 1024, 'x');
    big += R"("})";
    const QString path = drop("big.json", big);
    NativeBridgeRequestQueue queue = makeQueue();
    runPass(queue);
    EXPECT_FALSE(QFile::exists(path));
    const QJsonObject answer = response("big.json");
    EXPECT_EQ(answer.value("ok"), false);
    EXPECT_TRUE(answer.value("error").toString().endsWith("it is larger than 16777216 bytes")) << answer.value("error").toString().toStdString();
    // There is one line only: the request never decodes, so no start is logged and the action is
    // unknown.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.at(0).startsWith("processRequest failed for big.json action=unknown durationMs="))
        << lines.at(0).toStdString();
}

} // namespace
