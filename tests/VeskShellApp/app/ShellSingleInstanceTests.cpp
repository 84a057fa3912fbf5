/*
 * Tests ShellSingleInstance, which makes the first launch the primary serving instance.sock in a
 * folder and has later launches hand their URLs to it. Each instance gets injected Access (its own
 * uid, a peer-uid lookup, a folder check), a log sink and an acknowledgement timeout. settle()
 * blocks while handing off, so whileServing runs a second launch on its own thread while this
 * thread's events let the primary answer. Logs come from several threads and are guarded by a
 * mutex. The tests cover order and log redaction, long socket paths, late, foreign and malformed
 * hand-offs, stale sockets, races, unsafe folders, the size cap and the message codec.
 */
#include "VeskShellApp/app/ShellSingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Outcome = ShellSingleInstance::Outcome;

// Reported as a peer's uid when a test wants the other side to look like another user's.
constexpr uid_t foreignUid = 4242;

// A second launch blocks while it hands off, so it runs on a thread of its own while this
// thread's event loop lets the serving instance answer.
template <class T>
T whileServing(std::function<T()> work)
{
    // std::launch::async forces a new thread, so the work never runs on this one.
    std::future<T> result = std::async(std::launch::async, [work = std::move(work)] {
        // Sockets want an event dispatcher in their thread, which a loop object provides.
        QEventLoop dispatcher;
        return work();
    });
    // Pumps this thread's events in 10 ms slices until the work finishes or ten seconds pass.
    const QDeadlineTimer deadline(10s);
    while (result.wait_for(0s) != std::future_status::ready && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Returns the work's value, or rethrows what it threw.
    return result.get();
}

class ShellSingleInstanceTest : public ::testing::Test {
protected:
    // Keeps the system's own uid and peer lookup, but reports foreignUid while the flag is set and
    // passes any folder, so the temporary directory is accepted. Server and sender use the same
    // Access: on the primary the flag makes senders look foreign, while on a launch it makes the
    // server look foreign.
    ShellSingleInstance::Access access(std::atomic<bool>* foreignPeers = nullptr) const
    {
        ShellSingleInstance::Access base = ShellSingleInstance::systemAccess();
        return ShellSingleInstance::Access{
            base.ownUid,
            [base, foreignPeers](qintptr descriptor) -> std::optional<uid_t> {
                if (foreignPeers && foreignPeers->load())
                    return foreignUid;
                return base.peerUid(descriptor);
            },
            [](const QString&) { return true; },
        };
    }

    std::unique_ptr<ShellSingleInstance> instance(ShellSingleInstance::Access with,
                                                  std::chrono::milliseconds ackTimeout = 2s)
    {
        return std::make_unique<ShellSingleInstance>(
            folder(), std::move(with),
            [this](const QString& line) {
                const std::lock_guard guard(logMutex);
                // Locked because launches on other threads log too.
                logLines.append(line);
            },
            ackTimeout);
    }

    Outcome launch(const QStringList& urls, std::atomic<bool>* foreignPeers = nullptr)
    {
        // The temporary instance is destroyed when the statement ends, so a launch that becomes
        // primary stops serving at once.
        return whileServing<Outcome>(
            [this, urls, foreignPeers] { return instance(access(foreignPeers))->settle(urls); });
    }

    // Writes raw bytes as a misbehaving peer would; true when the server answered at all.
    bool sendRaw(const QByteArray& bytes)
    {
        return whileServing<bool>([this, bytes] {
            QLocalSocket socket;
            socket.connectToServer(folder() + QStringLiteral("/instance.sock"));
            if (!socket.waitForConnected(2000))
                return false;
            socket.write(bytes);
            socket.waitForBytesWritten(2000);
            // True only when the server wrote something back within two seconds; a closed
            // connection counts as no answer.
            return socket.waitForReadyRead(2000) && socket.bytesAvailable() > 0;
        });
    }

    QString folder() const { return folderPath; }

    QStringList logs()
    {
        const std::lock_guard guard(logMutex);
        return logLines;
    }

    QTemporaryDir root;
    // Declared after root, so root exists when its path is read.
    QString folderPath = root.path() + QStringLiteral("/vesk");
    std::mutex logMutex;
    QStringList logLines;
};

TEST_F(ShellSingleInstanceTest, handsTheUrlsInOrderAndLogsOnlyCountsAndSchemes)
{
    auto primary = instance(access());
    ASSERT_EQ(primary->settle({}), Outcome::Primary);
    QList<QStringList> received;
    QObject::connect(primary.get(), &ShellSingleInstance::urlsReceived,
                     [&](const QStringList& urls) { received.append(urls); });

    const QStringList urls{QStringLiteral("vesk://auth/callback?grant=secret-grant"),
                           QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy"),
                           QStringLiteral("vesk://open")};
    EXPECT_EQ(launch(urls), Outcome::HandedOff);
    // A launch with no URLs still hands off, delivering an empty list that is logged as a reopen
    // request.
    EXPECT_EQ(launch({}), Outcome::HandedOff);

    EXPECT_EQ(received, (QList<QStringList>{urls, QStringList{}}));
    const QString allLogs = logs().join(u'\n');
    // Three URLs but two distinct schemes, each named once; paths and queries never reach the log.
    EXPECT_TRUE(allLogs.contains(QStringLiteral("3 URL(s) (schemes: vesk, x-apple.systempreferences)")));
    EXPECT_TRUE(allLogs.contains(QStringLiteral("a reopen request")));
    EXPECT_FALSE(allLogs.contains(QStringLiteral("secret-grant")));
    EXPECT_FALSE(allLogs.contains(QStringLiteral("callback")));
    EXPECT_FALSE(allLogs.contains(QStringLiteral("Privacy")));
}

// A runtime folder of 89 characters makes the socket's path longer than the 108 bytes a
// socket address holds; the second launch must still find the first.
TEST_F(ShellSingleInstanceTest, aFolderPathLongerThanASocketAddressStillServesOneCopy)
{
    // Root plus 120 characters; the assertion below checks that the socket path really exceeds
    // sun_path, so the test proves what it claims.
    const QString runtime = root.path() + u'/' + QString(120, u'r');
    ASSERT_TRUE(QDir().mkpath(runtime));
    folderPath = runtime + QStringLiteral("/vesk");
    ASSERT_GT(QFile::encodeName(folderPath + QStringLiteral("/instance.sock")).size(),
              qsizetype(sizeof(sockaddr_un::sun_path)));

    auto primary = instance(access());
    ASSERT_EQ(primary->settle({}), Outcome::Primary);
    QList<QStringList> received;
    QObject::connect(primary.get(), &ShellSingleInstance::urlsReceived,
                     [&](const QStringList& urls) { received.append(urls); });
    EXPECT_EQ(launch({QStringLiteral("vesk://open")}), Outcome::HandedOff);
    EXPECT_EQ(received, QList<QStringList>{QStringList{QStringLiteral("vesk://open")}});
    // The socket file is found at its full long path.
    EXPECT_TRUE(QFileInfo(folderPath + QStringLiteral("/instance.sock")).exists());

    // Gone with its instance, so that the next launch serves afresh instead of handing off
    // to nobody.
    primary.reset();
    EXPECT_FALSE(QFileInfo(folderPath + QStringLiteral("/instance.sock")).exists());
    EXPECT_EQ(launch({}), Outcome::Primary);
}

// A running copy too busy to answer in time wakes to a hand-off whose sender already told the
// user it failed: acting on it then would surprise the user, who may well try again.
TEST_F(ShellSingleInstanceTest, aHandOffItsSenderGaveUpOnIsDropped)
{
    auto primary = instance(access());
    ASSERT_EQ(primary->settle({}), Outcome::Primary);
    QList<QStringList> received;
    QObject::connect(primary.get(), &ShellSingleInstance::urlsReceived,
                     [&](const QStringList& urls) { received.append(urls); });

    // Sent from this thread, whose events the running copy waits for: it cannot answer.
    EXPECT_EQ(instance(access(), 200ms)->settle({QStringLiteral("vesk://open")}), Outcome::HandOffFailed);
    // The wait processes events, letting the primary read the late message, log it and drop it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return logs().join(u'\n').contains(QStringLiteral("sender had given up")); },
                                5000));
    EXPECT_TRUE(received.isEmpty());

    // A sender that waits is still served.
    EXPECT_EQ(launch({QStringLiteral("vesk://open")}), Outcome::HandedOff);
    EXPECT_EQ(received, (QList<QStringList>{{QStringLiteral("vesk://open")}}));
}

