/*
 * Tests PrivacyConsentAuthority over a ledger stored in a temporary folder, with answers driven
 * through FakeConsentPrompt. Requests return results that awaitResult waits on. A prompt created
 * without an answer keeps its questions open until answer() is called, so tests can check that
 * requests made meanwhile share one question. Blocking requests from worker threads travel through
 * the main thread's event loop, so those tests turn the loop by hand. endQuestionsForQuit releases
 * such workers once the loop stops turning.
 */
#include "VeskShellCore/platform/PrivacyConsentAuthority.h"
#include "VeskShellCore/system/ShellDebugLogger.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeConsentPrompt.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vesk;
using vesk::testing::awaitResult;
using vesk::testing::FakeConsentPrompt;

namespace {

class AuthorityFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The "vesk" subfolder does not exist yet, so recording must create it.
    std::shared_ptr<PrivacyConsentLedger> ledger
        = std::make_shared<PrivacyConsentLedger>(dir.filePath(QStringLiteral("vesk/privacy-consent.json")));
};

// Write-only consent is reported as such only for calendar and reminders; for contacts and
// microphone it reads as unknown. Restricted passes through, and a subject never recorded is
// notDetermined.
TEST_F(AuthorityFixture, StatusIsThePlatformValueOfEachSubject)
{
    const PrivacyConsentAuthority authority(ledger);
    const struct {
        CapabilityKind subject;
        PrivacyConsent stored;
        PrivacyConsent status;
    } cases[] = {
        {CapabilityKind::calendar, PrivacyConsent::authorized, PrivacyConsent::authorized},
        {CapabilityKind::calendar, PrivacyConsent::writeOnly, PrivacyConsent::writeOnly},
        {CapabilityKind::reminders, PrivacyConsent::writeOnly, PrivacyConsent::writeOnly},
        {CapabilityKind::contacts, PrivacyConsent::writeOnly, PrivacyConsent::unknown},
        {CapabilityKind::microphone, PrivacyConsent::writeOnly, PrivacyConsent::unknown},
        {CapabilityKind::contacts, PrivacyConsent::restricted, PrivacyConsent::restricted},
    };
    for (const auto& c : cases) {
        ledger->record(c.subject, c.stored);
        EXPECT_EQ(authority.status(c.subject), c.status) << rawValue(c.subject).toStdString();
    }
    EXPECT_EQ(authority.status(CapabilityKind::mail), PrivacyConsent::notDetermined);
}

TEST_F(AuthorityFixture, RecordsTheAnswerAndReturnsWhetherItGrants)
{
    // An allowed answer is stored as authorized and a refused one as denied.
    auto allow = std::make_shared<FakeConsentPrompt>(ConsentAnswer::allowed);
    PrivacyConsentAuthority allowing(ledger, allow);
    EXPECT_TRUE(awaitResult(allowing.requestAccess(CapabilityKind::calendar)));
    EXPECT_EQ(ledger->consent(CapabilityKind::calendar), PrivacyConsent::authorized);

    auto refuse = std::make_shared<FakeConsentPrompt>(ConsentAnswer::refused);
    PrivacyConsentAuthority refusing(ledger, refuse);
    EXPECT_FALSE(awaitResult(refusing.requestAccess(CapabilityKind::contacts)));
    EXPECT_EQ(ledger->consent(CapabilityKind::contacts), PrivacyConsent::denied);

    // Decided subjects are not asked again.
    EXPECT_TRUE(awaitResult(refusing.requestAccess(CapabilityKind::calendar)));
    // Answered from the ledger: contacts stays denied even though this prompt would allow it, and
    // neither prompt is asked a second time.
    EXPECT_FALSE(awaitResult(allowing.requestAccess(CapabilityKind::contacts)));
    EXPECT_EQ(allow->asked(), QList{CapabilityKind::calendar});
    EXPECT_EQ(refuse->asked(), QList{CapabilityKind::contacts});
}

TEST_F(AuthorityFixture, TheHelperNeverAsksAndRecordsNothing)
{
    // An authority built without a prompt answers false and writes no ledger file, leaving the
    // subject undetermined.
    PrivacyConsentAuthority authority(ledger);
    EXPECT_FALSE(awaitResult(authority.requestAccess(CapabilityKind::reminders)));
    EXPECT_FALSE(QFileInfo::exists(ledger->path()));
    EXPECT_EQ(authority.status(CapabilityKind::reminders), PrivacyConsent::notDetermined);
}