TEST_F(ShellSingleInstanceTest, replacesAStaleSocketAndServes)
{
    // Created here, before any instance, so a stale socket can be bound inside.
    ASSERT_EQ(::mkdir(QFile::encodeName(folder()).constData(), 0700), 0);
    // A socket file that nobody listens on any more, as a crashed instance leaves it.
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(folder() + QStringLiteral("/instance.sock"));
    // The path must be shorter than sun_path; the zeroed address leaves its terminating NUL in
    // place.
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(descriptor);
    ASSERT_TRUE(QFile::exists(QString::fromUtf8(path)));

    auto primary = instance(access());
    ASSERT_EQ(primary->settle({}), Outcome::Primary);
    QStringList received;
    QObject::connect(primary.get(), &ShellSingleInstance::urlsReceived,
                     [&](const QStringList& urls) { received = urls; });
    EXPECT_EQ(launch({QStringLiteral("vesk://x")}), Outcome::HandedOff);
    EXPECT_EQ(received, QStringList{QStringLiteral("vesk://x")});
}

TEST_F(ShellSingleInstanceTest, racingLaunchesEndWithOneServer)
{
    constexpr int launches = 4;
    // The latch makes all four launches settle at the same moment.
    std::latch start(launches);
    std::atomic<int> primaries = 0;
    std::atomic<int> handedOff = 0;
    std::atomic<int> others = 0;
    std::atomic<int> received = 0;
    std::atomic<bool> stop = false;
    std::vector<std::thread> threads;
    for (int index = 0; index < launches; ++index) {
        threads.emplace_back([&, index] {
            // Each thread needs its own event loop for its sockets, and the primary's thread uses
            // it to serve.
            QEventLoop loop;
            auto launch = instance(access());
            QObject::connect(launch.get(), &ShellSingleInstance::urlsReceived,
                             [&](const QStringList& urls) { received += int(urls.size()); });
            start.arrive_and_wait();
            const Outcome outcome = launch->settle({QStringLiteral("vesk://launch/%1").arg(index)});
            if (outcome == Outcome::HandedOff)
                ++handedOff;
            if (outcome != Outcome::Primary) {
                ++others;
                return;
            }
            ++primaries;
            // Only the primary stays to serve the others until the main thread sets stop.
            while (!stop)
                loop.processEvents(QEventLoop::AllEvents, 10);
        });
    }
    const QDeadlineTimer deadline(10s);
    // Every launch but the server has ended, and the server has taken what they handed off.
    while ((others < launches - 1 || received < handedOff) && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(primaries, 1);
    EXPECT_EQ(handedOff, launches - 1);
    EXPECT_EQ(received, launches - 1);
}

TEST_F(ShellSingleInstanceTest, dropsAForeignPeerBeforeReadingAndGoesOn)
{
    std::atomic<bool> foreignPeers = true;
    // The primary sees every sender as foreign until the flag is cleared.
    auto primary = instance(access(&foreignPeers));
    ASSERT_EQ(primary->settle({}), Outcome::Primary);
    QList<QStringList> received;
    QObject::connect(primary.get(), &ShellSingleInstance::urlsReceived,
                     [&](const QStringList& urls) { received.append(urls); });

    // The sender's own Access sees the server as its user, so it reports a failed hand-off rather
    // than a foreign one.
    EXPECT_EQ(launch({QStringLiteral("vesk://from-another-user")}), Outcome::HandOffFailed);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(logs().join(u'\n').contains(QStringLiteral("dropped a hand-off from another user")));

    foreignPeers = false;
    EXPECT_EQ(launch({QStringLiteral("vesk://mine")}), Outcome::HandedOff);
    EXPECT_EQ(received, QList<QStringList>{QStringList{QStringLiteral("vesk://mine")}});
}

TEST_F(ShellSingleInstanceTest, sendsNothingToAServerOfAnotherUser)
{
    auto primary = instance(access());
    ASSERT_EQ(primary->settle({}), Outcome::Primary);
    bool anythingReceived = false;
    QObject::connect(primary.get(), &ShellSingleInstance::urlsReceived, [&] { anythingReceived = true; });

    std::atomic<bool> serverLooksForeign = true;
    // Here the sender sees the server as foreign and refuses to send, so the primary gets nothing
    // even after processing its events.
    EXPECT_EQ(launch({QStringLiteral("vesk://grant")}, &serverLooksForeign), Outcome::HandOffForeign);
    QCoreApplication::processEvents();
    EXPECT_FALSE(anythingReceived);
}

TEST_F(ShellSingleInstanceTest, runsAloneInAnUnsafeFolder)
{
    ShellSingleInstance::Access unsafe = access();
    unsafe.folderIsSafe = [](const QString&) { return false; };
    // An unsafe folder yields RunningAlone, with no socket created.
    EXPECT_EQ(instance(unsafe)->settle({}), Outcome::RunningAlone);
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/instance.sock")));
    EXPECT_TRUE(logs().join(u'\n').contains(QStringLiteral("not private to this user")));
}

TEST_F(ShellSingleInstanceTest, theSystemFolderCheckWantsAPrivateDirectoryOfOurOwn)
{
    const auto isSafe = ShellSingleInstance::systemAccess().folderIsSafe;
    const QString privateFolder = root.path() + QStringLiteral("/private");
    const QString openFolder = root.path() + QStringLiteral("/open");
    const QString link = root.path() + QStringLiteral("/link");
    ASSERT_EQ(::mkdir(QFile::encodeName(privateFolder).constData(), 0700), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(openFolder).constData(), 0700), 0);
    // chmod sets 0755 exactly, since the mode given to mkdir is reduced by the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(openFolder).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(privateFolder, link));

    EXPECT_TRUE(isSafe(privateFolder));
    EXPECT_FALSE(isSafe(openFolder));
    // A symlink fails although its target is private.
    EXPECT_FALSE(isSafe(link));
    EXPECT_FALSE(isSafe(root.path() + QStringLiteral("/missing")));
}

TEST_F(ShellSingleInstanceTest, dropsGarbledOrOversizedMessagesAndGoesOn)
{
    auto primary = instance(access());
    ASSERT_EQ(primary->settle({}), Outcome::Primary);
    QList<QStringList> received;
    QObject::connect(primary.get(), &ShellSingleInstance::urlsReceived,
                     [&](const QStringList& urls) { received.append(urls); });

    const QByteArray oversizedHeader = QByteArray::fromHex("00010001");
    const QByteArray urlLongerThanPayload = QByteArray::fromHex("0000000600000009") + "vesk";
    const QByteArray notUtf8 = QByteArray::fromHex("0000000600000002c328");
    // Each is named for its flaw; no reply means the server dropped it, and the launch after shows
    // it still serves.
    for (const QByteArray& garbled : {oversizedHeader, urlLongerThanPayload, notUtf8})
        EXPECT_FALSE(sendRaw(garbled)) << garbled.toHex().constData();
    EXPECT_TRUE(received.isEmpty());

    EXPECT_EQ(launch({QStringLiteral("vesk://after")}), Outcome::HandedOff);
    EXPECT_EQ(received, QList<QStringList>{QStringList{QStringLiteral("vesk://after")}});
}

TEST_F(ShellSingleInstanceTest, refusesToSendAListOverTheCap)
{
    auto primary = instance(access());
    ASSERT_EQ(primary->settle({}), Outcome::Primary);
    // The URL alone is longer than the cap, so the sender refuses before sending.
    const QStringList huge{QStringLiteral("vesk://") + QString(ShellSingleInstance::maximumMessageSize, u'a')};
    EXPECT_EQ(launch(huge), Outcome::HandOffTooLarge);
}

TEST(ShellHandOffMessage, decodesOnlyWholeMessages)
{
    const QStringList urls{QStringLiteral("vesk://a"), QStringLiteral("vesk://ü")};
    const QByteArray message = encodeHandOffMessage(urls);
    // Every proper prefix, including the empty one, yields nullopt; "ü" checks that non-ASCII
    // survives.
    for (qsizetype size = 0; size < message.size(); ++size)
        EXPECT_EQ(decodeHandOffMessage(message.left(size)), std::nullopt) << size;
    EXPECT_EQ(decodeHandOffMessage(message), urls);
    // An empty list round-trips to an empty list, not to nullopt.
    EXPECT_EQ(decodeHandOffMessage(encodeHandOffMessage({})), QStringList{});
    // Malformed bytes throw, while a short prefix yields nullopt, so a reader can tell "wait for
    // more" from "reject".
    EXPECT_THROW(decodeHandOffMessage(QByteArray::fromHex("0000000400000000")), std::invalid_argument);
}

} // namespace
} // namespace vesk