TEST_F(AuthorityFixture, AnAnswerThatCannotBeRecordedIsARefusal)
{
    // A file named "blocked" stands where the ledger's folder must go, so the allowed answer
    // cannot be saved.
    writeTestFile(dir.filePath(QStringLiteral("blocked")), "a file, not a folder");
    auto unwritable
        = std::make_shared<PrivacyConsentLedger>(dir.filePath(QStringLiteral("blocked/privacy-consent.json")));
    PrivacyConsentAuthority authority(unwritable, std::make_shared<FakeConsentPrompt>(ConsentAnswer::allowed));
    // Flushes log lines already queued before the support folder is pointed into the temporary
    // directory, so the count below sees only this request.
    ShellDebugLogger::waitUntilWritten();
    const vesk::testing::ScopedVariable support("VESK_APP_SUPPORT_DIR",
                                                dir.filePath(QStringLiteral("support")).toUtf8());
    EXPECT_FALSE(awaitResult(authority.requestAccess(CapabilityKind::calendar)));

    // The refusal is not silent: the log says which answer was lost.
    ShellDebugLogger::waitUntilWritten();
    QFile log(ShellDebugLogger::logFileURL());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    qsizetype refusals = 0;
    for (const QByteArray& line : lines)
        refusals += line.contains("privacy-consent event=refused subject=calendar error=") ? 1 : 0;
    EXPECT_EQ(refusals, 1) << lines.join('\n').toStdString();
}

TEST_F(AuthorityFixture, ConcurrentRequestsShareOneQuestion)
{
    // Two calendar requests made while its question is open produce one question. A single
    // answer() settles both, along with the open reminders question.
    auto prompt = std::make_shared<FakeConsentPrompt>();
    PrivacyConsentAuthority authority(ledger, prompt);
    auto first = authority.requestAccess(CapabilityKind::calendar);
    auto second = authority.requestAccess(CapabilityKind::calendar);
    auto other = authority.requestAccess(CapabilityKind::reminders);
    EXPECT_EQ(prompt->asked(), (QList{CapabilityKind::calendar, CapabilityKind::reminders}));
    prompt->answer(ConsentAnswer::allowed);
    EXPECT_TRUE(awaitResult(first));
    EXPECT_TRUE(awaitResult(second));
    EXPECT_TRUE(awaitResult(other));

    // Once answered, the next request starts afresh (and finds the subject decided).
    EXPECT_TRUE(awaitResult(authority.requestAccess(CapabilityKind::calendar)));
    EXPECT_EQ(prompt->asked().size(), 2);
}

TEST_F(AuthorityFixture, AWorkerWaitsForTheAnswerWithoutBlockingTheMainThread)
{
    auto prompt = std::make_shared<FakeConsentPrompt>();
    PrivacyConsentAuthority authority(ledger, prompt);
    std::atomic<int> result{-1};
    std::thread worker([&] { result = authority.requestAccessBlocking(CapabilityKind::reminders) ? 1 : 0; });
    // The worker's request arrives as an event; wait for it rather than spin.
    while (prompt->openQuestions() == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The worker is still waiting while the question stays open.
    EXPECT_EQ(result.load(), -1);
    prompt->answer(ConsentAnswer::refused);
    // The answer reaches the worker through this thread's event loop.
    while (result.load() == -1) {
        QCoreApplication::processEvents();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(ledger->consent(CapabilityKind::reminders), PrivacyConsent::denied);

    // A blocking request called on the main thread, whose event loop must carry the answer, throws
    // instead of waiting.
    EXPECT_THROW(authority.requestAccessBlocking(CapabilityKind::reminders), std::logic_error);
}

TEST_F(AuthorityFixture, AQuitLetsAWaitingWorkerGoOnAndRecordsNothing)
{
    auto prompt = std::make_shared<FakeConsentPrompt>();
    PrivacyConsentAuthority authority(ledger, prompt);
    std::atomic<int> result{-1};
    std::thread worker([&] { result = authority.requestAccessBlocking(CapabilityKind::mail) ? 1 : 0; });
    while (prompt->openQuestions() == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    // The event loop turns no more from here on, as after a quit: the worker must not wait on it.
    authority.endQuestionsForQuit();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    // One that asks afterwards is answered at once with the consent as it stands, unasked.
    ledger->record(CapabilityKind::messages, PrivacyConsent::authorized);
    std::thread later([&] {
        result = (authority.requestAccessBlocking(CapabilityKind::messages) ? 2 : 0)
                 + (authority.requestAccessBlocking(CapabilityKind::reminders) ? 1 : 0);
    });
    later.join();
    EXPECT_EQ(result.load(), 2);
    EXPECT_EQ(prompt->asked(), QList{CapabilityKind::mail});
    EXPECT_EQ(ledger->consent(CapabilityKind::mail), PrivacyConsent::notDetermined);
}

} // namespace
